// needs: qml ui
// The dictionary page on the real main window with the real handlers: the tab labels and their
// counts, the tabs, adding and removing in each tab (settings.json read back), the geometry at
// several widths, import and export through the buttons with a stand-in file dialog, and what
// a screen reader gets.
#include <cmath>
#include <optional>

#include "page_fixture.h"
#include "records/dictionary_file.h"

namespace {

using pagetest::PageFixture;
using qmltest::find_item;
using qmltest::scene_rect;
using qmltest::str;

// Both arrays are indexed by the value of dictionary_tab: 0 pairs, 1 words, 2 pronunciations.
// stored() and set_entries() branch on the same numbers, so a change of tab order has to be made
// in all four places.
const char* const kTabNames[] = {"dictionary_pairs_tab", "dictionary_words_tab",
                                 "dictionary_pronunciations_tab"};
const char* const kRowNames[] = {"dictionary_pair_row", "dictionary_word_row",
                                 "dictionary_pronunciation_row"};

std::string text_of(QQuickItem* item) { return item ? str(item->property("text")) : "<none>"; }

// Tests index the result by tab number, so they rely on items() giving the buttons from left to
// right; GeometryAtOrdinaryWidths checks that order by position.
std::vector<std::string> tab_labels(PageFixture& f) {
    std::vector<std::string> out;
    for (QQuickItem* t : f.items("tab_button")) out.push_back(text_of(t));
    return out;
}

// Which tab content exists (-1: none) and which tab buttons look selected.
int shown_tab(PageFixture& f) {
    // 99 stands for more than one content at once. With tabs 0 and 1 both present the value goes
    // -1, 0, 99, and a third one found keeps it at 99. It matches no expected index, so a content
    // left over from the previous tab fails the test.
    int shown = -1;
    for (int t = 0; t < 3; ++t)
        if (f.item(kTabNames[t])) shown = shown == -1 ? t : 99;
    return shown;
}
std::vector<bool> selected_tabs(PageFixture& f) {
    // One flag per button found, so a missing or surplus button changes the length and fails the
    // comparison with a three-element vector too.
    std::vector<bool> out;
    for (QQuickItem* t : f.items("tab_button")) out.push_back(t->property("selected").toBool());
    return out;
}

// An entry of a list as one string: "heard→fixed", the word, or "word→say".
using Entries = std::vector<std::string>;

// Keeps the order of the stored list, so comparing two results also checks where an entry was put.
// A pair's usage count is left out, and a tab outside 0 to 2 gives an empty list.
Entries stored(const qorv::Settings& s, int tab) {
    Entries out;
    if (tab == 0)
        for (const auto& p : s.dictionary.pairs) out.push_back(p.heard + "→" + p.fixed);
    if (tab == 1) out = s.dictionary.words;
    if (tab == 2)
        for (const auto& e : s.reader.dictionary) out.push_back(e.word + "→" + e.say);
    return out;
}

// The reverse of stored(): replaces the list of one tab and leaves the other two as they were,
// which after default_settings means full default lists. For tabs 0 and 2 each entry must contain
// "→"; words are taken whole. A pair's usage count stays at its default.
void set_entries(qorv::Settings& s, int tab, const Entries& entries) {
    auto split = [](const std::string& e) {
        // The arrow takes three bytes in UTF-8, so the second half starts at the arrow's byte
        // length and not one further on. For "a→1" the arrow is found at 1, the first half is "a"
        // and the second starts at byte 4, "1".
        const auto at = e.find("→");
        return std::pair(e.substr(0, at), e.substr(at + std::string("→").size()));
    };
    if (tab == 0) {
        s.dictionary.pairs.clear();
        for (const auto& e : entries)
            s.dictionary.pairs.push_back({split(e).first, split(e).second});
    }
    if (tab == 1) s.dictionary.words = entries;
    if (tab == 2) {
        s.reader.dictionary.clear();
        for (const auto& e : entries)
            s.reader.dictionary.push_back({split(e).first, split(e).second});
    }
}

// What the rows of the open tab show, in the same form.
Entries shown_rows(PageFixture& f, int tab) {
    Entries out;
    for (QQuickItem* row : f.items(kRowNames[tab]))
        out.push_back(tab == 1 ? text_of(find_item(row, "dictionary_row_word"))
                               : text_of(find_item(row, "dictionary_row_heard")) + "→" +
                                     text_of(find_item(row, "dictionary_row_fixed")));
    return out;
}

// The named field is a wrapper: the typed text is a property of this inner item, so checks of a
// field's content go through here.
QQuickItem* input_of(QQuickItem* field) { return find_item(field, "text_field_input"); }

// Clicks into a field and types; the test stops when the field is not there.
void type_into(PageFixture& f, const char* field, const QString& text) {
    // ASSERT_NE needs a void function and returns from this helper alone. The failure is recorded
    // with the field's name, and the calling test carries on with its next statement.
    QQuickItem* item = f.item(field);
    ASSERT_NE(item, nullptr) << field;
    f.click(item);
    f.type(text);
}

// The call index must be below spy.count(), so callers assert the count before they read the
// arguments.
std::vector<std::string> args_of(const QSignalSpy& spy, int call) {
    std::vector<std::string> out;
    for (const QVariant& v : spy.at(call)) out.push_back(v.toString().toStdString());
    return out;
}

TEST(DictionaryPage, TabLabelsCountTheLists) {
    // The labels below are written out with their numbers. These asserts stop the test here, with
    // a clear cause, when the default lists change length, before any window is opened.
    const auto defaults = qorv::default_settings();
    ASSERT_EQ(defaults.dictionary.pairs.size(), 13u);
    ASSERT_EQ(defaults.dictionary.words.size(), 168u);
    ASSERT_EQ(defaults.reader.dictionary.size(), 61u);
    PageFixture f({.page = 2});
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(tab_labels(f), (std::vector<std::string>{"Poprawki · 13", "Moje słowa · 168",
                                                       "Wymowa Vedarev · 61"}));
    // Thirteen pairs overflow the view: the vertical bar shows, the horizontal one does not.
    EXPECT_TRUE(f.item("dictionary_vertical_bar")->isVisible());
    EXPECT_FALSE(f.item("dictionary_horizontal_bar")->isVisible());
    // Until the logic fills them the lists are plain arrays: their length counts.
    f.main->setProperty("dictionary_words", QVariantList{"a", "b"});
    // The property now holds a list of two plain strings in place of what the logic had set, so
    // the second label must go from 168 to 2.
    f.settle();
    EXPECT_EQ(tab_labels(f)[1], "Moje słowa · 2");

    // Pronunciations are kept in the reader settings, not in the dictionary settings, so emptying
    // all three tabs takes two statements.
    PageFixture empty({.page = 2, .inputs = [](qorv::AppStateInputs& in) {
                           in.settings.dictionary = {};
                           in.settings.reader.dictionary.clear();
                       }});
    ASSERT_TRUE(empty.ready());
    EXPECT_EQ(tab_labels(empty),
              (std::vector<std::string>{"Poprawki · 0", "Moje słowa · 0", "Wymowa Vedarev · 0"}));
    // An empty list: the card is its help text and input row only.
    QQuickItem* card = empty.item("dictionary_pairs_tab");
    ASSERT_NE(card, nullptr);
    // From top to bottom: 20 padding, the help text, an 8 gap, the 40 high input row and 20
    // padding. GeometryAtOrdinaryWidths uses the same sum plus 8 + 49 for each row, so an empty
    // list must add no stray gap.
    EXPECT_EQ(card->height(), 20 + empty.item("dictionary_help_text")->height() + 8 + 40 + 20);
    EXPECT_FALSE(empty.item("dictionary_vertical_bar")->isVisible());
}

TEST(DictionaryPage, TabsFollowClicksAndOutsideWrites) {
    struct Step {
        const char* name;
        int click;  // the tab button clicked, or -1
        int write;  // the value written from outside, when no click
        int tab;    // dictionary_tab afterwards
        int shown;  // the tab content that exists, -1 none
    };
    // The steps share one window, so each starts from the tab the previous one left and their
    // order matters. The value 5 is outside the range: it is kept as written, but no content
    // exists and no button looks selected. The last step shows that the page recovers from it.
    const Step steps[] = {
        {"first visit", -1, 0, 0, 0},         {"click words", 1, 0, 1, 1},
        {"click pronunciations", 2, 0, 2, 2}, {"click the selected tab", 2, 0, 2, 2},
        {"click pairs", 0, 0, 0, 0},          {"written 2", -1, 2, 2, 2},
        {"written 5", -1, 5, 5, -1},          {"written 1", -1, 1, 1, 1},
    };
    PageFixture f({.page = 2});
    ASSERT_TRUE(f.ready());
    // The change signal is counted as well as the value, so a click on the tab that is already
    // open must not emit it again.
    auto changes = f.spy("dictionary_tabChanged");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Both values have to be read before the step acts. Going from 2 to 5 expects one more
        // signal; the first visit writes 0 over 0 and expects none.
        const int before = changes->count();
        const int was = f.main->property("dictionary_tab").toInt();
        if (s.click >= 0)
            f.click(f.items("tab_button").value(s.click));
        else
            f.main->setProperty("dictionary_tab", s.write);
        f.settle();
        EXPECT_EQ(f.main->property("dictionary_tab").toInt(), s.tab);
        EXPECT_EQ(changes->count(), before + (was != s.tab ? 1 : 0));
        EXPECT_EQ(shown_tab(f), s.shown);
        // The bounds check keeps the written 5 from indexing past the three flags, and leaves them
        // all false, which is what the buttons must show then.
        std::vector<bool> selected(3, false);
        if (s.tab >= 0 && s.tab < 3) selected[s.tab] = true;
        EXPECT_EQ(selected_tabs(f), selected);
        // The header and the tab bar stay whatever the tab.
        EXPECT_NE(f.item("dictionary_header_row"), nullptr);
        EXPECT_NE(f.item("dictionary_tab_bar"), nullptr);
    }
}

