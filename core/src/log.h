#pragma once
// The one logging facade. Records go to standard error as
//   [2026-12-15T20:56:33Z INFO  qorv_voice::hotkey] message
// with the level filter from QORV_LOG and the colour style from QORV_LOG_STYLE. Each text value
// put into a message is cut after 500 characters (with "…"): a value read from a file can be as
// long as the file.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qlog {

enum class Level { Off = 0, Error = 1, Warn, Info, Debug, Trace };

// A sink takes whole formatted lines (without the trailing line feed).
using LineSink = std::function<void(std::string_view line)>;

// Installs the process-wide logger from the environment, writing to standard error.
void init_from_env();

// Installs a logger with an explicit filter and style; warnings about the filter go to `warn`.
// `sink` empty means standard error. Used by tests with a captured sink.
enum class ColorStyle { Auto, Always, Never };
void init(std::string_view filter, ColorStyle style, LineSink sink = {}, LineSink warn = {});

ColorStyle parse_style(std::string_view value);

bool enabled(Level level, std::string_view target);
// Writes one record, unless the same text (level, target and message) has already been
// written `kSameTextPerSecond` times in its second: then it is held back and counted, and the
// count is told in one record once that second is over, at the next record written.
void write(Level level, std::string_view target, std::string_view message);

inline constexpr unsigned kSameTextPerSecond = 5;

// The rule of `write` as a value, for the logger and its tests: one text's records within a
// window of one second, at most `per_window` let through.
class FloodGuard {
  public:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Level level;
        std::string target;
        std::string message;
        unsigned long count = 0;
    };
    explicit FloodGuard(unsigned per_window = kSameTextPerSecond) : per_window_(per_window) {}
    // Whether this record is written now.
    bool admit(Level level, std::string_view target, std::string_view message,
               Clock::time_point now);
    // The texts whose window is over with records held back, each once; oldest state dropped.
    std::vector<Held> take_due(Clock::time_point now);

  private:
    struct Seen {
        Clock::time_point window;
        unsigned passed = 0;
        Held held;
    };
    unsigned per_window_;
    std::unordered_map<std::string, Seen> seen_;
    std::vector<Held> due_;  // windows found over by `admit`, told at the next `take_due`
    Clock::time_point last_sweep_{};
};

// Lines that libraries print on the standard error stream (PortAudio, ALSA, Qt) become records
// of `target` at warn, held back as every record is, so a library spinning on a lost device
// cannot flood the session's log. The logger and `raw_standard_error` keep the real stream.
void capture_library_output(std::string_view target);

// Called with every captured line, on the thread that printed it, before it is written; it
// must not print to the standard error stream itself.
void watch_library_output(std::function<void(std::string_view line)> watcher);

// The process's real standard error stream, also after `capture_library_output`.
std::FILE* raw_standard_error();

// Formats one record exactly as it is written (without colour); `unix_seconds` is UTC.
std::string format_line(long long unix_seconds, Level level, std::string_view target,
                        std::string_view message);

// Characters of one text value that a record keeps.
inline constexpr std::size_t kValueLimit = 500;

// `text` with at most `limit` characters (UTF-8 code points), "…" after a cut.
std::string cap_value(std::string_view text, std::size_t limit = kValueLimit);

namespace detail {

// A text argument as it goes into a record: the argument itself, or its capped copy.
struct CappedText {
    std::string_view text;
    std::string cut;
};

template <typename T>
decltype(auto) capped(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        const std::string_view text(value);
        CappedText c{text, {}};
        if (text.size() > kValueLimit) {
            c.cut = cap_value(text);
            c.text = c.cut;
        }
        return c;
    } else {
        return (value);
    }
}

}  // namespace detail

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (!enabled(level, target)) return;
    // The format was checked against the arguments' own types; the capped texts format as text.
    write(level, target,
          fmt::vformat(fmt::string_view(f), fmt::make_format_args(detail::capped(args)...)));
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

template <>
struct fmt::formatter<qlog::detail::CappedText> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const qlog::detail::CappedText& c, FormatContext& ctx) const {
        return fmt::formatter<fmt::string_view>::format(
            fmt::string_view(c.text.data(), c.text.size()), ctx);
    }
};
