// needs: qml ui
// What a screen reader that is already running holds of the program, read over AT-SPI from
// another process on a private desktop: every field's whole text by the attribute runs a line
// is built from, each edit at the offsets where it was made (the key field's mask too), and the
// parts that appear later or scroll into and out of the window with their states; and what
// Debian's Orca itself says of them (tests/orca_launch.py runs it with its debug log).
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "page_fixture.h"

namespace {

using pagetest::PageFixture;
namespace fs = std::filesystem;

constexpr int kModes = 3, kSettings = 6;
constexpr int kGemini = 2;  // the provider's place in the default settings

const atspi::Row kName{"text", "Nazwa"};
const atspi::Row kInstruction{"text", "Instrukcja (tryb bez AI jej nie używa)"};
const atspi::Row kModel{"text", "np. gemini-2.5-flash"};
const atspi::Row kKey{"password text", "wklej klucz API"};
const atspi::Row kUrl{"text", "adres, np. https://llm.example.com/v1"};

// The modes page with a mode of Google Gemini in the editor: its name, model and instruction.
void gemini_mode_in_editor(PageFixture& f) {
    f.main->setProperty("editor_mode_index", 2);
    f.main->setProperty("editor_provider", kGemini);
    f.main->setProperty("editor_name", "Lekki szlif");
    f.main->setProperty("editor_model", "gemini-test");
    f.main->setProperty("editor_instruction", "Usuń „yyy”, popraw przecinki.\nNie zmieniaj sensu");
    f.settle();
}

atspi::Node node_of(atspi::Reader& reader, const atspi::Row& row) {
    const atspi::Tree tree = reader.wait_for({row});
    const atspi::Node* n = atspi::find(tree, row.role, row.name);
    EXPECT_NE(n, nullptr) << row << " is not in the tree";
    return n ? *n : atspi::Node{};
}

// A line is read from the first run's start to the last run's end: the runs must cover the
// whole text, one after another.
TEST(ScreenReaderTexts, EveryFieldIsReadWholeByItsAttributeRuns) {
    if (atspi::ran_in_private_desktop()) return;
    struct Page {
        const char* name;
        pagetest::PageSetup setup;
        std::function<void(PageFixture&, atspi::Reader&)> fill;
        std::vector<atspi::Row> inputs;
    };
    const std::vector<Page> pages = {
        {"the modes page",
         {.page = kModes, .height = 1200},
         [](PageFixture& f, atspi::Reader&) { gemini_mode_in_editor(f); },
         {kName, kInstruction, kModel}},
        {"the settings page",
         {.page = kSettings, .height = 1200},
         [](PageFixture&, atspi::Reader& reader) {
             EXPECT_TRUE(reader.set_text(node_of(reader, kKey), "sk-ant-12345"));
             EXPECT_TRUE(reader.set_text(node_of(reader, kUrl), "http://localhost:11434/v1"));
         },
         {kKey, kUrl}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        PageFixture f(page.setup);
        ASSERT_TRUE(f.ready());
        auto reader = f.screen_reader();
        page.fill(f, *reader);
        const atspi::Tree tree = reader->wait_until([&](const atspi::Tree& t) {
            return std::all_of(page.inputs.begin(), page.inputs.end(), [&](const atspi::Row& r) {
                const atspi::Node* n = atspi::find(t, r.role, r.name);
                return n && n->text && !n->text->empty();
            });
        });
        int read = 0;
        for (const atspi::Node& n : tree) {
            if ((n.role != "text" && n.role != "password text") || !n.text || n.text->empty())
                continue;
            SCOPED_TRACE(testing::PrintToString(n));
            const atspi::Reader::Runs r = reader->runs(n);
            const QString text = QString::fromStdString(r.text);
            ASSERT_FALSE(r.runs.empty());
            EXPECT_EQ(r.runs.front().first, 0);
            EXPECT_EQ(r.runs.back().second, text.size());
            for (std::size_t i = 1; i < r.runs.size(); ++i)
                EXPECT_EQ(r.runs[i].first, r.runs[i - 1].second)
                    << "a gap or an overlap at run " << i;
            const QString line =
                text.mid(r.runs.front().first, r.runs.back().second - r.runs.front().first);
            EXPECT_EQ(line.toStdString(), r.text);
            ++read;
        }
        EXPECT_GE(read, static_cast<int>(page.inputs.size()));
    }
}

// An insertion and a deletion asked at an offset, and a letter typed there, are told at that
// offset with what went in or out, once each: a screen reader echoes that, not the whole text.
// Among letters alike (and in a mask, whose letters are all alike) the offset says which.
TEST(ScreenReaderTexts, EditsAreToldAtTheOffsetWhereTheyWereMade) {
    if (atspi::ran_in_private_desktop()) return;
    struct Field {
        const char* name;
        int page;
        atspi::Row row;
    };
    const Field fields[] = {
        {"a field", kModes, kName},
        {"the key field", kSettings, kKey},
        {"a text box", kModes, kInstruction},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        PageFixture f({.page = field.page, .height = 1200});
        ASSERT_TRUE(f.ready());
        auto reader = f.screen_reader();
        const bool masked = field.row.role == "password text";
        ASSERT_TRUE(reader->set_text(node_of(*reader, field.row), "aabba"));
        const atspi::Tree tree = reader->wait_until([&](const atspi::Tree& t) {
            const atspi::Node* n = atspi::find(t, field.row.role, field.row.name);
            return n && n->text && QString::fromStdString(*n->text).size() == 5;
        });
        const atspi::Node* set = atspi::find(tree, field.row.role, field.row.name);
        ASSERT_TRUE(set && set->text);
        // What the reader hears of `s`: the key's mask, one mask character for each of its own.
        const QString mask = QString::fromStdString(*set->text).left(1);
        auto heard = [&](const std::string& s) {
            return masked ? mask.repeated(qsizetype(s.size())).toStdString() : s;
        };
        ASSERT_EQ(set->text, heard("aabba"));
        if (masked) EXPECT_NE(mask, "a");
        struct Step {
            const char* what;
            std::function<bool(const atspi::Node&)> act;
            const char* type;  // the one text event it gives
            int offset;
            std::string data;
            std::string after;
        };
        const Step steps[] = {
            {"insert \"a\" at 1", [&](const atspi::Node& n) { return reader->insert(n, 1, "a"); },
             "object:text-changed:insert", 1, "a", "aaabba"},
            {"delete 3-5", [&](const atspi::Node& n) { return reader->erase(n, 3, 5); },
             "object:text-changed:delete", 3, "bb", "aaaa"},
            {"\"a\" typed at 2",
             [&](const atspi::Node& n) {
                 return reader->click(n) && reader->set_caret(n, 2) && reader->type("a");
             },
             "object:text-changed:insert", 2, "a", "aaaaa"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            reader->events();
            ASSERT_TRUE(step.act(node_of(*reader, field.row)));
            auto on_field = [&](const std::vector<atspi::Event>& events) {
                std::vector<atspi::Event> out;
                for (const atspi::Event& e : events)
                    if (e.type.rfind("object:text-changed", 0) == 0 && e.role == field.row.role &&
                        e.name == field.row.name)
                        out.push_back(e);
                return out;
            };
            const std::vector<atspi::Event> seen = on_field(reader->events_until(
                [&](const std::vector<atspi::Event>& e) { return !on_field(e).empty(); }));
            ASSERT_EQ(seen.size(), 1u) << testing::PrintToString(seen);
            EXPECT_EQ(seen[0].type, step.type);
            EXPECT_EQ(seen[0].detail1, step.offset);
            EXPECT_EQ(seen[0].data, heard(step.data));
            EXPECT_EQ(node_of(*reader, field.row).text, heard(step.after));
        }
    }
}

// The editor of a Google Gemini mode, at the smallest window: its model field, "Testuj tryb" and
// "Usuń tryb" are made later, below the window's edge. A reader that keeps what it read, as Orca
// does, learns of each where its parent has it, holds each as not showing while it lies out of
// the window (the field too) and as showing once the wheel brings it in, holds the page's title
// as showing until the wheel takes it out, and learns where a part that goes was.
TEST(ScreenReaderTree, PartsMadeLaterAndScrolledTellTheirPlaceAndStates) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = kModes, .width = 980, .height = 620});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    const atspi::Row title{"label", "Tryby"}, remove{"label", "Usuń tryb"};
    const std::vector<atspi::Row> later = {kModel, {"label", "Testuj tryb"}, remove};
    atspi::Tree tree = reader->wait_for({{"label", "Zapisz tryb"}, title});
    // The page's title, not the sidebar's item of the same name: the last one.
    auto title_of = [&](const atspi::Tree& t) {
        const atspi::Node* last = nullptr;
        for (const atspi::Node& n : t)
            if (n.role == title.role && n.name == title.name) last = &n;
        return last;
    };
    ASSERT_NE(title_of(tree), nullptr);
    const std::vector<std::string> title_read = title_of(tree)->states;
    EXPECT_TRUE(title_of(tree)->has("showing"));
    for (const char* kind : {"object:children-changed", "object:state-changed:showing",
                             "object:state-changed:visible"})
        ASSERT_TRUE(reader->listen(kind));
    // The listeners are in place once the program hears of them.
    ASSERT_TRUE(f.reader_hears_a_line_made_later(*reader))
        << "a line made later never reached the listening reader";