TEST(DictionaryPage, TypedTextGoesWithItsTab) {
    PageFixture f({.page = 2});
    ASSERT_TRUE(f.ready());
    type_into(f, "dictionary_field_a", "kworw");
    type_into(f, "dictionary_field_b", "QORV");
    // Confirms that the typing arrived. Without it the check for empty fields further down would
    // also pass if nothing had ever been typed.
    EXPECT_EQ(text_of(input_of(f.item("dictionary_field_b"))), "QORV");
    // Going to another tab and back must give fresh fields: neither the text of
    // "dictionary_field_a" nor that of "dictionary_field_b" may survive, and both hints must be
    // showing again.
    f.click(f.items("tab_button").value(1));
    f.click(f.items("tab_button").value(0));
    for (auto [field, placeholder] :
         {std::pair("dictionary_field_a", "model pisze, np. kworw agency"),
          std::pair("dictionary_field_b", "ma być, np. QORV Agency")}) {
        SCOPED_TRACE(field);
        QQuickItem* item = f.item(field);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(text_of(input_of(item)), "");
        EXPECT_EQ(text_of(find_item(item, "text_field_hint")), placeholder);
    }
    // The tab lives in the window: leaving the page and coming back keeps it.
    f.click(f.items("tab_button").value(2));
    f.set_page(0);
    // The page item is gone while another page is open, so the tab found on return cannot have
    // been kept by the page itself.
    EXPECT_EQ(f.item("dictionary_page"), nullptr);
    f.set_page(2);
    EXPECT_EQ(f.main->property("dictionary_tab").toInt(), 2);
    EXPECT_EQ(shown_tab(f), 2);
    EXPECT_EQ(selected_tabs(f), (std::vector<bool>{false, false, true}));
}

