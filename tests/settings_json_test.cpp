// needs:
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_capture.h"
#include "records/settings_json.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using qorv::Settings;

// The path hangs on QORV_SOURCE_DIR. With that variable empty, joining gives the relative path
// tests/data/default_settings.json, which then resolves against the working directory of the test
// run.
fs::path golden_file() {
    return fs::path(testutil::env_or_empty("QORV_SOURCE_DIR")) / "tests" / "data" /
           "default_settings.json";
}

// Builds a run of opening brackets closed by as many closing ones, so nested(3) is "[[[]]]". The
// count must not be negative, since the cast to size_t would turn -1 into an enormous length.
std::string nested(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

// The comparison is byte for byte, so a change to a default value, to the member order, to
// indentation or to number formatting needs the data file changed along with it.
TEST(SettingsFile, DefaultFileMatchesGolden) {
    const std::string golden = testutil::read_file(golden_file());
    // An empty golden text ends the test here and is reported on its own, instead of as a
    // difference over the whole file.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(qorv::serialize_settings(qorv::default_settings()), golden);
}

// The counterpart of the test above: that one pins the writer to the data file, this one pins the
// reader to it, so the two cannot drift apart together unnoticed.
TEST(SettingsFile, GoldenReadsAsDefaults) {
    auto parsed = qorv::deserialize_settings(testutil::read_file(golden_file()));
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(*parsed.value, qorv::default_settings());
}

TEST(SettingsFile, BadFilesGiveTheirMessage) {
    // The text and the error are std::string because some rows are joined from parts, such as the
    // one that calls nested().
    struct Row {
        const char* name;
        std::string text;
        std::string error;
    };
    // A wrong scalar is reported at its last character, a wrong object or list one column before
    // its opening bracket: in {"dark": 1} the number is column 10, while in {"window": {}} the
    // brace is column 12 and the message says 11. For "too deep" the outer object is level 1, so
    // the 127th bracket opens level 128; six characters precede the brackets, which gives column
    // 133. A sixth binding value is trailing characters, but a fifth window value is a wrong
    // length.
    const Row rows[] = {
        {"binding without win",
         R"({"dictate_key": {"ctrl": true, "shift": false, "alt": false, "key": 32}})",
         "missing field `win` at line 1 column 70"},
        {"pair without fixed", R"({"dictionary": {"pairs": [{"heard": "a"}], "words": []}})",
         "missing field `fixed` at line 1 column 39"},
        {"params without threads",
         "{\"reader\": {\"params\": {\"noise_scale\": 1, \"noise_scale_w\": 1,\n"
         "  \"sentence_pause\": 1\n}}}",
         "missing field `threads` at line 3 column 0"},
        {"provider without local",
         R"({"providers": [{"id": "a", "name": "b", "kind": "openai", "base_url": "", "needs_key": true}]})",
         "missing field `local` at line 1 column 91"},
        {"dictionary without words", R"({"dictionary": {"pairs": []}})",
         "missing field `words` at line 1 column 27"},
        {"member twice", "{\"dark\": true,\n \"dark\": false}",
         "duplicate field `dark` at line 2 column 7"},
        {"integer as float", R"({"asr_threads": 4.0})",
         "invalid type: floating point `4.0`, expected i32 at line 1 column 19"},
        {"negative uses",
         R"({"dictionary": {"pairs": [{"heard": "a", "fixed": "b", "uses": -1}], "words": []}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 65"},
        {"i32 too large", R"({"dictate_mode": 2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 27"},
        {"key too large", R"({"read_key": [true, true, false, false, 4294967296]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
        {"short binding array", R"({"dictate_key": [true]})",
         "invalid length 1, expected struct Binding with 5 elements at line 1 column 21"},
        {"long binding array", R"({"dictate_key": [true, false, false, false, 32, 7]})",
         "trailing characters at line 1 column 49"},
        {"short pair array", R"({"dictionary": {"pairs": [["a"]], "words": []}})",
         "invalid length 1, expected struct Pair with 3 elements at line 1 column 30"},
        {"short provider array", R"({"providers": [["a", "b", "openai", "", true]]})",
         "invalid length 5, expected struct Provider with 7 elements at line 1 column 44"},
        {"short params array", R"({"reader": {"params": [1, 2]}})",
         "invalid length 2, expected struct VoiceParams with 4 elements at line 1 column 27"},
        {"window of two", R"({"window": [1, 2]})",
         "invalid length 2, expected an array of length 4 at line 1 column 16"},
        {"window of five", R"({"window": [1, 2, 3, 4, 5]})",
         "invalid length 5, expected an array of length 4 at line 1 column 25"},
        {"window as object", R"({"window": {}})",
         "invalid type: map, expected an array of length 4 at line 1 column 11"},
        {"null bool", R"({"dark": null})",
         "invalid type: null, expected a boolean at line 1 column 13"},
        {"number as bool", R"({"dark": 1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 10"},
        {"string as bool", R"({"dark": "t\"x"})",
         "invalid type: string \"t\\\"x\", expected a boolean at line 1 column 15"},
        {"bool as string", R"({"asr_model": false})",
         "invalid type: boolean `false`, expected a string at line 1 column 19"},
        {"string as float", R"({"reader": {"speed": "1"}})",
         "invalid type: string \"1\", expected f32 at line 1 column 24"},
        {"object as list", R"({"modes": {}})",
         "invalid type: map, expected a sequence at line 1 column 10"},
        {"string as record", R"({"dictionary": "x"})",
         "invalid type: string \"x\", expected struct Dictionary at line 1 column 18"},
        {"list as top-level bool", R"([[]])",
         "invalid type: sequence, expected a boolean at line 1 column 1"},
        {"top-level number", "7",
         "invalid type: integer `7`, expected struct Settings at line 1 column 1"},
        {"text after the object", "{}\n x", "trailing characters at line 2 column 2"},
        {"second object", "{} {}", "trailing characters at line 1 column 4"},
        {"too deep", "{\"x\": " + nested(127) + "}",
         "recursion limit exceeded at line 1 column 133"},
        {"not UTF-8", "{\"asr_model\": \"\xff\"}", "stream did not contain valid UTF-8"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        // Syntax errors: the parser's own text with our position.
        {"empty file", "",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or "
         "a literal at line 1 column 0"},
        {"comma before the brace", "{\"dark\": true,}",
         "syntax error while parsing object key - unexpected '}'; expected string literal at "
         "line 1 column 15"},
        {"line break in a string", "{\"asr_model\": \"a\nb\"}",
         "syntax error while parsing value - invalid string: control character U+000A (LF) must "
         "be escaped to \\u000A or \\n; last read: '\"a<U+000A>' at line 2 column 0"},
        // An integer member keeps its range: a number beyond even the double range is refused.
        {"integer beyond the double range", "{\n  \"dictate_mode\": 1e400}",
         "number overflow parsing '1e400' at line 2 column 23"},
        {"negative integer beyond the double range", "{\"dictate_mode\": -1.5e+9999}",
         "number overflow parsing '-1.5e+9999' at line 1 column 27"},
    };
    for (const Row& row : rows) {
        // The message texts do not say which input they belong to, so the row name is added to a
        // failure.
        SCOPED_TRACE(row.name);
        auto parsed = qorv::deserialize_settings(row.text);
        // EXPECT rather than ASSERT, so one bad row does not hide the results of the rows after
        // it.
        EXPECT_FALSE(parsed);
        EXPECT_EQ(parsed.error, row.error);
    }
}

// Each expected record starts from the defaults and changes just what its text sets. Equality
// therefore also proves that the members left out of the text kept their default values.
TEST(SettingsFile, GoodVariantsReadAsTheSameRecord) {
    Settings dark_off = qorv::default_settings();
    dark_off.dark = false;
    Settings ctrl_space = qorv::default_settings();
    // The array form of a binding has fixed places: the third is alt and the fifth is key, as the
    // object form of the same read_key in the row "binding arrays" shows.
    ctrl_space.dictate_key = {true, false, false, false, 32};
    ctrl_space.read_key = {false, false, true, false, 65};
    Settings no_modes = qorv::default_settings();
    no_modes.modes.clear();
    Settings with_window = qorv::default_settings();
    // The negative third number is deliberate: the reader takes four integers as they stand and
    // does not judge whether they make a sensible window.
    with_window.window = qorv::WindowGeometry{120, 80, -1100, 760};
    Settings with_pair = qorv::default_settings();
    // The first pair has no uses in the text and reads as 0, the second comes in array form with
    // 7. The speed is written as the integer 1, which a float member accepts, although an integer
    // member refuses 4.0.
    with_pair.dictionary = {{{"a", "b", 0}, {"c", "d", 7}}, {}};
    with_pair.reader.speed = 1.0f;
    Settings odd_provider = qorv::default_settings();
    odd_provider.providers = {{"x", "X", "anthropic", "http://h", false, true, ""}};
    // The text gives this mode a name and nothing else, so its other members must equal those of a
    // freshly made Mode, not those of the default mode in the same place.
    odd_provider.modes = {qorv::Mode{}};
    odd_provider.modes[0].name = "N";

    struct Row {
        const char* name;
        std::string text;
        // Holding a reference avoids a copy of the record per row. Rows that pass
        // default_settings() directly bind a temporary, and it lives as long as the array because
        // the rows are initialised with braces; building a Row with parentheses would leave the
        // reference dangling.
        const Settings& expected;
    };
    // Member names are case-sensitive, so "Dark" counts as unknown and does not undo "dark". The
    // top-level array may be shorter than the record, unlike the inner arrays refused above. The
    // last row reaches 127 levels, the object plus 126 lists, one fewer than the depth that is
    // refused.
    const Row rows[] = {
        {"only dark", R"({"dark": false})", dark_off},
        {"dark as array form", R"([false])", dark_off},
        {"blanks around", " \t\r\n{\"dark\": false}\r\n\t ", dark_off},
        {"unknown members skipped",
         R"({"zzz": {"a": [1, {"b": null}]}, "dark": false, "yyy": [[], {}], "Dark": true})",
         dark_off},
        {"binding arrays",
         R"({"dictate_key": [true, false, false, false, 32], "read_key": {"key": 65, "alt": true, "win": false, "shift": false, "ctrl": false, "extra": 1}})",
         ctrl_space},
        {"empty modes", R"({"modes": []})", no_modes},
        {"window", R"({"window": [120, 80, -1100, 760]})", with_window},
        {"null window", R"({"window": null})", qorv::default_settings()},
        {"empty object", "{}", qorv::default_settings()},
        {"pairs with and without uses",
         R"({"dictionary": {"words": [], "pairs": [{"heard": "a", "fixed": "b"}, ["c", "d", 7]]}, "reader": {"speed": 1}})",
         with_pair},
        {"provider without model, mode without verb",
         R"({"providers": [{"id": "x", "name": "X", "kind": "anthropic", "base_url": "http://h", "local": false, "needs_key": true}], "modes": [{"name": "N"}]})",
         odd_provider},
        {"deep unknown member", "{\"x\": " + nested(126) + "}", qorv::default_settings()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = qorv::deserialize_settings(row.text);
        // ASSERT, because the next line dereferences the value. A failure here ends the whole
        // test, so the rows after it are not tried.
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(*parsed.value, row.expected);
    }
}

// A reader block that leaves out its dictionary gets the built-in lexicon, not an empty list. The
// speed of 1.5 has an exact float form, so it can be compared with plain equality.
TEST(SettingsFile, ReaderWithoutDictionaryTakesTheLexicon) {
    auto parsed = qorv::deserialize_settings(R"({"reader": {"speed": 1.5}})");
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(parsed.value->reader.speed, 1.5f);
    EXPECT_EQ(parsed.value->reader.dictionary, varnel::default_lexicon());
    EXPECT_EQ(parsed.value->reader.voice_id, qorv::default_reader_settings().voice_id);
}

// A record of edge values for the round trip and layout tests: characters that need escaping, the
// ends of the integer ranges, and floats that are hard to print.
Settings awkward_settings() {
    Settings s = qorv::default_settings();
    // The spaces after \x07 and \x7f matter to the compiler: a hex escape swallows every hex digit
    // that follows, so "\x07del" would be read as one longer escape.
    s.asr_model = "quote \" backslash \\ tab \t nl \n cr \r bs \b ff \f bell \x07 del \x7f /ząż€😀";
    s.known_models = {"", "a/b", "Źródło"};
    // The smallest int is spelled as a subtraction because 2147483648 does not fit an int, and the
    // minus sign is applied after the literal has got its type.
    s.window = qorv::WindowGeometry{-5, 0, 2147483647, -2147483647 - 1};
    s.dictate_mode = -3;
    s.asr_threads = 0;
    s.read_key.key = 4294967295u;
    s.reader.speed = 0.1f;
    s.reader.volume = 3.4028235e38f;
    s.reader.paragraph_pause = 1e-7f;
    // A float comparison holds -0.0 and 0.0 equal, so comparing records does not notice a reader
    // that drops the sign. The byte comparison of the second writing does.
    s.reader.params.noise_scale = -0.0f;
    s.reader.dictionary = {{"  API  ", " a pe i "}};
    s.dictionary.pairs = {{"x\ny", "z", 4000000000u}};
    // Indexes the default modes without a check, so the defaults must hold at least two.
    s.modes[1].instruction = "„cudzysłów” i \"quote\"";
    return s;
}

// Comparing the record alone would miss differences in text, and comparing the text alone would
// miss a value lost in both directions, so both are checked for the plain and the awkward record.
TEST(SettingsFile, WriteReadWriteIsByteStable) {
    for (const Settings& s : {qorv::default_settings(), awkward_settings()}) {
        const std::string first = qorv::serialize_settings(s);
        auto parsed = qorv::deserialize_settings(first);
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(*parsed.value, s);
        EXPECT_EQ(qorv::serialize_settings(*parsed.value), first);
        // The text ends with its brace, with no line break after it.
        EXPECT_EQ(first.back(), '}');
        // The awkward model name holds a carriage return, so this also shows that it is written as
        // an escape and not as a raw byte.
        EXPECT_EQ(first.find('\r'), std::string::npos);
    }
}

TEST(SettingsFile, EscapesAndLayout) {
    const std::string text = qorv::serialize_settings(awkward_settings());
    EXPECT_NE(
        text.find(
            R"("asr_model": "quote \" backslash \\ tab \t nl \n cr \r bs \b ff \f bell \u0007 del )"
            "\x7f /ząż€😀\""),
        std::string::npos);
    // Members are indented by two spaces and list elements by four, one to a line, even for a list
    // of four short numbers.
    EXPECT_NE(text.find("  \"window\": [\n    -5,\n    0,\n    2147483647,\n    -2147483648\n  ],"),
              std::string::npos);
    EXPECT_NE(text.find("\"known_models\": [\n    \"\",\n    \"a/b\",\n    \"Źródło\"\n  ],"),
              std::string::npos);
    EXPECT_NE(text.find("\"volume\": 3.4028235e+38,"), std::string::npos);
}

// The text is the shortest that reads back as the same float. Floats near 123456789 lie 8 apart,
// so the value is stored as 123456792; eight digits are enough to name it, and a zero fills the
// last place: 123456790.0.
TEST(SettingsFile, FloatsShortestForm) {
    struct Row {
        float value;
        const char* text;
    };
    // Plain notation is expected for 0.000001 and for 1e12, the exponent form for 1.5e-7 and 1e13.
    // A whole number keeps its ".0", and a positive exponent carries a plus sign.
    const Row rows[] = {
        {1.0f, "1.0"},
        {0.45f, "0.45"},
        {0.667f, "0.667"},
        {100.0f, "100.0"},
        {0.000001f, "0.000001"},
        {1e13f, "1e+13"},
        {1.5e-7f, "1.5e-7"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {123456789.0f, "123456790.0"},
        {1e12f, "1000000000000.0"},
        {0.1f, "0.1"},
        {16777216.0f, "16777216.0"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(qorv::json::format_f32(row.value), row.text);
    }
}

// format_f32 on its own turns NaN and infinity into null, so the settings writer has to put the
// default in their place before a number gets that far.
TEST(SettingsFile, NonFiniteFloatsAreNeverWritten) {
    Settings s = qorv::default_settings();
    s.reader.speed = std::numeric_limits<float>::quiet_NaN();
    s.reader.params.noise_scale = -std::numeric_limits<float>::infinity();
    const std::string text = qorv::serialize_settings(s);
    // The search starts at the reader block because null is a valid value elsewhere, for example
    // for the window.
    EXPECT_EQ(text.find("null", text.find("\"reader\"")), std::string::npos);
    auto back = qorv::deserialize_settings(text);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->reader, qorv::default_reader_settings());

    // A magnitude beyond the float range reads as infinite and is written as the default.
    auto huge = qorv::deserialize_settings(R"({"reader": {"volume": 1e39}})");
    ASSERT_TRUE(huge) << huge.error;
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it becomes infinite on
    // narrowing and is not refused.
    EXPECT_TRUE(std::isinf(huge.value->reader.volume));
    EXPECT_NE(qorv::serialize_settings(*huge.value).find("\"volume\": 1.0,"), std::string::npos);
}

TEST(SettingsFile, FloatsBeyondTheDoubleRangeReadAsInfiniteAndAreWrittenAsTheDefault) {
    // This is 1e400 spelled out in digits, which shows that the range is judged by the value and
    // not by the presence of an exponent.
    const std::string many_digits = "1" + std::string(400, '0');
    struct Row {
        const char* name;
        std::string volume;
        float want;
    };
    const Row rows[] = {
        {"large exponent", "1.5e+9999", std::numeric_limits<float>::infinity()},
        {"negative", "-1e400", -std::numeric_limits<float>::infinity()},
        {"four hundred digits", many_digits, std::numeric_limits<float>::infinity()},
        {"tiny reads as zero", "1e-400", 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = qorv::deserialize_settings(R"({"reader": {"volume": )" + row.volume + "}}");
        ASSERT_TRUE(parsed) << parsed.error;
        // Plain equality works here: an infinity equals itself and differs from the one of
        // opposite sign, and 1e-400 underflows to exactly zero.
        EXPECT_EQ(parsed.value->reader.volume, row.want);
        if (std::isinf(row.want))
            EXPECT_NE(qorv::serialize_settings(*parsed.value).find("\"volume\": 1.0,"),
                      std::string::npos);
    }
    // An unknown member may hold such a number too; a string that looks like one stays text.
    auto other = qorv::deserialize_settings(R"({"future": [1e999], "asr_model": "1e999"})");
    ASSERT_TRUE(other) << other.error;
    // The quoted 1e999 has to come through untouched, so handling of oversized numbers must tell
    // string contents from number tokens.
    EXPECT_EQ(other.value->asr_model, "1e999");
    // A later fault is still found where it is.
    auto later = qorv::deserialize_settings("{\"reader\": {\"volume\": 1e999},\n \"dark\": 1}");
    EXPECT_EQ(later.error, "invalid type: integer `1`, expected a boolean at line 2 column 10");
}

// Neither the data folder nor the sibling's settings exist, so loading has to create the folder as
// well as the file. No .broken copy appears, because there was nothing to keep.
TEST(SettingsLoad, MissingFileGivesDefaultsAndWritesThem) {
    testutil::TempDir dir;
    const auto load = qorv::load_settings(dir / "data", dir / "roaming");
    EXPECT_FALSE(load.from_file);
    EXPECT_EQ(load.settings, qorv::default_settings());
    EXPECT_EQ(testutil::read_file(dir / "data/settings.json"),
              qorv::serialize_settings(qorv::default_settings()));
    EXPECT_FALSE(fs::exists(dir / "data/settings.json.broken"));
}

TEST(SettingsLoad, UnreadableFileIsKeptAsBroken) {
    // Four kinds of damage: text after the object, a value of the wrong type, bytes that are not
    // UTF-8, and an empty file.
    const std::string bad[] = {"{\"dark\": false} trailing", "{\"dark\": 1}", "\xff\xfe{}", ""};
    for (const std::string& bytes : bad) {
        SCOPED_TRACE(bytes);
        testutil::TempDir dir;
        testutil::write_file(dir / "settings.json", bytes);
        const auto load = qorv::load_settings(dir.path(), dir / "roaming");
        EXPECT_FALSE(load.from_file);
        EXPECT_FALSE(load.error.empty());
        EXPECT_EQ(load.settings, qorv::default_settings());
        // The copy must hold the very bytes that were refused, so that a user can still rescue a
        // hand-edited file after the defaults have taken its place.
        EXPECT_EQ(testutil::read_file(dir / "settings.json.broken"), bytes);
        EXPECT_EQ(testutil::read_file(dir / "settings.json"),
                  qorv::serialize_settings(qorv::default_settings()));
    }
}

TEST(SettingsLoad, ReplacedFileIsLoggedAsAWarningNamingItsCopy) {
    testutil::TempDir dir;
    // A model id of ten megabytes where a number belongs: the record names it, cut short.
    const std::string huge_id(10'000'000, 'm');
    const std::string bytes = R"({"dictate_mode": ")" + huge_id + R"("})";
    testutil::write_file(dir / "settings.json", bytes);
    // The capture has to exist before the load, since the warning is written during it.
    testutil::LogCapture logs("info");
    qorv::load_settings(dir.path(), dir / "roaming");
    const auto warned = logs.matching("WARN");
    // ASSERT, because the next line takes the first element.
    ASSERT_EQ(warned.size(), 1u);
    const std::string& line = warned[0];
    EXPECT_NE(line.find((dir / "settings.json").string() + " is unreadable (invalid type: string"),
              std::string::npos)
        << line.substr(0, 300);
    EXPECT_NE(line.find("using the default settings instead, the file is kept as " +
                        (dir / "settings.json.broken").string()),
              std::string::npos)
        << line.substr(0, 300);
    // The refused value is ten million characters long and the message quotes it, so this bound
    // proves that the log line is cut.
    EXPECT_LT(line.size(), 1500u);
    // Compared inside EXPECT_TRUE so that a failure does not print both ten-megabyte texts.
    EXPECT_TRUE(testutil::read_file(dir / "settings.json.broken") == bytes);
}

// An empty object is a valid file. The sibling's speed of 2 is laid out as bait: it must not be
// taken over once a settings file exists, and the file must keep its two bytes.
TEST(SettingsLoad, EmptyObjectIsUsedAndNotRewritten) {
    testutil::TempDir dir;
    testutil::write_file(dir / "settings.json", "{}");
    testutil::write_file(dir / "roaming/pl.qorv.varnel/settings.json", R"({"speed": 2})");
    const auto load = qorv::load_settings(dir.path(), dir / "roaming");
    EXPECT_TRUE(load.from_file);
    EXPECT_EQ(load.settings, qorv::default_settings());
    EXPECT_EQ(testutil::read_file(dir / "settings.json"), "{}");
}

// The sibling keeps the reader's members at the top level of its file, so they are read as a
// reader block and the foreign "theme" is skipped. The result still counts as not loaded from
// file.
TEST(SettingsLoad, SiblingReaderBlockIsTakenOnFirstStart) {
    testutil::TempDir dir;
    testutil::write_file(
        dir / "roaming/pl.qorv.varnel/settings.json",
        R"({"speed": 1.25, "voice_id": "v", "theme": "x", "dictionary": [{"word": "a", "say": "b"}]})");
    const auto load = qorv::load_settings(dir / "data", dir / "roaming");
    EXPECT_FALSE(load.from_file);
    qorv::ReaderSettings expected = qorv::default_reader_settings();
    expected.speed = 1.25f;
    expected.voice_id = "v";
    expected.dictionary = {{"a", "b"}};
    EXPECT_EQ(load.settings.reader, expected);
    // The values taken over are also written to the new file, so the next start finds them there
    // without the sibling.
    auto saved = qorv::deserialize_settings(testutil::read_file(dir / "data/settings.json"));
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(saved.value->reader, expected);
}

// A single value of the wrong type discards the sibling's block, and loading goes on with the
// default reader.
TEST(SettingsLoad, BrokenSiblingLeavesDefaultReader) {
    testutil::TempDir dir;
    testutil::write_file(dir / "roaming/pl.qorv.varnel/settings.json", R"({"speed": "fast"})");
    const auto load = qorv::load_settings(dir / "data", dir / "roaming");
    EXPECT_EQ(load.settings.reader, qorv::default_reader_settings());
}

TEST(SettingsSave, ReplacesTheFileWhole) {
    testutil::TempDir dir;
    // The old file is made far longer than the new text, so a save that overwrote it without
    // cutting it would leave a tail of x behind.
    testutil::write_file(dir / "d/settings.json", std::string(100000, 'x'));
    Settings s = qorv::default_settings();
    s.dark = false;
    ASSERT_TRUE(qorv::save_settings(s, dir / "d"));
    EXPECT_EQ(testutil::read_file(dir / "d/settings.json"), qorv::serialize_settings(s));
    EXPECT_FALSE(fs::exists(dir / "d/settings.json.tmp"));
}

TEST(SettingsSave, FailureIsReported) {
    testutil::TempDir dir;
    // A regular file stands where the folder should be, so nothing can be created below it,
    // whatever rights the user running the test has.
    testutil::write_file(dir / "file", "x");
    const auto result = qorv::save_settings(qorv::default_settings(), dir / "file");
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error.empty());
}

TEST(AssetRecord, Reads) {
    auto a = qorv::deserialize_asset(R"({"url": "https://x/y", "sha256": "ab", "extra": 1})");
    ASSERT_TRUE(a) << a.error;
    // The size was left out and reads as 0. The parentheses around the expected record keep its
    // commas from splitting the macro's arguments.
    EXPECT_EQ(*a.value, (qorv::Asset{"https://x/y", "ab", 0}));
    auto b = qorv::deserialize_asset(R"(["u", "s", 18446744073709551615])");
    ASSERT_TRUE(b) << b.error;
    // The largest 64-bit value, far above 2^53, would not survive a detour through double.
    EXPECT_EQ(b.value->size, 18446744073709551615ull);
    EXPECT_EQ(qorv::deserialize_asset(R"({"url": "u"})").error,
              "missing field `sha256` at line 1 column 11");
    EXPECT_EQ(qorv::deserialize_asset(R"({"url": "u", "sha256": "s", "size": -1})").error,
              "invalid value: integer `-1`, expected u64 at line 1 column 38");
    EXPECT_EQ(qorv::deserialize_asset(R"(["u"])").error,
              "invalid length 1, expected struct Asset with 3 elements at line 1 column 4");
}

}  // namespace
