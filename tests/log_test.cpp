// needs:
#include "log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Exercises the logger through its public calls: record layout and shortening, filters, style
// names, holding back of repeated text, and records made from printed standard error. Tests of the
// whole path call capture() with a filter, log something, then read the lines and warnings that
// its two callbacks stored. Those callbacks write to one static Captured, so a new capture() wipes
// what an earlier one collected. Layout, style parsing and the flood guard are also called
// directly, with fixed inputs and, for the guard, computed times, so no test has to sleep.
struct Captured {
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
};

// Returns the same object on every call, emptied first, so a reference kept from an earlier call
// sees the newer contents. The lambdas need no capture list because `c` has static storage, which
// also lets the installed sink outlive the calling test.
Captured& capture(std::string_view filter) {
    static Captured c;
    c = {};
    qlog::init(
        filter, qlog::ColorStyle::Never, [](std::string_view l) { c.lines.emplace_back(l); },
        [](std::string_view w) { c.warnings.emplace_back(w); });
    return c;
}

// Strips the timestamp so lines can be compared whole.
std::string without_time(const std::string& line) {
    // The stamp part "[1970-01-01T00:00:00Z " is 22 characters: the bracket, 20 for the time and a
    // space. Cutting there drops the bracket too, so it is put back: "[1970-01-01T00:00:00Z INFO
    // t] x" becomes "[INFO  t] x". A line of 22 characters or fewer comes back unchanged.
    return line.size() > 22 ? "[" + line.substr(22) : line;
}

// The time is a parameter here, in seconds since 1970, so whole lines can be compared. Level names
// are padded to five characters to keep targets aligned.
TEST(LogFormat, LineLayout) {
    EXPECT_EQ(qlog::format_line(0, qlog::Level::Info, "qorv_voice", "hello"),
              "[1970-01-01T00:00:00Z INFO  qorv_voice] hello");
    EXPECT_EQ(qlog::format_line(1765832193, qlog::Level::Error, "qorv_voice::hotkey", "x"),
              "[2025-12-15T20:56:33Z ERROR qorv_voice::hotkey] x");
    // Later lines of a message are indented by four spaces, so they can't be taken for new
    // records.
    EXPECT_EQ(qlog::format_line(0, qlog::Level::Warn, "t", "a\nb\nc"),
              "[1970-01-01T00:00:00Z WARN  t] a\n    b\n    c");
    EXPECT_EQ(qlog::format_line(0, qlog::Level::Trace, "t", ""), "[1970-01-01T00:00:00Z TRACE t] ");
    // Another program's output ends with a line feed; the record does not carry it on.
    EXPECT_EQ(qlog::format_line(0, qlog::Level::Debug, "t", "engine: bad model\n"),
              "[1970-01-01T00:00:00Z DEBUG t] engine: bad model");
    // Several line ends in a row, carriage return included, are dropped at the end of a message,
    // while the inner one stays.
    EXPECT_EQ(qlog::format_line(0, qlog::Level::Debug, "t", "a\nb\r\n\n"),
              "[1970-01-01T00:00:00Z DEBUG t] a\n    b");
}

