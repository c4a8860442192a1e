/*
 * Turns log calls into formatted lines and sends them to one process-wide sink, either standard
 * error or a callback. A record is meant to pass `enabled`, which tests level and target, then
 * `write`, which counts repeats, then `emit`, which tests the message pattern and hands the record
 * to the sink. `init` builds the filter and the sink and swaps them in together. Library output
 * enters through a stream put in place of `stderr`, is cut into lines and joins the same path. The
 * logger, the flood counter and the capture state are each created on first use and guarded by
 * their own mutex.
 */
#include "log.h"

#include <pcre2.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/details/console_globals.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdio.h>
#include <utility>
#include <shared_mutex>
#include <vector>

#include "ascii.h"

namespace qlog {
namespace {

// The standard error stream as the process started; `stderr` may be the capture since.
std::FILE*& real_stderr() {
    static std::FILE* f = stderr;
    return f;
}

struct Directive {
    std::string target;  // empty: every target
    Level level;
};

// Compiled message pattern of the filter (the part after the slash).
struct Pattern {
    // Owned and freed by the destructor, so a copy would free it twice; the filter keeps the
    // object behind a unique_ptr and moves only that.
    pcre2_code* code = nullptr;
    ~Pattern() { pcre2_code_free(code); }
    bool matches(std::string_view text) const {
        // Match data is made per call because several threads may match at once under the logger's
        // shared lock; the compiled code is only read.
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md,
                             nullptr);
        pcre2_match_data_free(md);
        // Every negative result counts as no match, errors included, such as a text that is not
        // valid UTF-8.
        return rc >= 0;
    }
};

// What `parse_filter` makes of a spec. Directives are sorted longest target first, `pattern` is
// null when no message test applies, and `max_level` is the most verbose level of any directive,
// which lets `enabled` refuse early.
struct Filter {
    std::vector<Directive> directives;
    std::unique_ptr<Pattern> pattern;
    Level max_level = Level::Info;
};

const char* level_name(Level l) {
    switch (l) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
        default:
            return "OFF";
    }
}

// Ignores case, and gives nothing for an unknown word so that `parse_filter` can try it as a
// target instead.
std::optional<Level> parse_level(std::string_view s) {
    const std::string low = ascii::to_lower(s);
    if (low == "off") return Level::Off;
    if (low == "error") return Level::Error;
    if (low == "warn") return Level::Warn;
    if (low == "info") return Level::Info;
    if (low == "debug") return Level::Debug;
    if (low == "trace") return Level::Trace;
    return std::nullopt;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    // The cast matters: `isalnum` is undefined for the negative values a plain char can hold.
    for (char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-'))
            return false;
    return true;
}

// Reads "level", "target" or "target=level" items split by commas, then an optional "/pattern".
// For example "warn,a::b=debug/usb" gives warn for all targets, debug for a::b, and only messages
// matching "usb". A bad item is reported and skipped; the rest still counts.
Filter parse_filter(std::string_view spec, const LineSink& warn) {
    Filter f;
    auto warn_spec = [&](std::string_view what) {
        std::string line = "warning: invalid logging spec '" + std::string(what) + "', ignoring it";
        if (warn)
            warn(line);
        else
            fmt::print(real_stderr(), "{}\n", line);
    };
    std::string_view mods = spec;
    std::optional<std::string_view> pat;
    // Only the first slash splits, so the pattern itself may contain slashes and commas.
    if (auto slash = spec.find('/'); slash != std::string_view::npos) {
        mods = spec.substr(0, slash);
        pat = spec.substr(slash + 1);
    }
    bool any = false;
    while (!mods.empty()) {
        auto comma = mods.find(',');
        std::string_view part = ascii::trim(mods.substr(0, comma));
        // Without a further comma the rest becomes empty and the loop ends; empty items, as in
        // "a,,b", are passed over silently.
        mods = comma == std::string_view::npos ? std::string_view{} : mods.substr(comma + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            // A bare word is tried as a level first, so a target named like a level can only be
            // given in the "target=level" form.
            if (auto l = parse_level(part)) {
                f.directives.push_back({"", *l});
            } else if (valid_target(part)) {
                f.directives.push_back({std::string(part), Level::Trace});
            } else {
                warn_spec(part);
                continue;
            }
        } else {
            std::string_view target = ascii::trim(part.substr(0, eq));
            std::string_view lvl = ascii::trim(part.substr(eq + 1));
            auto l = parse_level(lvl);
            if (!l || !valid_target(target) || lvl.find('=') != std::string_view::npos) {
                warn_spec(part);
                continue;
            }
            f.directives.push_back({std::string(target), *l});
        }
        any = true;
    }
    // With no usable item the default depends on the slash: a spec such as "" gives info for every
    // target, while "/usb" opens all levels and leaves the choice to the pattern.
    if (!any && !pat) f.directives.push_back({"", Level::Info});
    if (!any && pat) f.directives.push_back({"", Level::Trace});
    // An empty pattern, as in "info/", means no message test. One that does not compile is
    // reported, and the directives apply without it.
    if (pat && !pat->empty()) {
        int err = 0;
        PCRE2_SIZE off = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat->data()), pat->size(),
                                         PCRE2_UTF | PCRE2_UCP, &err, &off, nullptr);
        if (code) {
            f.pattern = std::make_unique<Pattern>();
            f.pattern->code = code;
        } else {
            warn_spec(*pat);
        }
    }
    // Longest target first, so the most specific directive decides.
    std::stable_sort(
        f.directives.begin(), f.directives.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    // Starts at the lowest level and takes the maximum, so "info,a=debug" ends at debug.
    f.max_level = Level::Off;
    for (const auto& d : f.directives)
        if (d.level > f.max_level) f.max_level = d.level;
    return f;
}