// One click on the link has to change two things, the page and the tab. The expected 61 rows are
// the default pronunciations that TabLabelsCountTheLists pins down.
TEST(DictionaryPage, ReaderLinkOpensThePronunciations) {
    PageFixture f({.page = 4});
    ASSERT_TRUE(f.ready());
    f.click(f.item("reader_dictionary_link"));
    f.settle();
    ASSERT_NE(f.item("dictionary_page"), nullptr);
    EXPECT_EQ(shown_tab(f), 2);
    EXPECT_EQ(selected_tabs(f), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(f.items("dictionary_pronunciation_row").size(), 61);
}

// One tab's add and remove signals and what its list starts with.
struct TabSpec {
    int tab;
    const char* add;
    const char* remove;
    Entries start;
};

struct AddCase {
    const char* name;
    const char* a;
    const char* b;  // the second field, "" where the tab has one
    // The stored list afterwards; none: settings.json is never written.
    std::optional<Entries> after;
};

void run_add_cases(const TabSpec& spec, const std::vector<AddCase>& cases) {
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f({.page = 2, .inputs = [&](qorv::AppStateInputs& in) {
                           set_entries(in.settings, spec.tab, spec.start);
                       }});
        ASSERT_TRUE(f.ready());
        f.main->setProperty("dictionary_tab", spec.tab);
        f.settle();
        // Taken after the start lists are in place and the tab is open, so any later difference
        // comes from the add itself.
        const auto labels_before = tab_labels(f);
        auto added = f.spy(spec.add);
        const bool two = spec.tab != 1;
        type_into(f, "dictionary_field_a", QString::fromUtf8(c.a));
        if (two) type_into(f, "dictionary_field_b", QString::fromUtf8(c.b));
        // Enter adds nothing and keeps what was typed.
        f.key(Qt::Key_Return);
        EXPECT_EQ(added->count(), 0);
        EXPECT_EQ(text_of(input_of(f.item(two ? "dictionary_field_b" : "dictionary_field_a"))),
                  two ? c.b : c.a);

        f.click(f.item("dictionary_add_button"));
        // The signal is emitted once even for blank input: the page passes on what was typed, and
        // whether it is stored is decided behind the signal.
        ASSERT_EQ(added->count(), 1);
        const std::vector<std::string> typed =
            two ? std::vector<std::string>{c.a, c.b} : std::vector<std::string>{c.a};
        // The arguments are the raw texts. In the first pair case the signal carries "  dok ploj "
        // with its spaces, while the stored entry is "dok ploj", so the trimming happens after the
        // signal.
        EXPECT_EQ(args_of(*added, 0), typed);
        std::vector<const char*> fields = {"dictionary_field_a"};
        if (two) fields.push_back("dictionary_field_b");
        // Both fields must be empty with their hints back, and this holds for refused entries as
        // well as for accepted ones.
        for (const char* field : fields) {
            EXPECT_EQ(text_of(input_of(f.item(field))), "") << field;
            EXPECT_NE(find_item(f.item(field), "text_field_hint"), nullptr) << field;
        }
        // A refused entry must leave the rows as they started, so there the wait succeeds at once.
        // The wait's result is not checked; the comparison after it reports a timeout by printing
        // both lists.
        const Entries expected = c.after ? *c.after : spec.start;
        f.wait_until([&] { return shown_rows(f, spec.tab) == expected; });
        EXPECT_EQ(shown_rows(f, spec.tab), expected);
        if (c.after)
            EXPECT_EQ(stored(f.saved_settings(), spec.tab), *c.after);
        else
            EXPECT_FALSE(f.has_file("settings.json"));
        // Only this tab's label follows.
        auto labels = tab_labels(f);
        for (int t = 0; t < 3; ++t) {
            if (t == spec.tab) {
                // Keeps everything up to and including the last space and puts the new count after
                // it: "Poprawki · 2" gives "Poprawki · ", and with three entries the expected
                // label is "Poprawki · 3".
                const auto prefix = labels_before[t].substr(0, labels_before[t].rfind(' ') + 1);
                EXPECT_EQ(labels[t], prefix + std::to_string(expected.size()));
            } else {
                EXPECT_EQ(labels[t], labels_before[t]);
            }
        }
    }
}

// A new pair goes to the front, and a blank text on either side refuses it. A stored pair whose
// heard text differs only in ASCII case is replaced, so "KWORW Agency" leaves two entries. "łódź"
// and "Łódź" differ in a letter outside ASCII, so they count as different and the list grows to
// three.
TEST(DictionaryPage, AddsPairs) {
    run_add_cases({0, "add_pair", "remove_pair", {"kworw agency→QORV Agency", "Łódź→Lodz"}},
                  {
                      {"texts with spaces", "  dok ploj ", " Dokploy  ",
                       Entries{"dok ploj→Dokploy", "kworw agency→QORV Agency", "Łódź→Lodz"}},
                      {"blank heard", "   ", "QORV Agency", std::nullopt},
                      {"blank fixed", "vedarev", "", std::nullopt},
                      {"ASCII case of a stored heard text", "KWORW Agency", "QORV",
                       Entries{"KWORW Agency→QORV", "Łódź→Lodz"}},
                      {"ł against Ł", "łódź", "Łódź",
                       Entries{"łódź→Łódź", "kworw agency→QORV Agency", "Łódź→Lodz"}},
                  });
}

// Words differ from pairs on duplicates: the identical word changes nothing and writes no file,
// while one that differs in ASCII case is added in front and the stored spelling stays, giving
// three entries.
TEST(DictionaryPage, AddsWords) {
    run_add_cases(
        {1, "add_word", "remove_word", {"Dokploy", "Łódź"}},
        {
            {"word with spaces", "  Kubernetes  ", "", Entries{"Kubernetes", "Dokploy", "Łódź"}},
            {"blank", "   ", "", std::nullopt},
            {"the same word", "Dokploy", "", std::nullopt},
            {"ASCII case of a stored word", "dokploy", "", Entries{"dokploy", "Dokploy", "Łódź"}},
            {"ł against Ł", "łódź", "", Entries{"łódź", "Dokploy", "Łódź"}},
        });
}

// Pronunciations follow the rule for pairs: "DOKPLOY" takes the place of "Dokploy" and moves to
// the front, and a blank second field refuses the entry.
TEST(DictionaryPage, AddsPronunciations) {
    run_add_cases(
        {2, "add_pronunciation", "remove_pronunciation", {"Dokploy→Dokploj", "Łódź→Łudź"}},
        {
            {"texts with spaces", " Kubernetes ", "  Kubernetis ",
             Entries{"Kubernetes→Kubernetis", "Dokploy→Dokploj", "Łódź→Łudź"}},
            {"blank say", "Qwen", "  ", std::nullopt},
            {"ASCII case of a stored word", "DOKPLOY", "Dokplo",
             Entries{"DOKPLOY→Dokplo", "Łódź→Łudź"}},
            {"ł against Ł", "łódź", "łudź", Entries{"łódź→łudź", "Dokploy→Dokploj", "Łódź→Łudź"}},
        });
}

