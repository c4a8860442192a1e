#pragma once
// Loads the engine's two shared libraries by full path (ONNX Runtime first) and resolves every
// function into one table. The libraries stay loaded for the life of the process.
#include <filesystem>
#include <string>
#include <variant>

#include "engine/sherpa_api.h"

namespace engine {

// File names of the engine libraries on this platform, in load order.
#ifdef _WIN32
inline constexpr const char* kOnnxRuntimeFile = "onnxruntime.dll";
inline constexpr const char* kSherpaFile = "sherpa-onnx-c-api.dll";
#else
inline constexpr const char* kOnnxRuntimeFile = "libonnxruntime.so";
inline constexpr const char* kSherpaFile = "libsherpa-onnx-c-api.so";
#endif

struct LoadError {
    std::string message;
};

// Loads from `folder` once per folder; later calls for the same folder return the same table.
// Fails with a message naming the file or the missing symbol.
std::variant<const SherpaApi*, LoadError> load_engine(const std::filesystem::path& folder);

}  // namespace engine