    std::vector<atspi::Event> seen = reader->events();
    f.main->setProperty("editor_mode_index", 2);
    f.main->setProperty("editor_provider", kGemini);
    f.settle();
    auto collect = [&](const std::function<bool(const std::vector<atspi::Event>&)>& done) {
        for (atspi::Event& e : reader->events_until([&](const std::vector<atspi::Event>& more) {
                 std::vector<atspi::Event> all = seen;
                 all.insert(all.end(), more.begin(), more.end());
                 return done(all);
             }))
            seen.push_back(std::move(e));
    };
    auto all_added = [&](const std::vector<atspi::Event>& e) {
        return std::all_of(later.begin(), later.end(),
                           [&](const atspi::Row& r) { return atspi::added_to_tree(e, r); });
    };
    collect(all_added);
    for (const atspi::Row& row : later) {
        SCOPED_TRACE(testing::PrintToString(row));
        const auto added = atspi::children_changed(seen, "object:children-changed:add", row);
        ASSERT_EQ(added.size(), 1u) << "told once";
        EXPECT_TRUE(added[0].child->in_parent);
        EXPECT_EQ(added[0].detail1, added[0].child->index) << "told at another index than its own";
    }
    tree = reader->tree();
    const atspi::Node* model = atspi::find(tree, kModel.role, kModel.name);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->has("showing")) << "below the window's edge: " << *model;

    // Wheeled down until "Zapisz tryb" shows: every part made later is held as it now is.
    for (int i = 0; i < 40; ++i) {
        const atspi::Node* save = atspi::find(tree, "label", "Zapisz tryb");
        if (save && save->has("showing")) break;
        const atspi::Node* window = atspi::find(tree, "frame", "QORV Voice");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(reader->wheel(*window, 3));
        reader->pump_for(std::chrono::milliseconds(100));
        tree = reader->tree();
    }
    const auto shown = std::vector<std::string>{"showing", "visible"};
    auto held_as_now = [&](const std::vector<atspi::Event>& e) {
        const atspi::Tree now = reader->tree();
        tree = now;
        for (const atspi::Row& row : later) {
            const atspi::Node* n = atspi::find(now, row.role, row.name);
            if (!n || !n->has("showing") || atspi::held_states(e, row) != shown) return false;
        }
        const atspi::Node* t = title_of(now);
        return t && !t->has("showing") &&
               atspi::held_states(e, title, title_read) == std::vector<std::string>{};
    };
    collect(held_as_now);
    for (const atspi::Row& row : later) {
        SCOPED_TRACE(testing::PrintToString(row));
        const atspi::Node* n = atspi::find(tree, row.role, row.name);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->has("showing") && n->has("visible")) << *n;
        EXPECT_EQ(atspi::held_states(seen, row), shown);
    }
    ASSERT_NE(title_of(tree), nullptr);
    EXPECT_FALSE(title_of(tree)->has("showing"))
        << "the title still shows: the page did not scroll";
    EXPECT_EQ(atspi::held_states(seen, title, title_read), std::vector<std::string>{});

    // A part that goes is taken from its parent at the index it had.
    int index = -1;
    for (const atspi::Node& n : tree)
        if (n.role == remove.role && n.name == remove.name) index = n.path.back();
    ASSERT_GE(index, 0);
    seen.clear();
    reader->events();
    f.main->setProperty("editor_mode_index", 0);
    f.main->setProperty("editor_provider", -1);
    f.settle();
    collect([&](const std::vector<atspi::Event>& e) {
        return !atspi::children_changed(e, "object:children-changed:remove", remove).empty();
    });
    const auto removed = atspi::children_changed(seen, "object:children-changed:remove", remove);
    ASSERT_EQ(removed.size(), 1u) << "a part that went was never told: "
                                  << testing::PrintToString(seen);
    EXPECT_EQ(removed[0].detail1, index);
}

