#pragma once
// A portable copy set up for the local model server: the stand-in server installed in its models
// folder as an install leaves it (with the list of its files), a text model "tiny" whose file
// says how the stand-in behaves, and offline settings with a mode that uses it, so the program
// starts the server at its start.
#include <gtest/gtest.h>

#include <string>

#include "base/data_dir.h"
#include "base/installed_code.h"
#include "program_run.h"
#include "records/settings_json.h"

namespace testutil {

// The installed server program.
inline fs::path install_local_server_mode(const PortableProgram& p, const std::string& behaviour) {
    const fs::path models = p.data / "models";
    const fs::path engine = models / "llm/runtime/llama-b1/llama-server";
    fs::create_directories(engine.parent_path());
    fs::copy_file(env_or_empty("FAKE_LLAMA_SERVER"), engine);
    EXPECT_TRUE(qorv::record_installed_files(qorv::llm_runtime_folder(models)));
    write_file(models / "llm/tiny/tiny.Q4_K_M.gguf", behaviour + "\n");
    qorv::Settings s = qorv::default_settings();
    s.offline = true;
    qorv::Mode ai;
    ai.name = "Lokalny";
    ai.ai = true;
    ai.provider = "builtin";
    ai.model = "tiny";
    s.modes.push_back(ai);
    EXPECT_TRUE(qorv::save_settings(s, p.data));
    return engine;
}

}  // namespace testutil