// Target `t` falls under directive `d` when it equals d or starts with d followed by "::".
bool target_matches(std::string_view d, std::string_view t) {
    if (d.empty()) return true;
    if (t.substr(0, d.size()) != d) return false;
    // The "::" test keeps a directive "ab" from taking target "abc" while it still takes "ab::c".
    return t.size() == d.size() || t.substr(d.size(), 2) == "::";
}

spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
        case Level::Error:
            return spdlog::level::err;
        case Level::Warn:
            return spdlog::level::warn;
        case Level::Info:
            return spdlog::level::info;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Trace:
            return spdlog::level::trace;
        default:
            return spdlog::level::off;
    }
}

// Undoes `to_spd` for the five levels from error to trace, so the formatter prints the level the
// caller gave.
Level from_spd(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::err:
        case spdlog::level::critical:
            return Level::Error;
        case spdlog::level::warn:
            return Level::Warn;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::debug:
            return Level::Debug;
        default:
            return Level::Trace;
    }
}

std::string rfc3339(long long secs) {
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // UTC, to agree with the "Z" at the end of the layout.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Our line layout as an spdlog formatter; it marks the level name as the colour range.
class LineFormatter final : public spdlog::formatter {
  public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        long long secs =
            std::chrono::duration_cast<std::chrono::seconds>(msg.time.time_since_epoch()).count();
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        std::string_view text(msg.payload.data(), msg.payload.size());
        std::string line = format_line(secs, from_spd(msg.level), target, text);
        // One bracket, 20 characters of time and one space put the level name at offset 22. The
        // range ends with the name, so INFO covers 22 to 26 and its padding stays uncoloured. A
        // change to the layout in `format_line` must be followed here.
        msg.color_range_start = 22;  // after "[YYYY-MM-DDTHH:MM:SSZ "
        msg.color_range_end = 22 + std::strlen(level_name(from_spd(msg.level)));
        line += '\n';
        dest.append(line.data(), line.data() + line.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<LineFormatter>();
    }
};

// Hands whole lines to a callback; used for captured output.
class CallbackSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // The callback runs with the sink's mutex held: lines reach it one at a time, and it must not
    // log through this logger itself.
    explicit CallbackSink(LineSink s) : sink_(std::move(s)) {}

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string_view line(buf.data(), buf.size());
        // The formatter ends each line with a line feed, which a LineSink is promised not to get.
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        sink_(line);
    }
    void flush_() override {}

  private:
    LineSink sink_;
};

// Records take the mutex shared, `init` takes it exclusively. A null sink means `init` has not run
// yet.
struct Logger {
    std::shared_mutex mu;
    Filter filter;
    std::shared_ptr<spdlog::sinks::sink> sink;
};

// Never destroyed: detached threads may still log while the process runs its exit handlers.
Logger& logger() {
    static Logger* l = new Logger;
    return *l;
}

// FloodGuard has no lock of its own; each use of `guard` holds this mutex.
struct Flood {
    std::mutex mu;
    FloodGuard guard;
};

Flood& flood() {
    static Flood* f = new Flood;
    return *f;
}

// The mutex covers all fields, since any thread may print while another sets the target or adds a
// watcher.
struct Capture {
    std::mutex mu;
    std::string target;
    std::string pending;  // the start of a line not ended yet
    std::vector<std::function<void(std::string_view)>> watchers;
};

