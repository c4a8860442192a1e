// needs: qml ui
// What a screen reader that is already running holds of the program, read over AT-SPI from
// another process on a private desktop: every field's whole text by the attribute runs a line
// is built from, each edit at the offsets where it was made (the key field's mask too), and the
// parts that appear later or scroll into and out of the window with their states; and what
// Debian's Orca itself says of them (tests/orca_launch.py runs it with its debug log).
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actions/page_actions.h"
#include "bridge/list_models.h"
#include "dictation/dictation.h"
#include "page_fixture.h"

namespace {

using pagetest::PageFixture;
namespace fs = std::filesystem;

constexpr int kModes = 3, kSettings = 6;
constexpr int kGemini = 2;  // the provider's place in the default settings
// The most events a list's change may send, whatever its length: the container's children
// changed, what the user's step itself tells (a key's text and caret) and the few states around.
constexpr long kFewEvents = 24;
// How much later than where nothing changed Orca may speak after a list changed, beyond thrice
// that time: a reader that digests one event per line of the list (a tenth of a second each)
// is far behind, tens of seconds after a tab switch of 168 rows.
constexpr std::chrono::milliseconds kOrcaMargin{5000};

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

// Clicks the input `row` and waits until it has the keyboard.
bool focus_input(atspi::Reader& reader, const atspi::Row& row) {
    if (!reader.click(node_of(reader, row))) return false;
    const atspi::Tree tree = reader.wait_until([&](const atspi::Tree& t) {
        const atspi::Node* n = atspi::find(t, row.role, row.name);
        return n && n->has("focused");
    });
    const atspi::Node* n = atspi::find(tree, row.role, row.name);
    return n && n->has("focused");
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
            // Asked at the end, the last run: a line read there keeps its last character.
            EXPECT_EQ(r.at_end, r.runs.back()) << "the run at the end";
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
                 // The click puts the caret where it lands: set it only once the click has
                 // given the field the keyboard.
                 return focus_input(*reader, field.row) &&
                        reader->set_caret(node_of(*reader, field.row), 2) && reader->type("a");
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

// 300 entries, newest first: 75 each of "ala numer N", "hop numer N", "hela numer N" and
// "hej numer N", so that each key of "hej" typed into the search leaves fewer of them.
void ala_hop_hela_hej(qorv::AppStateInputs& in) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    const char* const words[] = {"ala", "hop", "hela", "hej"};
    for (std::size_t i = 0; i < qorv::kHistoryLimit; ++i) {
        const std::string t = std::string(words[i / 75 % 4]) + " numer " + std::to_string(i);
        in.history.push_back({.at = now - 60 * i, .raw = t, .text = t});
    }
}

const atspi::Row kSearch{"text", "Szukaj w dyktowaniach"};

// What a list that changes costs a screen reader that listens, as Orca does: a tab switch of the
// dictionary (to its 168 words, and back to its corrections), a page switch away from them and a
// search key over 300 entries each send a few events, however long the lists, and the reader
// finds what came in the tree. The events of a change are those the program sends until a line
// made after it (once the reader has heard of the change) is told.
TEST(ScreenReaderTree, AListThatChangesIsToldInAFewEvents) {
    if (atspi::ran_in_private_desktop()) return;
    const std::string first_word = qorv::default_settings().dictionary.words.front();
    const std::string first_pair = qorv::default_settings().dictionary.pairs.front().heard;
    struct Case {
        const char* name;
        pagetest::PageSetup setup;
        int tab;  // the dictionary's tab before the change
        // Before the events are counted: what the user did first.
        std::function<bool(PageFixture&, atspi::Reader&)> before;
        std::function<bool(PageFixture&, atspi::Reader&)> change;
        atspi::Row came;  // a line the change brings
        // A line of the page before and after the change, made by a text property of the
        // window: the listener is heard once it is, and it closes what the change told.
        atspi::Row mark;
        const char* mark_property;
    };
    const auto click = [](const atspi::Row& row) {
        return [row](PageFixture&, atspi::Reader& reader) {
            return reader.click(node_of(reader, row));
        };
    };
    const auto nothing = [](PageFixture&, atspi::Reader&) { return true; };
    const atspi::Row saved{"label", "Słownik zapisany."};
    const std::vector<Case> cases = {
        {"a tab switch to the 168 words",
         {.page = 2, .height = 900},
         0,
         nothing,
         click({"label", "Moje słowa · 168"}),
         {"label", first_word},
         saved,
         "dictionary_message"},
        {"a tab switch from them back to the corrections",
         {.page = 2, .height = 900},
         1,
         nothing,
         click({"label", "Poprawki · 13"}),
         {"label", first_pair},
         saved,
         "dictionary_message"},
        {"a page switch from the 168 words",
         {.page = 2, .height = 900},
         1,
         nothing,
         click({"label", "Tryby"}),
         {"label", "Zapisz tryb"},
         {"label", "Skrót zajęty"},
         "capture_notice"},
        {"a search key over 300 entries",
         {.page = 1, .width = 980, .height = 620, .inputs = ala_hop_hela_hej},
         0,
         [](PageFixture&, atspi::Reader& reader) { return focus_input(reader, kSearch); },
         [](PageFixture&, atspi::Reader& reader) { return reader.type("h"); },
         {"label", "hop numer 75"},
         {"label", "Zapamiętać nazwę?"},
         "suggestion_text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f(c.setup);
        ASSERT_TRUE(f.ready());
        f.main->setProperty("dictionary_tab", c.tab);
        f.main->setProperty("suggestion_shown", true);  // its line shows with its text
        f.settle();
        auto reader = f.screen_reader();
        for (const char* kind :
             {"object:children-changed", "object:state-changed", "object:property-change"})
            ASSERT_TRUE(reader->listen(kind));
        // The page of the change and the one after it both show the line.
        if (c.mark_property == std::string("capture_notice")) f.set_page(kModes);
        ASSERT_TRUE(f.reader_hears_a_line_made_later(*reader, c.mark, c.mark_property))
            << "a line made later never reached the listening reader";
        f.set_page(c.setup.page);
        ASSERT_TRUE(c.before(f, *reader));
        reader->events();
        ASSERT_TRUE(c.change(f, *reader));
        std::vector<atspi::Event> seen =
            reader->events_until([](const std::vector<atspi::Event>& e) {
                return std::any_of(e.begin(), e.end(), [](const atspi::Event& one) {
                    return one.type.rfind("object:children-changed", 0) == 0;
                });
            });
        const atspi::Tree tree = reader->wait_for({c.came});
        EXPECT_NE(atspi::find(tree, c.came.role, c.came.name), nullptr) << "never came";
        f.main->setProperty(c.mark_property, QString::fromStdString(c.mark.name));
        f.settle();
        for (atspi::Event& e : reader->events_until([&](const std::vector<atspi::Event>& more) {
                 return atspi::added_to_tree(more, c.mark);
             }))
            seen.push_back(std::move(e));
        const auto marked = std::find_if(seen.begin(), seen.end(), [&](const atspi::Event& e) {
            return atspi::added_to_tree({e}, c.mark);
        });
        ASSERT_NE(marked, seen.end()) << "the line made after it was never told";
        std::map<std::string, int> kinds;
        for (auto e = seen.begin(); e != marked; ++e) ++kinds[e->type];
        const auto told = std::distance(seen.begin(), marked);
        EXPECT_LE(told, kFewEvents) << testing::PrintToString(kinds);
    }
}

// Scrolled out of the list that holds it, a card's button is not showing, and one that shows
// lies in that list; a box holding a text taller than itself reports the part of it that shows,
// inside the window, not the whole text's height.
TEST(ScreenReaderTree, APartReportsOnlyWhatShowsOfIt) {
    if (atspi::ran_in_private_desktop()) return;
    auto inside = [](const std::vector<int>& part, const std::vector<int>& whole) {
        return part.size() == 4 && whole.size() == 4 && part[0] >= whole[0] &&
               part[1] >= whole[1] && part[0] + part[2] <= whole[0] + whole[2] &&
               part[1] + part[3] <= whole[1] + whole[3];
    };
    auto empty = [](const std::vector<int>& e) {
        return e.size() == 4 && (e[2] <= 0 || e[3] <= 0);
    };
    {
        SCOPED_TRACE("a card's button above the history list's top");
        PageFixture f({.page = 1, .width = 980, .height = 620, .inputs = ala_hop_hela_hej});
        ASSERT_TRUE(f.ready());
        // The first card's buttons just above the list's top; its text below it, in view.
        QQuickItem* list = f.item("history_list");
        ASSERT_NE(list, nullptr);
        QQuickItem* fix = nullptr;
        for (QQuickItem* i : f.items("history_editor_part5"))
            if (!fix || i->mapToScene({0, 0}).y() < fix->mapToScene({0, 0}).y()) fix = i;
        ASSERT_NE(fix, nullptr);
        const qreal above = fix->mapToItem(list->property("contentItem").value<QQuickItem*>(),
                                           QPointF(0, fix->height()))
                                .y();
        list->setProperty("contentY", above + 4);
        f.settle();
        auto reader = f.screen_reader();
        const atspi::Tree tree = reader->wait_for({{"label", "Popraw"}, {"label", "ala numer 0"}});
        const atspi::Node* list_node = atspi::find(tree, "list", "");
        ASSERT_NE(list_node, nullptr);
        const std::vector<int> shown = reader->extents(*list_node);
        int out_of_it = 0;
        for (const atspi::Node& n : tree) {
            if (n.role != "label" || n.name != "Popraw") continue;
            SCOPED_TRACE(testing::PrintToString(n));
            const std::vector<int> at = reader->extents(n);
            EXPECT_EQ(n.has("showing"), inside(at, shown))
                << "at " << testing::PrintToString(at) << ", the list at "
                << testing::PrintToString(shown);
            if (!n.has("showing")) ++out_of_it;
        }
        EXPECT_GE(out_of_it, 1) << "no button lay above the list's top";
        const atspi::Node* text = atspi::find(tree, "label", "ala numer 0");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->has("showing")) << "its card is out of view: " << *text;
    }
    {
        SCOPED_TRACE("the mode test's result, taller than its box");
        PageFixture f({.page = kModes, .width = 980, .height = 620});
        ASSERT_TRUE(f.ready());
        QString lines;
        for (int i = 0; i < 120; ++i) lines += QString("Linia wyniku numer %1\n").arg(i);
        f.main->setProperty("editor_test_result", lines.trimmed());
        f.settle();
        QQuickItem* box = f.item("mode_test_result");
        ASSERT_NE(box, nullptr);
        // The page scrolled to the box, whose text runs on far below the window's edge.
        QQuickItem* view = f.item("modes_scroll_view");
        ASSERT_NE(view, nullptr);
        const qreal top =
            box->mapToItem(view->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
        view->setProperty("contentY", top - 40);
        f.settle();
        ASSERT_LT(box->mapToScene({0, 0}).y() + box->height(), f.main->height());
        auto reader = f.screen_reader();
        const atspi::Row result{"text", "TEST NA OSTATNIM DYKTOWANIU"};
        const atspi::Tree tree = reader->wait_for({result});
        const atspi::Node* input = atspi::find(tree, result.role, result.name);
        ASSERT_NE(input, nullptr);
        const atspi::Node* window = atspi::find(tree, "frame", "QORV Voice");
        ASSERT_NE(window, nullptr);
        const std::vector<int> at = reader->extents(*input);
        ASSERT_EQ(at.size(), 4u);
        EXPECT_LE(at[3], box->height()) << testing::PrintToString(at);
        EXPECT_TRUE(inside(at, reader->extents(*window)))
            << testing::PrintToString(at) << " outside the window";
        EXPECT_TRUE(input->has("showing")) << *input;
    }
}

// Debian's Orca, started on the private desktop before the window is read, with its debug log
// (which holds every line it would speak) and no speech server. Ended with the test. Its waits
// are the fixture's, which run the window meanwhile so that it answers Orca.
class Orca {
  public:
    explicit Orca(PageFixture& f) : f_(f) {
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
    // Waits until its log holds `part` after `from`.
    bool wait_for(const std::string& part, std::size_t from = 0) {
        return wait_until([&] { return log().find(part, from) != std::string::npos; });
    }
    // Started: its registry listens, and the window is there for it.
    bool started() { return wait_for("ORCA: Starting registry"); }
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
    // Does `act` and waits for what it makes Orca say next: false when it says nothing more.
    bool next_words(std::size_t from, const std::function<bool()>& act) {
        const std::size_t said = spoken(from).size();
        return act() && wait_until([&] { return spoken(from).size() > said; });
    }
    // How long after `act` Orca speaks a line that `heard` takes (from its log as it is now);
    // nothing when it never does.
    std::optional<std::chrono::milliseconds> time_to_say(
        const std::function<bool(const std::string&)>& heard, const std::function<bool()>& act) {
        const std::size_t from = log().size();
        auto said = [&] {
            const std::vector<std::string> lines = spoken(from);
            return std::any_of(lines.begin(), lines.end(), heard);
        };
        const auto start = std::chrono::steady_clock::now();
        if (!act() || !wait_until(said)) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

  private:
    bool wait_until(const std::function<bool()>& done) { return f_.wait_until(done); }

    PageFixture& f_;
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
    Orca orca(f);
    ASSERT_TRUE(orca.started()) << "Orca never started:\n" << orca.output();
    std::size_t from = orca.log().size();
    auto spoke = [&](const std::string& part) {
        for (const std::string& line : orca.spoken(from))
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    auto next_words = [&](const std::function<bool()>& act) { return orca.next_words(from, act); };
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

// Lines that hold `part`, and the line that is `line` itself (a key's echo).
std::function<bool(const std::string&)> holding(const std::string& part) {
    return [part](const std::string& l) { return l.find(part) != std::string::npos; };
}
std::function<bool(const std::string&)> exactly(const std::string& line) {
    return
        [line](const std::string& l) { return l.substr(0, l.find_last_not_of(' ') + 1) == line; };
}

// Orca, already running, keeps up with a list that changed: arriving with Tab at the field of
// the tab that a switch to the 168 words brought, and at each search key over 300 entries, it
// speaks about as soon as it speaks a field that Tab reaches where no list changed. Each is
// measured from the key to the line in its log (a busy machine slows all alike).
TEST(ScreenReaderOrca, KeepsUpWithAListThatChanged) {
    if (atspi::ran_in_private_desktop()) return;
    using std::chrono::milliseconds;
    auto in_time = [](const std::optional<milliseconds>& after,
                      const std::optional<milliseconds>& alone) {
        return after && alone && *after <= 3 * *alone + kOrcaMargin;
    };
    auto ms = [](const std::optional<milliseconds>& t) {
        return t ? std::to_string(t->count()) + " ms" : std::string("never");
    };
    // A node the reader finds by its role and name alone, without reading the tree first.
    auto named = [](const atspi::Row& row) {
        atspi::Node n;
        n.role = row.role;
        n.name = row.name;
        return n;
    };
    // Arrives at the input `row` with a click, once Orca has taken it as where the user is (it
    // need not speak of it: the first arrival in a window it may take for the window's own).
    auto arrive = [&named](PageFixture& f, atspi::Reader& reader, Orca& orca,
                           const atspi::Row& row) {
        const std::size_t from = orca.log().size();
        return reader.click(named(row)) && f.wait_until([&] {
            QQuickItem* focus = f.main->activeFocusItem();
            return focus && focus->objectName() == "text_field_input";
        }) && orca.wait_for("locusOfFocus: [" + row.role + " | " + row.name + "]", from);
    };
    std::optional<milliseconds> alone;
    {
        SCOPED_TRACE("a tab switch to the 168 words");
        PageFixture f({.page = 2, .height = 900});
        ASSERT_TRUE(f.ready());
        auto reader = f.screen_reader();
        const atspi::Row a{"text", "model pisze, np. kworw agency"},
            b{"text", "ma być, np. QORV Agency"};
        reader->wait_for({a, b});
        Orca orca(f);
        ASSERT_TRUE(orca.started()) << "Orca never started:\n" << orca.output();
        ASSERT_TRUE(arrive(f, *reader, orca, a)) << testing::PrintToString(orca.spoken());
        // Tab, as the user goes from field to field: to the second field of the tab, and after
        // the switch (which took the first one away) to the field of the new tab.
        const std::size_t mark = orca.log().size();
        alone = orca.time_to_say(holding("ma być"), [&] { return reader->press("Tab"); });
        ASSERT_TRUE(alone) << "Orca said nothing of the field: "
                           << testing::PrintToString(orca.spoken(mark));
        ASSERT_TRUE(reader->click(named({"label", "Moje słowa · 168"})));
        ASSERT_TRUE(f.wait_until([&] { return f.item("dictionary_words_tab") != nullptr; }));
        const auto after =
            orca.time_to_say(holding("np. Dokploy"), [&] { return reader->press("Tab"); });
        EXPECT_TRUE(in_time(after, alone))
            << "the field after the switch: " << ms(after) << ", a field alone: " << ms(alone)
            << "; Orca said " << testing::PrintToString(orca.spoken(mark));
    }
    {
        SCOPED_TRACE("search keys over 300 entries");
        PageFixture f({.page = 1, .width = 980, .height = 620, .inputs = ala_hop_hela_hej});
        ASSERT_TRUE(f.ready());
        qorv_ui::HistoryListModel* model = qorv_ui::history_model(f.main);
        ASSERT_NE(model, nullptr);
        auto reader = f.screen_reader();
        reader->wait_for({kSearch});
        Orca orca(f);
        ASSERT_TRUE(orca.started()) << "Orca never started:\n" << orca.output();
        ASSERT_TRUE(arrive(f, *reader, orca, kSearch)) << testing::PrintToString(orca.spoken());
        for (const char* key : {"h", "e", "j"}) {
            SCOPED_TRACE(key);
            const int rows = model->count();
            const std::size_t mark = orca.log().size();
            const auto after = orca.time_to_say(exactly(key), [&] { return reader->type(key); });
            EXPECT_TRUE(in_time(after, alone))
                << "the key: " << ms(after) << ", a field alone: " << ms(alone) << "; Orca said "
                << testing::PrintToString(orca.spoken(mark));
            // The next key comes once the list has changed for this one.
            ASSERT_TRUE(f.wait_until([&] { return model->count() < rows; }));
        }
    }
}

}  // namespace
