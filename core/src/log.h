#pragma once
// The one logging facade. Records go to standard error as
//   [2026-12-15T20:56:33Z INFO  qorv_voice::hotkey] message
// with the level filter from QORV_LOG and the colour style from QORV_LOG_STYLE.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qlog {

enum class Level { Off = 0, Error = 1, Warn, Info, Debug, Trace };

// A sink takes whole formatted lines (without the trailing line feed).
using LineSink = std::function<void(std::string_view line)>;

// Installs the process-wide logger from the environment, writing to standard error.
void init_from_env();

// Installs a logger with an explicit filter and style; warnings about the filter go to `warn`.
// `sink` empty means standard error. Used by tests with a captured sink.
enum class ColorStyle { Auto, Always, Never };
void init(std::string_view filter, ColorStyle style, LineSink sink = {},
          LineSink warn = {});

ColorStyle parse_style(std::string_view value);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Formats one record exactly as it is written (without colour); `unix_seconds` is UTC.
std::string format_line(long long unix_seconds, Level level, std::string_view target,
                        std::string_view message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (!enabled(level, target)) return;
    write(level, target, fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(Level::Error, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(Level::Info, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log(Level::Trace, target, f, std::forward<Args>(args)...);
}

}  // namespace qlog