Capture& capture() {
    static Capture* c = new Capture;
    return *c;
}

// The write function of the stream that stands in for `stderr`.
ssize_t capture_write(void*, const char* data, size_t size) {
    Capture& c = capture();
    std::vector<std::string> lines;
    std::vector<std::function<void(std::string_view)>> watchers;
    std::string target;
    {
        std::lock_guard lock(c.mu);
        c.pending.append(data, size);
        // Chunks need not end where lines do: "ab" followed by "c\nd" yields the line "abc" and
        // keeps "d" for the next call.
        for (std::size_t nl; (nl = c.pending.find('\n')) != std::string::npos;) {
            lines.push_back(c.pending.substr(0, nl));
            c.pending.erase(0, nl + 1);
        }
        // A library that never ends its line still cannot grow this without bound.
        if (c.pending.size() > 4096) lines.push_back(std::exchange(c.pending, {}));
        // Copied so that watchers and logging run without the lock; a watcher may then call
        // `watch_library_output` without blocking on itself.
        watchers = c.watchers;
        target = c.target;
    }
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        for (const auto& w : watchers) w(line);
        if (enabled(Level::Warn, target)) write(Level::Warn, target, line);
    }
    // Reports all bytes as taken, also those still pending; a smaller count would look like a
    // failed write to stdio.
    return ssize_t(size);
}

}  // namespace

bool FloodGuard::admit(Level level, std::string_view target, std::string_view message,
                       Clock::time_point now) {
    // A long text is known by its start: enough to tell floods apart.
    std::string key = std::to_string(int(level)) + '\x1f' + std::string(target) + '\x1f' +
                      std::string(message.substr(0, 300));
    // The key joins level, target and the first 300 bytes of the message, so longer texts that
    // differ only after that share one count.
    auto [it, fresh] = seen_.try_emplace(std::move(key));
    Seen& s = it->second;
    // A window starts with the record that opens it and does not slide. With a limit of 5, seven
    // equal records within 0.6 s give five passed and two held; an eighth at 1.2 s moves the count
    // of two to `due_`, opens a new window and passes.
    if (fresh || now - s.window >= std::chrono::seconds(1)) {
        if (s.held.count > 0) due_.push_back(std::exchange(s.held, {}));
        s.window = now;
        s.passed = 0;
    }
    if (s.passed < per_window_) {
        ++s.passed;
        return true;
    }
    // Only the first held record stores its text; later ones just raise the count.
    if (s.held.count++ == 0) {
        s.held.level = level;
        s.held.target = std::string(target);
        s.held.message = std::string(message);
    }
    return false;
}

std::vector<FloodGuard::Held> FloodGuard::take_due(Clock::time_point now) {
    std::vector<Held> due = std::exchange(due_, {});
    // The sweep walks every known text, so it runs at most every 250 ms, unless 1024 texts have
    // piled up. Counts already moved by `admit` are returned either way.
    if (now - last_sweep_ < std::chrono::milliseconds(250) && seen_.size() < 1024) return due;
    last_sweep_ = now;
    for (auto it = seen_.begin(); it != seen_.end();) {
        Seen& s = it->second;
        if (now - s.window < std::chrono::seconds(1)) {
            ++it;
            continue;
        }
        if (s.held.count > 0) due.push_back(std::move(s.held));
        it = seen_.erase(it);  // a window that is over needs no memory
    }
    return due;
}

std::FILE* raw_standard_error() { return real_stderr(); }

void capture_library_output(std::string_view target) {
    {
        std::lock_guard lock(capture().mu);
        capture().target = std::string(target);
    }
    static std::once_flag once;
    // The stream is installed once, while the target above changes with every call. If the stream
    // cannot be made, `stderr` stays as it is and later calls do not try again. Only output
    // printed through `stderr` is caught, not writes made directly to the file descriptor.
    std::call_once(once, [] {
        real_stderr();  // keep the real stream before `stderr` changes
        cookie_io_functions_t io{};
        io.write = &capture_write;
        std::FILE* f = fopencookie(nullptr, "w", io);
        if (!f) return;
        // Line buffering passes each line on when it ends, not when the buffer fills.
        setvbuf(f, nullptr, _IOLBF, 4096);
        stderr = f;
    });
}

void watch_library_output(std::function<void(std::string_view line)> watcher) {
    std::lock_guard lock(capture().mu);
    capture().watchers.push_back(std::move(watcher));
}

// Compares exactly, unlike level names; "Always" or an empty value gives Auto.
ColorStyle parse_style(std::string_view value) {
    if (value == "always") return ColorStyle::Always;
    if (value == "never") return ColorStyle::Never;
    return ColorStyle::Auto;
}