// The limit applies to each value put into a placeholder and counts characters, not bytes; a cut
// value ends in an ellipsis.
TEST(LogFormat, ValuesAreCutAfterFiveHundredCharacters) {
    struct Row {
        const char* name;
        std::string value;
        std::string logged;
    };
    // Doubled in the table below, this gives 600 characters in 1200 bytes. The expected result
    // keeps 500 characters, or 1000 bytes; a limit counted in bytes would stop after 250.
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += "ż";  // two bytes each
    const Row rows[] = {
        {"short", "model-a", "model-a"},
        {"exactly the limit", std::string(500, 'a'), std::string(500, 'a')},
        {"one more", std::string(501, 'a'), std::string(500, 'a') + "…"},
        {"ten megabytes", std::string(10'000'000, 'm'), std::string(500, 'm') + "…"},
        {"cut between characters, not inside one", letters + letters,
         [&] {
             std::string s;
             for (int i = 0; i < 500; ++i) s += "ż";
             return s + "…";
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set up again for each row, so exactly one line is expected every time.
        auto& c = capture("info");
        qlog::warn("qorv_voice", "unknown model id {} in {}", row.value,
                   std::string_view("settings"));
        ASSERT_EQ(c.lines.size(), 1u);
        EXPECT_EQ(without_time(c.lines[0]),
                  "[WARN  qorv_voice] unknown model id " + row.logged + " in settings");
    }
    // The message's own words are never cut, nor numbers.
    auto& c = capture("info");
    const std::string words(700, 'w');
    qlog::info("t", "{}: {}", 123456789, std::string(3, 'v'));
    // The 700 characters are the format string itself, with no placeholder, so nothing in them
    // counts as a value. fmt::runtime is needed because the text isn't a compile-time constant.
    qlog::log(qlog::Level::Info, "t", fmt::runtime(words));
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(without_time(c.lines[0]), "[INFO  t] 123456789: vvv");
    EXPECT_EQ(without_time(c.lines[1]), "[INFO  t] " + words);
}

TEST(LogFormat, WrittenThroughSinkWithTimestamp) {
    auto& c = capture("info");
    qlog::info("qorv_voice::recorder", "mic open: {}", "no device");
    ASSERT_EQ(c.lines.size(), 1u);
    const std::string& l = c.lines[0];
    // Stops the test before the fixed positions below could read past the end of a short line.
    ASSERT_GE(l.size(), 22u);
    EXPECT_EQ(l[0], '[');
    EXPECT_EQ(l[5], '-');
    EXPECT_EQ(l[11], 'T');
    EXPECT_EQ(l[20], 'Z');
    EXPECT_EQ(without_time(l), "[INFO  qorv_voice::recorder] mic open: no device");
}

// One row of the filter table: a record with this level, target and message is logged under
// `filter`, and `written` says whether it must reach the sink.
struct FilterCase {
    const char* name;
    const char* filter;
    qlog::Level level;
    const char* target;
    const char* message;
    bool written;
};

// Directives are separated by commas, and a slash starts a regex searched for in the message. The
// longest matching target decides, whether it raises or lowers the level. With only target
// directives, other targets get nothing: "qorv=debug" drops even an error from "qorv_voice".
TEST(LogFilter, Directives) {
    const FilterCase cases[] = {
        {"default info passes info", "info", qlog::Level::Info, "qorv_voice", "m", true},
        {"default info drops debug", "info", qlog::Level::Debug, "qorv_voice", "m", false},
        {"bare level applies to all", "debug", qlog::Level::Debug, "varnel_core::player", "m",
         true},
        {"target directive raises one module", "info,qorv_voice::hotkey=trace", qlog::Level::Trace,
         "qorv_voice::hotkey", "m", true},
        {"target directive leaves others", "info,qorv_voice::hotkey=trace", qlog::Level::Debug,
         "qorv_voice::recorder", "m", false},
        {"prefix covers submodules", "qorv_voice=debug", qlog::Level::Debug,
         "qorv_voice::streaming", "m", true},
        {"prefix must end at ::", "qorv=debug", qlog::Level::Error, "qorv_voice", "m", false},
        {"most specific wins", "qorv_voice=error,qorv_voice::asr=debug", qlog::Level::Debug,
         "qorv_voice::asr", "m", true},
        {"most specific lowers", "qorv_voice=trace,qorv_voice::asr=error", qlog::Level::Warn,
         "qorv_voice::asr", "m", false},
        {"off silences", "off", qlog::Level::Error, "qorv_voice", "m", false},
        {"bare target enables all its levels", "qorv_voice::hotkey", qlog::Level::Trace,
         "qorv_voice::hotkey", "m", true},
        {"pattern matches", "info/paste", qlog::Level::Info, "qorv_voice", "paste: failed", true},
        {"pattern rejects", "info/paste", qlog::Level::Info, "qorv_voice", "mic open", false},
        {"pattern is a regex", "info/^mic.*open$", qlog::Level::Info, "qorv_voice", "mic x open",
         true},
        {"pattern alone keeps every level", "/vad", qlog::Level::Trace, "qorv_voice", "vad: x",
         true},
        {"level names ignore case", "DEBUG", qlog::Level::Debug, "qorv_voice", "m", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto& c = capture(row.filter);
        qlog::log(row.level, row.target, "{}", row.message);
        EXPECT_EQ(c.lines.size(), row.written ? 1u : 0u);
        // Each filter in the table is valid, so a warning would mean that the parser refused part
        // of it.
        EXPECT_TRUE(c.warnings.empty());
    }
}

TEST(LogFilter, UnparsableDirectiveWarnedAndSkipped) {
    // Three of the four directives are bad: an unknown level, an empty target and a target with a
    // space. Each is warned about on its own.
    auto& c = capture("qorv_voice=loud,debug,=info,a b=info");
    EXPECT_EQ(c.warnings.size(), 3u);
    ASSERT_FALSE(c.warnings.empty());
    EXPECT_EQ(c.warnings[0], "warning: invalid logging spec 'qorv_voice=loud', ignoring it");
    qlog::debug("qorv_voice", "kept");
    EXPECT_EQ(c.lines.size(), 1u);  // the valid "debug" directive still applies
}

// The unclosed parenthesis makes the regex invalid. Only the pattern is dropped; "info" before the
// slash still applies, so the message gets through unfiltered.
TEST(LogFilter, BadPatternWarnedAndIgnored) {
    auto& c = capture("info/(unclosed");
    EXPECT_EQ(c.warnings.size(), 1u);
    qlog::info("qorv_voice", "anything");
    EXPECT_EQ(c.lines.size(), 1u);
}

// Unlike level names in a filter, style names are case-sensitive, and anything unknown or empty
// falls back to Auto.
TEST(LogStyle, Parse) {
    EXPECT_EQ(qlog::parse_style("always"), qlog::ColorStyle::Always);
    EXPECT_EQ(qlog::parse_style("never"), qlog::ColorStyle::Never);
    EXPECT_EQ(qlog::parse_style("auto"), qlog::ColorStyle::Auto);
    EXPECT_EQ(qlog::parse_style("Always"), qlog::ColorStyle::Auto);
    EXPECT_EQ(qlog::parse_style(""), qlog::ColorStyle::Auto);
}

// One text over and over: a few pass each second, the rest are counted and told once when the
// second is over; other texts and the next second are not held back.
TEST(LogFlood, TheSameTextIsHeldBackAfterAFewASecond) {
    using std::chrono::milliseconds;
    qlog::FloodGuard guard(3);
    const auto t0 = qlog::FloodGuard::Clock::now();
    struct Step {
        int at_ms;
        const char* message;
        bool written;
        unsigned long told;  // records told held back by take_due at this point
    };
    // The guard allows three of a text. "spin" passes at 0, 1 and 2 ms, then is held at 3, 5 and
    // 900 ms, which makes the 3 told at 1300 ms. Three more pass from 1301 ms, and the one held at
    // 1304 ms is told at 2400 ms.
    const Step steps[] = {
        {0, "spin", true, 0},     {1, "spin", true, 0},     {2, "spin", true, 0},
        {3, "spin", false, 0},    {4, "other", true, 0},    {5, "spin", false, 0},
        {900, "spin", false, 0},  {1001, "other", true, 0}, {1300, "tick", true, 3},
        {1301, "spin", true, 0},  {1302, "spin", true, 0},  {1303, "spin", true, 0},
        {1304, "spin", false, 0}, {2400, "tick", true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.at_ms) + " ms: " + step.message);
        const auto now = t0 + milliseconds(step.at_ms);
        EXPECT_EQ(guard.admit(qlog::Level::Warn, "t", step.message, now), step.written);
        unsigned long told = 0;
        // Asked after admit() with the same time, as a step's own record may itself be held.
        // Taking the counts also clears them: the 3 told at 1300 ms don't show up again later.
        for (const auto& held : guard.take_due(now)) {
            EXPECT_EQ(held.message, "spin");
            told += held.count;
        }
        EXPECT_EQ(told, step.told);
    }
    // The same text at another level or target is another text.
    EXPECT_TRUE(guard.admit(qlog::Level::Error, "t", "spin", t0 + milliseconds(2401)));
    EXPECT_TRUE(guard.admit(qlog::Level::Warn, "u", "spin", t0 + milliseconds(2401)));
}

// A sink set up anew (each test's log capture) counts the same text afresh, so what earlier
// records of the process said does not hold back the ones it waits for.
TEST(LogFlood, ANewSinkCountsTheSameTextAfresh) {
    Captured& first = capture("info");
    for (unsigned i = 0; i < qlog::kSameTextPerSecond + 3; ++i)
        qlog::info("test::flood", "model loaded in 0.1 s");
    // Must be checked before the next capture(), since `first` and `second` refer to the same
    // object.
    EXPECT_EQ(first.lines.size(), qlog::kSameTextPerSecond);
    Captured& second = capture("info");
    qlog::info("test::flood", "model loaded in 0.1 s");
    ASSERT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(without_time(second.lines[0]), "[INFO  test::flood] model loaded in 0.1 s");
}

// What libraries print on the standard error stream becomes records, seen first by the
// watchers, and a library that floods is held back like any record.
TEST(LogCaptureOfLibraries, PrintedLinesBecomeRecordsAndAFloodIsHeldBack) {
    Captured& c = capture("info");
    std::vector<std::string> watched;
    // The watcher is registered before the stream is captured, so it sees the very first line.
    qlog::watch_library_output([&](std::string_view line) { watched.emplace_back(line); });
    qlog::capture_library_output("test::libraries");
    std::fprintf(stderr,
                 "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM cards.pcm.rear\n");
    // Text without a line feed waits for the rest of its line: these two calls print three pieces
    // but make two records.
    std::fprintf(stderr, "two lines ");
    std::fprintf(stderr, "in parts\nand the second\n");
    for (int i = 0; i < 10000; ++i)
        std::fprintf(stderr,
                     "Expression 'x' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 3958\n");
    std::fflush(stderr);
    std::vector<std::string> records;
    for (const auto& l : c.lines) records.push_back(without_time(l));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0],
              "[WARN  test::libraries] ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM "
              "cards.pcm.rear");
    EXPECT_EQ(records[1], "[WARN  test::libraries] two lines in parts");
    EXPECT_EQ(records[2], "[WARN  test::libraries] and the second");
    // Three different lines plus the repeated one up to its limit. The watcher comes before the
    // flood guard and so sees all 1 + 2 + 10000 lines.
    EXPECT_EQ(records.size(), 3u + qlog::kSameTextPerSecond);
    EXPECT_EQ(watched.size(), 10003u);
    // The real stream is still there for what must reach it as it is.
    EXPECT_NE(qlog::raw_standard_error(), stderr);
}

}  // namespace