// Debian's Orca, started on the private desktop before the window is read, with its debug log
// (which holds every line it would speak) and no speech server. Ended with the test.
class Orca {
  public:
    explicit Orca(atspi::Reader& reader) : reader_(reader) {
        fs::create_directories(home_ / "prefs");
        const std::vector<std::string> env = {
            "HOME=" + home_.path().string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string(),
            "GSETTINGS_BACKEND=memory",
            "SPEECHD_ADDRESS=unix_socket:" + (home_ / "no-speech").string(),
            "AT_SPI_BUS_ADDRESS=" + testutil::env_or_empty(atspi::kBusEnv)};
        orca_ = atspi::Daemon({"/usr/bin/python3",
                               testutil::env_or_empty("QORV_SOURCE_DIR") + "/tests/orca_launch.py",
                               (home_ / "prefs").string(), log_.string()},
                              env, home_ / "output");
    }
    // What it logged since it started.
    std::string log() const { return testutil::read_file(log_); }
    std::string output() const { return testutil::read_file(home_ / "output"); }
    // Waits, the window answering meanwhile, until its log holds `part` after `from`.
    bool wait_for(const std::string& part, std::size_t from = 0,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (log().find(part, from) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            reader_.pump_for(std::chrono::milliseconds(50));
        return log().find(part, from) != std::string::npos;
    }
    // The lines it would have spoken after `from`.
    std::vector<std::string> spoken(std::size_t from = 0) const {
        std::vector<std::string> out;
        const std::string text = log();
        const std::string mark = "SPEECH OUTPUT: '";
        for (auto at = text.find(mark, from); at != std::string::npos;
             at = text.find(mark, at + 1)) {
            const auto start = at + mark.size();
            out.push_back(text.substr(start, text.find('\'', start) - start));
        }
        return out;
    }

  private:
    atspi::Reader& reader_;
    testutil::TempDir home_;
    fs::path log_ = home_ / "orca.log";
    atspi::Daemon orca_;
};

// Orca, already running when the page is read, as the user meets it: arriving at a field with a
// click speaks its whole text; the parts a Loader makes later below the window's edge, wheeled
// into the window, are reached line by line in its flat review.
TEST(ScreenReaderOrca, ArrivingAtAFieldSpeaksItWholeAndAPartMadeLaterIsReached) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = kModes, .width = 980, .height = 620});
    ASSERT_TRUE(f.ready());
    f.main->setProperty("editor_mode_index", 1);
    f.main->setProperty("editor_name", "Lekki szlif");
    f.settle();
    auto reader = f.screen_reader();
    Orca orca(*reader);
    ASSERT_TRUE(orca.wait_for("ORCA: Starting registry")) << "Orca never started:\n"
                                                          << orca.output();
    std::size_t from = orca.log().size();
    auto spoke = [&](const std::string& part) {
        for (const std::string& line : orca.spoken(from))
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    // Waits for what `act` makes it say next; false when it says nothing more.
    auto next_words = [&](const std::function<bool()>& act) {
        const std::size_t said = orca.spoken(from).size();
        if (!act()) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (orca.spoken(from).size() == said && std::chrono::steady_clock::now() < until)
            reader->pump_for(std::chrono::milliseconds(50));
        return orca.spoken(from).size() > said;
    };
    ASSERT_TRUE(next_words([&] { return reader->click(node_of(*reader, kName)); }))
        << "Orca said nothing";
    while (!spoke("Lekki sz") && next_words([] { return true; })) {
    }
    EXPECT_TRUE(spoke("Lekki szlif")) << testing::PrintToString(orca.spoken(from));

    f.main->setProperty("editor_mode_index", 2);
    f.main->setProperty("editor_provider", kGemini);
    f.settle();
    atspi::Tree tree = reader->wait_for({{"label", "Testuj tryb"}});
    for (int i = 0; i < 40; ++i) {
        const atspi::Node* n = atspi::find(tree, "label", "Testuj tryb");
        if (n && n->has("showing")) break;
        const atspi::Node* window = atspi::find(tree, "frame", "QORV Voice");
        ASSERT_NE(window, nullptr);
        // Over the page's margin beside the sidebar.
        ASSERT_TRUE(reader->wheel(*window, 3, std::pair{240, 300}));
        reader->pump_for(std::chrono::milliseconds(100));
        tree = reader->tree();
    }
    from = orca.log().size();
    ASSERT_TRUE(next_words([&] { return reader->press("KP_Subtract"); })) << "no flat review";
    // Line by line (the window has some twenty) until the line holding it, or until a line
    // brings no more words.
    int lines = 0;
    while (lines < 60 && !spoke("Testuj tryb") &&
           next_words([&] { return reader->press("KP_Page_Up"); }))
        ++lines;
    EXPECT_TRUE(spoke("Testuj tryb")) << "the flat review never reached it in " << lines
                                      << " lines: " << testing::PrintToString(orca.spoken(from));
}

}  // namespace