// Finds the start of the first character past the limit and cuts there, so no character is split.
// With limit 2, "aób" is cut at byte 3 and gives "aó…"; a text of exactly `limit` characters comes
// back unchanged.
std::string cap_value(std::string_view text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == limit)
            return std::string(text.substr(0, i)) + "…";
    }
    return std::string(text);
}

std::string format_line(long long unix_seconds, Level level, std::string_view target,
                        std::string_view message) {
    // Output of another program usually ends with a line feed; the record ends the line itself.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::string out =
        fmt::format("[{} {:<5} {}] ", rfc3339(unix_seconds), level_name(level), target);
    // Later lines of a message are indented by four spaces, so that only a record's first line
    // starts at the margin.
    for (char c : message) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

void init(std::string_view filter, ColorStyle style, LineSink sink, LineSink warn) {
    Filter f = parse_filter(filter, warn);
    std::shared_ptr<spdlog::sinks::sink> s;
    if (sink) {
        s = std::make_shared<CallbackSink>(std::move(sink));
    } else {
        auto mode = style == ColorStyle::Always  ? spdlog::color_mode::always
                    : style == ColorStyle::Never ? spdlog::color_mode::never
                                                 : spdlog::color_mode::automatic;
        s = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
            real_stderr(), mode);
    }
    s->set_formatter(std::make_unique<LineFormatter>());
    // The sink lets every level through; the choice belongs to the filter.
    s->set_level(spdlog::level::trace);
    auto& l = logger();
    {
        // Filter and sink change under one exclusive lock. `emit` holds the shared lock while it
        // writes, so the old sink is not destroyed in the middle of a record.
        std::unique_lock lock(l.mu);
        l.filter = std::move(f);
        l.sink = std::move(s);
    }
    // A new sink counts its floods afresh: what an earlier one held back is no flood of this one.
    Flood& fl = flood();
    std::lock_guard lock(fl.mu);
    fl.guard = FloodGuard();
}

void init_from_env() {
    const char* filter = std::getenv("QORV_LOG");
    const char* style = std::getenv("QORV_LOG_STYLE");
    // An unset QORV_LOG and an empty one both end at info, the latter by the default in
    // `parse_filter`.
    init(filter ? filter : "info", parse_style(style ? style : ""));
}

// The first matching directive decides, even when it refuses. With "a=debug,a::b=warn", info for
// "a::b::c" is refused by a::b although a would allow it. Of two directives with the same target
// the earlier wins, as the sort is stable.
bool enabled(Level level, std::string_view target) {
    auto& l = logger();
    std::shared_lock lock(l.mu);
    if (!l.sink) return level <= Level::Info && level != Level::Off;
    if (level > l.filter.max_level) return false;
    for (const auto& d : l.filter.directives)
        if (target_matches(d.target, target)) return level <= d.level && d.level != Level::Off;
    return false;
}

namespace {

// One record to the sink (or, before init, plain standard error, so nothing is lost).
void emit(Level level, std::string_view target, std::string_view message) {
    auto& l = logger();
    std::shared_lock lock(l.mu);
    // Tests the bare message, without time, level or target.
    if (l.filter.pattern && !l.filter.pattern->matches(message)) return;
    if (!l.sink) {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
        fmt::print(real_stderr(), "{}\n", format_line(secs, level, target, message));
        return;
    }
    // The target travels as the logger name, from which LineFormatter reads it back. The message
    // object only views both texts, which is enough because the sink finishes with them before
    // returning.
    spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spd(level),
                                 spdlog::string_view_t(message.data(), message.size()));
    l.sink->log(msg);
}

}  // namespace

// Does not test the level; callers ask `enabled` first, as `log` and `capture_write` do.
void write(Level level, std::string_view target, std::string_view message) {
    const auto now = FloodGuard::Clock::now();
    bool pass = false;
    std::vector<FloodGuard::Held> due;
    {
        // The flood lock is released before anything is emitted, so slow output does not hold up
        // other threads' counting.
        Flood& f = flood();
        std::lock_guard lock(f.mu);
        pass = f.guard.admit(level, target, message, now);
        due = f.guard.take_due(now);
    }
    // Summaries go straight to `emit`, so they are not counted as records themselves, and they
    // come before the record that brought them out.
    for (const auto& h : due)
        emit(h.level, h.target,
             fmt::format("{} more of this held back in a second: {}", h.count,
                         cap_value(h.message, 200)));
    if (pass) emit(level, target, message);
}

}  // namespace qlog