// Each tab with five entries, for the removals.
const TabSpec kFiveEach[] = {
    {0, "add_pair", "remove_pair", {"a→1", "b→2", "c→3", "d→4", "e→5"}},
    {1, "add_word", "remove_word", {"a", "b", "c", "d", "e"}},
    {2, "add_pronunciation", "remove_pronunciation", {"a→1", "b→2", "c→3", "d→4", "e→5"}},
};

TEST(DictionaryPage, RemoveTakesExactlyItsRow) {
    for (const TabSpec& spec : kFiveEach) {
        SCOPED_TRACE(spec.remove);
        PageFixture f({.page = 2, .inputs = [&](qorv::AppStateInputs& in) {
                           set_entries(in.settings, spec.tab, spec.start);
                       }});
        ASSERT_TRUE(f.ready());
        f.main->setProperty("dictionary_tab", spec.tab);
        f.settle();
        ASSERT_EQ(shown_rows(f, spec.tab), spec.start);
        auto removed = f.spy(spec.remove);
        // The middle one of five rows is used so that an index wrong by one in either direction
        // gives a different list. Row 2 is "c", and "a", "b", "d", "e" must remain in that order.
        f.click(find_item(f.items(kRowNames[spec.tab]).value(2), "dictionary_remove_button"));
        ASSERT_EQ(removed->count(), 1);
        // The signal identifies the row by its position in the list, not by its text, so the rows
        // shown and the stored list must be in the same order.
        EXPECT_EQ(removed->at(0).at(0).toInt(), 2);
        Entries after = spec.start;
        after.erase(after.begin() + 2);
        EXPECT_TRUE(f.wait_until([&] { return shown_rows(f, spec.tab) == after; }));
        EXPECT_EQ(stored(f.saved_settings(), spec.tab), after);
        EXPECT_EQ(tab_labels(f)[spec.tab].substr(tab_labels(f)[spec.tab].rfind(' ') + 1), "4");
    }
}

// A double click on a row's "Usuń" removes that row alone. The row below moves up under the
// pointer when the list is rebuilt; it stays, whether the second click lands on it (the rebuild
// came first) or on the removed row's button (the window had no time to rebuild).
TEST(DictionaryPage, ADoubleClickOnUsunRemovesOneRow) {
    for (const TabSpec& spec : kFiveEach) {
        for (bool rebuilt_first : {true, false}) {
            SCOPED_TRACE(std::string(spec.remove) + (rebuilt_first
                                                         ? ", the second click after the rebuild"
                                                         : ", both clicks before the rebuild"));
            PageFixture f({.page = 2, .inputs = [&](qorv::AppStateInputs& in) {
                               set_entries(in.settings, spec.tab, spec.start);
                           }});
            ASSERT_TRUE(f.ready());
            f.main->setProperty("dictionary_tab", spec.tab);
            f.settle();
            ASSERT_EQ(shown_rows(f, spec.tab), spec.start);
            // The expected list lacks row 2 alone. If the second click counted as well, "d" would
            // be gone too once the list had been rebuilt.
            Entries after = spec.start;
            after.erase(after.begin() + 2);
            auto calls = f.calls();
            // Looked up afresh on each call, because the answer changes: before the rebuild the
            // third row is "c", afterwards it is "d". A pointer kept from before could refer to an
            // item that no longer exists.
            auto third_button = [&] {
                return find_item(f.items(kRowNames[spec.tab]).value(2), "dictionary_remove_button");
            };
            // Tests for fewer rows, not for exactly one fewer, so it is also true when two have
            // gone. The settle that follows the wait gives a second removal time to show up before
            // the rows are compared.
            auto rebuilt = [&] { return shown_rows(f, spec.tab).size() < spec.start.size(); };
            // With a condition the second click is held back until the rows have been rebuilt;
            // with nullptr there is no such wait. The returned point is where the pointer was and
            // is needed for the check below.
            const QPoint at = f.double_click(
                third_button(), rebuilt_first ? std::function<bool()>(rebuilt) : nullptr);
            ASSERT_TRUE(f.wait_until(rebuilt));
            f.settle(50);
            EXPECT_EQ(shown_rows(f, spec.tab), after);
            ASSERT_NE(third_button(), nullptr);
            // Proves that the case was really set up: the button of "d" now lies under the clicked
            // point. Otherwise the test could pass merely because the second click hit nothing.
            EXPECT_TRUE(scene_rect(third_button()).contains(at))
                << "the next row's Usuń is under the pointer";
            // Comparing the whole map shows that the remove signal was counted once and that no
            // other counted signal came with it.
            EXPECT_EQ(calls->counts(), (std::map<std::string, int>{{spec.remove, 1}}));
            EXPECT_EQ(stored(f.saved_settings(), spec.tab), after);
        }
    }
}

// Measured from the page's left edge, so the part of the window beside the page does not enter
// into the expected numbers.
double x_in_page(PageFixture& f, QQuickItem* item) {
    return scene_rect(item).x() - scene_rect(f.page()).x();
}

TEST(DictionaryPage, GeometryAtOrdinaryWidths) {
    const std::string long_text(80, 'w');
    for (int width : {1240, 1600}) {
        SCOPED_TRACE(width);
        PageFixture f(
            {.page = 2, .width = width, .inputs = [&](qorv::AppStateInputs& in) {
                 // The first pair is too long for its columns and has been used 3 times; the
                 // second is short and unused. Together they cover the cut and uncut text and the
                 // filled and blank usage column.
                 in.settings.dictionary.pairs = {{long_text, long_text, 3}, {"kworw", "QORV", 0}};
                 in.settings.dictionary.words = {"Dokploy"};
             }});
        ASSERT_TRUE(f.ready());
        QQuickItem* view = f.item("dictionary_scroll_view");
        // 230 of the window's width lies outside the page. A window of 1240 leaves a page of 1010
        // and, less a margin of 36 on both sides, a column c of 938; one of 1600 gives 1370 and
        // 1298.
        const double page_width = width - 230;
        ASSERT_EQ(f.page()->width(), page_width);
        const double c = page_width - 72;
        EXPECT_EQ(view->property("contentWidth").toDouble(), page_width);

        // Header: the buttons label + 24 wide, 32 high, at the foot of the row.
        QQuickItem* header = f.item("dictionary_header_row");
        EXPECT_EQ(x_in_page(f, header), 36);
        EXPECT_EQ(scene_rect(header).y(), 30);
        EXPECT_EQ(header->width(), c);
        QQuickItem* exported = f.item("dictionary_export_button");
        for (QQuickItem* b : {f.item("dictionary_import_button"), exported}) {
            QQuickItem* label = find_item(b, "text_button_label");
            // Text widths can be fractional, so the label is rounded up before the padding is
            // added: a label of 51.3 makes a button of 52 + 24 = 76.
            EXPECT_EQ(b->width(), std::ceil(label->implicitWidth()) + 24);
            EXPECT_EQ(b->height(), 32);
            // y is relative to the header row. The limit at 0 covers a header lower than the 32
            // high button, where the difference would be negative.
            EXPECT_EQ(b->y(), std::max(0.0, header->height() - 32));
        }
        EXPECT_EQ(scene_rect(exported).right(), scene_rect(header).right());

        // Tabs label + 28 wide, 4 apart, the 1 px divider right under them across C.
        QQuickItem* bar = f.item("dictionary_tab_bar");
        EXPECT_EQ(scene_rect(bar).y(), 30 + header->height() + 14);
        auto tabs = f.items("tab_button");
        ASSERT_EQ(tabs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(tabs[i]->width(),
                      std::ceil(find_item(tabs[i], "tab_button_label")->implicitWidth()) + 28);
            EXPECT_EQ(tabs[i]->height(), 40);
            if (i > 0) EXPECT_EQ(scene_rect(tabs[i]).x(), scene_rect(tabs[i - 1]).right() + 4);
        }
        QQuickItem* divider = find_item(bar, "divider");
        // Compares the whole rectangle at once. The offset of 40 is the height of the tab buttons,
        // so the line touches their lower edge.
        EXPECT_EQ(scene_rect(divider), QRectF(scene_rect(bar).x(), scene_rect(bar).y() + 40, c, 1));

        // The card: x 36, C wide, 14 below the tab bar; the fields share the row equally.
        QQuickItem* card = f.item("dictionary_pairs_tab");
        EXPECT_EQ(x_in_page(f, card), 36);
        EXPECT_EQ(card->width(), c);
        EXPECT_EQ(scene_rect(card).y(), scene_rect(bar).bottom() + 14);
        EXPECT_EQ(card->property("radius").toDouble(), 16);
        QQuickItem* a = f.item("dictionary_field_a");
        QQuickItem* b = f.item("dictionary_field_b");
        QQuickItem* add = f.item("dictionary_add_button");
        QQuickItem* arrow = f.item("dictionary_middle_label");
        // 56 is the page margin of 36 plus the card's padding of 20; the rows further down start
        // at the same x.
        EXPECT_EQ(x_in_page(f, a), 56);
        EXPECT_EQ(a->width(), b->width());
        // The 40 is the card's padding on both sides and the 24 is three gaps of 8 between the
        // four items in the row. With c = 938, an arrow of 20 and a button of 70, the two fields
        // share 784 and get 392 each.
        EXPECT_EQ(a->width(), (c - 40 - arrow->width() - add->width() - 24) / 2);
        EXPECT_EQ(a->height(), 34);
        EXPECT_EQ(arrow->height(), 34);
        EXPECT_EQ(scene_rect(add).right(), scene_rect(card).right() - 20);
        EXPECT_EQ(scene_rect(arrow).y(), scene_rect(a).y());

        // Pair rows C − 40 wide and 49 high; the heard column 240 and cut; usage 80.
        auto rows = f.items("dictionary_pair_row");
        ASSERT_EQ(rows.size(), 2);
        // The input row counts as 40 although the fields in it are 34 high, so the first list row
        // starts 48 below the top of the fields: 40 for the row and 8 for the gap.
        EXPECT_EQ(scene_rect(rows[0]).y(), scene_rect(a).y() + 40 + 8);
        for (QQuickItem* row : rows) {
            EXPECT_EQ(row->width(), c - 40);
            EXPECT_EQ(row->height(), 49);
            EXPECT_EQ(x_in_page(f, row), 56);
            EXPECT_EQ(find_item(row, "dictionary_row_heard")->width(), 240);
            EXPECT_EQ(find_item(row, "dictionary_row_uses")->width(), 80);
            QQuickItem* remove = find_item(row, "dictionary_remove_button");
            EXPECT_EQ(scene_rect(remove).right(), scene_rect(row).right());
            EXPECT_EQ(scene_rect(remove).y(), scene_rect(row).y() + 9);
        }
        // In the first row both columns are cut, even at the wider window, and the short pair is
        // not. That shows the cut depends on the text and is not a fixed state of the column.
        EXPECT_TRUE(find_item(rows[0], "dictionary_row_heard")->property("truncated").toBool());
        EXPECT_TRUE(find_item(rows[0], "dictionary_row_fixed")->property("truncated").toBool());
        EXPECT_FALSE(find_item(rows[1], "dictionary_row_heard")->property("truncated").toBool());
        EXPECT_EQ(text_of(find_item(rows[0], "dictionary_row_uses")), "użyta 3×");
        // The usage text of an unused pair is blank, yet its column keeps the width of 80 checked
        // in the loop above, so the columns line up from row to row.
        EXPECT_EQ(text_of(find_item(rows[1], "dictionary_row_uses")), "");
        EXPECT_EQ(scene_rect(rows[1]).y(), scene_rect(rows[0]).bottom() + 8);
        // The sum from the empty card plus two rows, each with the gap of 8 above it: 2 * 57 =
        // 114. Apart from the help text that makes 202.
        EXPECT_EQ(card->height(),
                  20 + f.item("dictionary_help_text")->height() + 8 + 40 + 2 * (8 + 49) + 20);

        f.main->setProperty("dictionary_tab", 1);
        f.settle();
        QQuickItem* word_row = f.item("dictionary_word_row");
        ASSERT_NE(word_row, nullptr);
        EXPECT_EQ(word_row->width(), c - 40);
        EXPECT_EQ(word_row->height(), 45);
        // This tab has one field and no arrow, so a single gap of 8 is left and the field takes
        // the rest. With c = 938 and a button of 70 that is 820.
        EXPECT_EQ(f.item("dictionary_field_a")->width(),
                  c - 40 - f.item("dictionary_add_button")->width() - 8);

        f.main->setProperty("dictionary_tab", 2);
        f.settle();
        // The fixture did not touch the reader list, so these are the default pronunciations.
        // Their rows are as high as pair rows but have a "czytaj:" label in the middle and no
        // usage column.
        for (QQuickItem* row : f.items("dictionary_pronunciation_row")) {
            EXPECT_EQ(row->width(), c - 40);
            EXPECT_EQ(row->height(), 49);
            EXPECT_EQ(find_item(row, "dictionary_row_heard")->width(), 240);
            EXPECT_EQ(find_item(row, "dictionary_row_uses"), nullptr);
            EXPECT_EQ(text_of(find_item(row, "dictionary_row_middle")), "czytaj:");
        }
        EXPECT_FALSE(f.item("dictionary_horizontal_bar")->isVisible());
    }
}

int line_count(QQuickItem* text) { return text->property("lineCount").toInt(); }

TEST(DictionaryPage, NarrowWindows) {
    // The window's least width: the header wraps, its buttons stay at its foot, the words help
    // wraps, the pronunciations help stays one line.
    PageFixture f({.page = 2, .width = 980});
    ASSERT_TRUE(f.ready());
    QQuickItem* header = f.item("dictionary_header_row");
    EXPECT_GE(line_count(f.item("page_header_note")), 2);
    // Makes the next check meaningful: in a header of just 32 the buttons would fill the height,
    // and sitting at its top or at its foot would look the same.
    EXPECT_GT(header->height(), 32);
    for (const char* b : {"dictionary_import_button", "dictionary_export_button"})
        EXPECT_EQ(scene_rect(f.item(b)).bottom(), scene_rect(header).bottom()) << b;
    f.main->setProperty("dictionary_tab", 1);
    f.settle();
    EXPECT_GE(line_count(f.item("dictionary_help_text")), 2);
    f.main->setProperty("dictionary_tab", 2);
    f.settle();
    EXPECT_EQ(line_count(f.item("dictionary_help_text")), 1);

    // A page narrower than its column: the pairs help wraps, the pronunciations help keeps its
    // line and the content grows past the view, with the horizontal bar.
    PageFixture narrow({.page = 2, .width = 700});
    ASSERT_TRUE(narrow.ready());
    QQuickItem* help = narrow.item("dictionary_help_text");
    EXPECT_GE(line_count(help), 2);
    narrow.main->setProperty("dictionary_tab", 2);
    narrow.settle();
    // Has to be looked up again, since the help text found before belonged to the pairs tab, whose
    // content goes away on the switch.
    help = narrow.item("dictionary_help_text");
    EXPECT_EQ(line_count(help), 1);
    EXPECT_GE(help->width(), help->implicitWidth());
    QQuickItem* view = narrow.item("dictionary_scroll_view");
    const double content = view->property("contentWidth").toDouble();
    // The help text sets the width here: its rounded-up natural width, plus 40 for the card's
    // padding, plus 72 for the page margins.
    EXPECT_EQ(content, std::ceil(help->implicitWidth()) + 40 + 72);
    EXPECT_GT(content, view->width());
    EXPECT_TRUE(narrow.item("dictionary_horizontal_bar")->isVisible());
    EXPECT_EQ(narrow.item("dictionary_pronunciations_tab")->width(), content - 72);
}

TEST(DictionaryPage, LongWordWidensTheRowInsteadOfBeingCut) {
    const std::string word = "Zażółćgęśląjaźń" + std::string(70, 'W');
    PageFixture f({.page = 2, .width = 980, .inputs = [&](qorv::AppStateInputs& in) {
                       in.settings.dictionary.words = {word, "krótkie"};
                   }});
    ASSERT_TRUE(f.ready());
    f.main->setProperty("dictionary_tab", 1);
    f.settle();
    auto rows = f.items("dictionary_word_row");
    ASSERT_EQ(rows.size(), 2);
    QQuickItem* text = find_item(rows[0], "dictionary_row_word");
    QQuickItem* remove = find_item(rows[0], "dictionary_remove_button");
    // The item gets its full natural width, so nothing is cut. In the pair rows, by contrast, the
    // heard column is fixed at 240 and cuts its text.
    EXPECT_EQ(text->width(), std::ceil(text->implicitWidth()));
    EXPECT_EQ(scene_rect(remove).x(), scene_rect(text).right() + 8);
    EXPECT_EQ(scene_rect(remove).right(), scene_rect(rows[0]).right());
    // The short word's row grows along with the long one, which keeps the remove buttons in one
    // column at the right.
    EXPECT_EQ(rows[1]->width(), rows[0]->width());
    QQuickItem* view = f.item("dictionary_scroll_view");
    EXPECT_EQ(view->property("contentWidth").toDouble(), rows[0]->width() + 40 + 72);
    EXPECT_GT(view->property("contentWidth").toDouble(), view->width());
    EXPECT_TRUE(f.item("dictionary_horizontal_bar")->isVisible());
}

TEST(DictionaryPage, ImportAndExportThroughTheButtons) {
    PageFixture f({.page = 2});
    ASSERT_TRUE(f.ready());
    const auto defaults = qorv::default_settings();
    auto message = [&] { return f.text("dictionary_message"); };
    // Remembered while no message is shown; further down it is the base for checking how far the
    // message pushes the tab bar.
    const double bar_y = scene_rect(f.item("dictionary_tab_bar")).y();
    EXPECT_EQ(f.item("dictionary_status_text"), nullptr);

    // A cancelled dialog changes nothing.
    f.click(f.item("dictionary_import_button"));
    EXPECT_EQ(f.dictionary_dialogs, std::vector<bool>{false});
    EXPECT_EQ(message(), "");
    EXPECT_EQ(f.item("dictionary_status_text"), nullptr);

    // Export: the file, and the message between the header and the tabs.
    f.dictionary_file = f.dir / "slownik.json";
    f.click(f.item("dictionary_export_button"));
    EXPECT_EQ(f.dictionary_dialogs, (std::vector<bool>{false, true}));
    // Waits for the message before the file is read back, so the file is not looked for until the
    // export has reported its result.
    ASSERT_TRUE(f.wait_until([&] { return !message().empty(); }));
    EXPECT_EQ(message(), "Zapisano: 13 poprawek, 168 słów, 61 wymów.");
    // The file holds the three lists the page shows.
    auto written = qorv::read_dictionary_file(f.dir / "slownik.json");
    ASSERT_TRUE(written.value);
    EXPECT_EQ(written.value->pairs, defaults.dictionary.pairs);
    EXPECT_EQ(written.value->words, defaults.dictionary.words);
    EXPECT_EQ(written.value->pronunciation, defaults.reader.dictionary);
    QQuickItem* status = f.item("dictionary_status_text");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(text_of(status), message());
    EXPECT_EQ(scene_rect(status).y(), scene_rect(f.item("dictionary_header_row")).bottom() + 14);
    EXPECT_EQ(x_in_page(f, status), 36);
    // The message takes its own height plus a gap of 14, and the tab bar moves down by exactly
    // that much.
    EXPECT_EQ(scene_rect(f.item("dictionary_tab_bar")).y(), bar_y + status->height() + 14);

    // A cancel keeps the message.
    f.dictionary_file.reset();
    f.click(f.item("dictionary_export_button"));
    // The third entry proves that the dialog opened and was cancelled; an unchanged message alone
    // could also mean that the click did nothing.
    EXPECT_EQ(f.dictionary_dialogs, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(message(), "Zapisano: 13 poprawek, 168 słów, 61 wymów.");

    // Import of a file holding what is there already and one new entry per list.
    qorv::DictionaryFile in;
    in.pairs = {{"KWORW", "x"}, {"nowy zwrot", "Nowy Zwrot", 9}};
    // The placeholder "KWORW" is overwritten by the first default pair's heard text, put in upper
    // case on the next line. The import must treat it as already there despite the case and ignore
    // its "x", whereas adding such a pair by hand replaces the stored one.
    in.pairs.front().heard = defaults.dictionary.pairs.front().heard;
    // toupper is undefined for negative values other than EOF, and bytes of letters outside ASCII
    // can be negative in a plain char, hence the cast.
    for (char& ch : in.pairs.front().heard) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    in.words = {defaults.dictionary.words.front(), "Vedarev2"};
    in.pronunciation = {defaults.reader.dictionary.front(), {"Kubernetes", "Kubernetis"}};
    testutil::write_file(f.dir / "import.json", qorv::serialize_dictionary_file(in));
    f.dictionary_file = f.dir / "import.json";
    f.click(f.item("dictionary_import_button"));
    // The export message is still showing, so waiting for a non-empty text would end at once.
    // Waiting for the new prefix makes sure the import has reported.
    ASSERT_TRUE(f.wait_until([&] { return message().rfind("Dodano: ", 0) == 0; }));
    EXPECT_EQ(message(),
              "Dodano: 1 poprawek, 1 słów, 1 wymów. To, co już było, zostało bez zmian.");
    // The new totals are the defaults plus one each: 13 + 1, 168 + 1 and 61 + 1. They may reach
    // the labels later than the message, so they are waited for separately.
    EXPECT_TRUE(f.wait_until([&] {
        return tab_labels(f) ==
               std::vector<std::string>{"Poprawki · 14", "Moje słowa · 169", "Wymowa Vedarev · 62"};
    }));
    // Imported entries are put at the end of the list, while entries added with the button go to
    // the front.
    EXPECT_EQ(shown_rows(f, 0).back(), "nowy zwrot→Nowy Zwrot");
    EXPECT_EQ(stored(f.saved_settings(), 1).back(), "Vedarev2");

    // A malformed file: the failure, and the lists as they were.
    testutil::write_file(f.dir / "broken.json", "{\"pairs\": [");
    f.dictionary_file = f.dir / "broken.json";
    f.click(f.item("dictionary_import_button"));
    ASSERT_TRUE(f.wait_until([&] { return message().rfind("Nie udało się: ", 0) == 0; }));
    // Something must follow the prefix, so that the user is given a reason; the wording is left
    // open here.
    EXPECT_GT(message().size(), std::string("Nie udało się: ").size());
    EXPECT_EQ(tab_labels(f)[0], "Poprawki · 14");
    EXPECT_EQ(text_of(f.item("dictionary_status_text")), message());

    // The message outlives the page.
    const std::string last = message();
    // Leaving destroys the page item, so the text can only be shown again if it is kept outside
    // the page, in the window's dictionary_message.
    f.set_page(1);
    f.set_page(2);
    EXPECT_EQ(text_of(f.item("dictionary_status_text")), last);
}

TEST(DictionaryPage, LongMessageWrapsWithinTheColumn) {
    PageFixture f({.page = 2, .width = 980});
    ASSERT_TRUE(f.ready());
    // Eight repeats force wrapping by width, and the line break adds a line of its own, which
    // together give the three lines or more expected below.
    f.main->setProperty("dictionary_message", QString("Nie udało się: ") +
                                                  QString("bardzo długi opis błędu ").repeated(8) +
                                                  "\ndruga linia");
    f.settle();
    QQuickItem* status = f.item("dictionary_status_text");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->width(), 980 - 230 - 72);
    EXPECT_GE(line_count(status), 3);
    // Equal to the natural height, so all the wrapped lines are given room and none is clipped.
    EXPECT_EQ(status->height(), status->implicitHeight());
    f.main->setProperty("dictionary_message", " ");
    f.settle();
    EXPECT_NE(f.item("dictionary_status_text"), nullptr) << "a single space is a message";
}

TEST(DictionaryPage, WordsShowAsPlainText) {
    PageFixture f({.page = 2, .inputs = [](qorv::AppStateInputs& in) {
                       // The second entry is the same letter without tags. If the markup were
                       // interpreted, both rows would draw a single "x" of about the same width.
                       in.settings.dictionary.words = {"<b>x</b>", "x"};
                   }});
    ASSERT_TRUE(f.ready());
    f.main->setProperty("dictionary_tab", 1);
    f.settle();
    auto rows = f.items("dictionary_word_row");
    ASSERT_EQ(rows.size(), 2);
    QQuickItem* markup = find_item(rows[0], "dictionary_row_word");
    QQuickItem* plain = find_item(rows[1], "dictionary_row_word");
    EXPECT_EQ(text_of(markup), "<b>x</b>");
    // 0 is Text.PlainText; the default, Text.AutoText, would take the tags for markup.
    EXPECT_EQ(markup->property("textFormat").toInt(), 0);
    // The tags are drawn as characters: far wider than the one letter.
    EXPECT_GT(markup->implicitWidth(), 4 * plain->implicitWidth());
}

// What a screen reader reads of the page, over AT-SPI from another process: every text shown,
// the two inputs of the pairs tab named by their hints, and nothing that claims to be a control.
TEST(DictionaryPage, AScreenReaderReadsTheTextsAndTheInputs) {
    // When this is true the test body ends here, before a window or a reader is opened.
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = 2, .inputs = [](qorv::AppStateInputs& in) {
                       // A single pair with no uses keeps the expected rows short and gives the
                       // blank usage text that must not turn up as a label.
                       in.settings.dictionary.pairs = {{"kworw", "QORV", 0}};
                   }});
    ASSERT_TRUE(f.ready());
    f.main->setProperty("dictionary_message", "Zapisano: 1 poprawek, 168 słów, 61 wymów.");
    f.settle();
    auto reader = f.screen_reader();
    // The hint of the first field is listed twice: as a label, for the text drawn in the field,
    // and as a text role, for the input that takes its name from the hint.
    const std::vector<atspi::Row> rows = {{"label", "Słownik"},
                                          {"label", "Importuj"},
                                          {"label", "Eksportuj"},
                                          {"label", "Poprawki · 1"},
                                          {"label", "Moje słowa · 168"},
                                          {"label", "Wymowa Vedarev · 61"},
                                          {"label", "Zapisano: 1 poprawek, 168 słów, 61 wymów."},
                                          {"label", "→"},
                                          {"label", "Dodaj"},
                                          {"label", "kworw"},
                                          {"label", "QORV"},
                                          {"label", "Usuń"},
                                          {"label", "model pisze, np. kworw agency"},
                                          {"text", "model pisze, np. kworw agency"},
                                          {"text", "ma być, np. QORV Agency"}};
    const atspi::Tree tree = reader->wait_for(rows);
    // Checked again after the wait, so that a timeout reports which of the expected rows were not
    // found.
    EXPECT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
    // The blank usage text says nothing: a screen reader does not meet it.
    for (const atspi::Node& n : tree) EXPECT_FALSE(n.role == "label" && n.name.empty()) << n;
    EXPECT_THAT(atspi::missing(tree, f.shown_texts()), testing::IsEmpty());
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
    // The pairs tab has two fields, so a third text role would mean that some plain text claims to
    // be an input.
    EXPECT_EQ(atspi::all(tree, "text").size(), 2u);
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());
    for (const atspi::Node& input : atspi::all(tree, "text")) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(input.editable_text);
        EXPECT_TRUE(input.has("editable") && input.has("enabled")) << input;
        EXPECT_FALSE(input.has("multi-line")) << input;
        EXPECT_FALSE(input.has("read-only"));
        // The hint must serve as the input's name and not as its content, otherwise a reader would
        // announce an empty field as filled.
        EXPECT_EQ(input.text, "");
    }
}

// Each tab's inputs, filled from outside as a screen reader's user does, then "Dodaj" clicked:
// the entry lands in settings.json as if typed. The field keeps its name once it holds text.
TEST(DictionaryPage, AScreenReaderFillsTheFieldsAndAdds) {
    if (atspi::ran_in_private_desktop()) return;
    struct Case {
        int tab;
        std::vector<std::pair<std::string, std::string>> fields;  // the input's name, its text
        std::string entry;
    };
    // The fields are found by their hints, so a changed placeholder on the page has to be changed
    // here as well, and in TypedTextGoesWithItsTab for the pairs.
    const Case cases[] = {
        {0,
         {{"model pisze, np. kworw agency", "kubernetis"},
          {"ma być, np. QORV Agency", "Kubernetes"}},
         "kubernetis→Kubernetes"},
        {1, {{"np. Dokploy", "Traefik"}}, "Traefik"},
        {2, {{"słowo, np. Dokploy", "nginx"}, {"np. Dokploj", "endżinks"}}, "nginx→endżinks"},
    };
    // One window and one reader serve all three cases, so settings.json keeps the entries of the
    // earlier cases. The final check therefore searches for the new entry and does not compare the
    // whole list.
    PageFixture f({.page = 2});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        f.main->setProperty("dictionary_tab", c.tab);
        f.settle();
        std::vector<atspi::Row> inputs;
        for (const auto& [name, text] : c.fields) inputs.push_back({"text", name});
        // The reader looks in from another process and may lag behind the tab switch, so the
        // inputs of the new tab are waited for before they are used.
        atspi::Tree tree = reader->wait_for(inputs);
        for (const auto& [name, text] : c.fields) {
            const atspi::Node* input = atspi::find(tree, "text", name);
            ASSERT_NE(input, nullptr) << name;
            EXPECT_TRUE(reader->set_text(*input, text));
        }
        // Waits until all fields of the tab report their text. The tree it gives replaces the one
        // from before the typing, and the button is then looked up in this newer one.
        tree = reader->wait_until([&](const atspi::Tree& t) {
            for (const auto& [name, text] : c.fields) {
                const atspi::Node* input = atspi::find(t, "text", name);
                if (!input || input->text != text) return false;
            }
            return true;
        });
        // Repeats the condition field by field, because a timed-out wait alone would not tell
        // whether an input had lost its name or holds the wrong text.
        for (const auto& [name, text] : c.fields) {
            const atspi::Node* input = atspi::find(tree, "text", name);
            ASSERT_NE(input, nullptr) << name << " is gone once it holds text";
            EXPECT_EQ(input->text, text);
        }
        const atspi::Node* add = atspi::find(tree, "label", "Dodaj");
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(reader->click(*add));
        EXPECT_TRUE(f.wait_until([&] {
            // The file does not exist until the first entry is saved, so it is checked for before
            // it is read. In the later cases it is already there, and the search for the entry
            // does the waiting.
            if (!f.has_file("settings.json")) return false;
            const Entries now = stored(f.saved_settings(), c.tab);
            return std::find(now.begin(), now.end(), c.entry) != now.end();
        })) << "the entry never reached settings.json";
    }
}

// A click into a field moves the focus there and the screen reader is told so; what is then
// typed reaches it as inserted text, and the field reads it.
TEST(DictionaryPage, AScreenReaderFollowsTheFocusAndTheTypingIntoAField) {
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f({.page = 2});
    ASSERT_TRUE(f.ready());
    // The words tab has a single input, which is looked up below by its hint, "np. Dokploy".
    f.main->setProperty("dictionary_tab", 1);
    f.settle();
    auto reader = f.screen_reader();
    atspi::expect_focus_and_typing_heard(*reader, {"text", "np. Dokploy"}, "Traefik");
}

}  // namespace
