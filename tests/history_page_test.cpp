// needs: qml ui
// The history page in the real main window with the real handlers: the search and filter links,
// the subtitle and empty text, which parts each kind of entry shows, the correction editor and
// the banner down to history.json and settings.json, open editors across rebuilds, the copy
// confirmation, the recording player on the test sound device, geometry and plain text.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "base/data_dir.h"
#include "audio/test_output.h"
#include "bridge/list_models.h"
#include "dictation/dictation.h"
#include "audio/wav.h"
#include "actions/page_actions.h"
#include "fetch_probe.h"
#include "log_capture.h"
#include "page_fixture.h"

namespace {

using qmltest::find_item;
using qorv::Entry;

// Seconds since the epoch, the unit of Entry::at. Tests read it once and derive their entries'
// times from that value, so the distances between entries are exact.
std::uint64_t now_secs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

// What main_window held at each history_filter call, besides the call's own arguments.
class FilterCalls : public QObject {
    Q_OBJECT
  public:
    struct Call {
        std::string search;
        int mode;
        std::string window_search;  // history_search at the moment of the call
        bool operator==(const Call&) const = default;
    };
    // In the order the calls came. A test may clear it between phases and then count from zero.
    std::vector<Call> calls;
    // The signal is named by a string because it is looked up on the window at run time. The
    // connection is checked here: with a misspelt name the list would stay empty and the tests
    // would fail far from the cause.
    explicit FilterCalls(QQuickWindow* main) : main_(main) {
        EXPECT_TRUE(
            connect(main, SIGNAL(history_filter(QString, int)), this, SLOT(record(QString, int))));
    }
  public slots:
    // The window's property is read inside the slot, while the signal is being sent. That is how a
    // test sees that history_search already holds the new text when the handlers run, not just
    // some time later.
    void record(const QString& search, int mode) {
        calls.push_back({search.toStdString(), mode,
                         main_->property("history_search").toString().toStdString()});
    }

  private:
    // Borrowed from the page fixture. The tests declare the fixture first, so the recorder is gone
    // before the window is.
    QQuickWindow* main_;
};

// The page's rows now in existence, by their index.
std::map<int, QQuickItem*> rows(pagetest::PageFixture& f) {
    // The list makes items just for the rows in and near its view, so an entry scrolled far away
    // is missing here. The map sorts by index, and callers that take the first match as the
    // topmost row rely on that.
    std::map<int, QQuickItem*> out;
    for (QQuickItem* r : f.items("history_row"))
        if (r->isVisible()) out[r->property("index").toInt()] = r;
    return out;
}
// Looks the row up anew on each call, because a rebuild or a scroll can replace or drop the item.
// The result is null for an index without an item now, -1 included.
QQuickItem* row(pagetest::PageFixture& f, int index) {
    auto all = rows(f);
    auto it = all.find(index);
    return it == all.end() ? nullptr : it->second;
}
// Null means either that the row has no item or that the row lacks this part. A test that expects
// a part to be absent should also find something else in the same row.
QQuickItem* part(pagetest::PageFixture& f, int index, const char* name) {
    QQuickItem* r = row(f, index);
    return r ? find_item(r, name) : nullptr;
}
// A missing item gives a marker text instead of a crash, so the failed comparison shows what was
// absent.
std::string text_of(QQuickItem* item) {
    return item ? item->property("text").toString().toStdString() : "<none>";
}

// The names of the visible children of a row or column layout in their order on screen; a
// Loader stands for its item.
std::vector<std::string> laid_out(QQuickItem* container, bool horizontal) {
    // Position first, name second: sorting the pairs gives the order on screen, whatever order the
    // children were created in.
    std::vector<std::pair<double, std::string>> found;
    for (QQuickItem* child : container->childItems()) {
        if (!child->isVisible()) continue;
        QQuickItem* shown = child;
        // A child without an "item" property, or a Loader that holds nothing, gives a null pointer
        // here and stands under its own name.
        if (QObject* loaded = child->property("item").value<QObject*>())
            shown = qobject_cast<QQuickItem*>(loaded);
        if (!shown) continue;
        // The position comes from the child and the name from what it shows: an item inside a
        // Loader has coordinates relative to that Loader, which would say nothing about the order
        // in the layout.
        found.push_back({horizontal ? child->x() : child->y(), shown->objectName().toStdString()});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [pos, name] : found) names.push_back(name);
    return names;
}

// Selects everything in the focused editor and types `text` over it.
void retype(pagetest::PageFixture& f, QQuickItem* editor, const QString& text) {
    // A failed ASSERT leaves this helper alone; the test that called it runs on.
    ASSERT_NE(editor, nullptr);
    // The click gives the inner input the keyboard. Without it the select-all and the typing would
    // go to whatever item has the focus.
    f.click(find_item(editor, "text_editor_input"));
    f.key(Qt::Key_A, Qt::ControlModifier);
    f.type(text);
}

void write_recording(const std::filesystem::path& data_dir, const std::string& name,
                     float seconds) {
    // The folder is made here because this runs while the fixture's inputs are still being filled
    // in.
    std::filesystem::create_directories(qorv::recordings_dir(data_dir));
    // 16000 samples for each second: 0.2 s gives 3200 samples, 0.3 s gives 4800.
    std::vector<float> tone(std::size_t(16000 * seconds));
    // A square wave with a period of 40 samples, 20 up and 20 down, which is 400 Hz at that rate.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = i % 40 < 20 ? 0.2f : -0.2f;
    // The result is true when there was an error, the other way round from the Status results,
    // hence ASSERT_FALSE.
    ASSERT_FALSE(qorv::write_wav(qorv::recordings_dir(data_dir) / name, tone));
}

// The history page with two entries of today: "ala" and, older, "bob".
pagetest::PageSetup ala_and_bob() {
    // The time is captured by value below: the lambda is called after this function has returned,
    // when a reference to the local would be dangling.
    const auto now = now_secs();
    return {.page = 1, .inputs = [now](qorv::AppStateInputs& in) {
                in.history = {{.at = now, .raw = "ala", .text = "ala"},
                              {.at = now - 5, .raw = "bob", .text = "bob"}};
            }};
}

TEST(HistoryPage, SearchAndModeFilterCallTheFilterOncePerChange) {
    pagetest::PageFixture f(ala_and_bob());
    ASSERT_TRUE(f.ready());
    // Connected once the page is ready, so calls made during set-up would not be counted.
    FilterCalls log(f.main);
    using Call = FilterCalls::Call;

    // Each keystroke is one change and gives one call, with the window's own property already at
    // the new text. Deleting the last letter is a change too and calls with the empty text.
    f.click(f.item("history_search_field"));
    f.type("a");
    f.type("b");
    EXPECT_EQ(log.calls, (std::vector<Call>{{"a", 0, "a"}, {"ab", 0, "ab"}}));
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Backspace);
    EXPECT_EQ(log.calls,
              (std::vector<Call>{{"a", 0, "a"}, {"ab", 0, "ab"}, {"a", 0, "a"}, {"", 0, ""}}));
    log.calls.clear();

    // Picking an option, and picking it again, call with the new index each time.
    for (int pick = 0; pick < 2; ++pick) {
        // Opened anew in each round, since picking an option closes the list. The second round
        // picks the option that is already current and must still call.
        f.click(f.item("history_mode_dropdown"));
        QQuickItem* option = nullptr;
        // Rows are taken by index, and hidden ones are skipped so that the click lands on the list
        // that is open.
        for (QQuickItem* r : f.items("dropdown_option_row"))
            if (r->isVisible() && r->property("index").toInt() == 2) option = r;
        ASSERT_NE(option, nullptr);
        f.click(option);
    }
    EXPECT_EQ(log.calls, (std::vector<Call>{{"", 2, ""}, {"", 2, ""}}));
    EXPECT_EQ(f.main->property("history_mode_filter").toInt(), 2);
    // Kept for later: after the page is made again, the drop-down must show this same text.
    const std::string option_two =
        f.main->property("history_mode_options").toStringList()[2].toStdString();
    // The window's property alone would not show that the handler ran; this is the filter the
    // state holds for its rebuilds.
    EXPECT_EQ(f.state->history_filter.snapshot().mode, 2);

    f.click(f.item("history_search_field"));
    f.type("o");
    // A change of the text carries the mode picked before, so the two filters work together.
    EXPECT_EQ(log.calls.back(), (Call{"o", 2, "o"}));

    // A page made again shows what the window holds.
    f.set_page(0);
    // The page was left in between, so its field and drop-down are new items and have to take
    // their values from the window.
    f.set_page(1);
    EXPECT_EQ(text_of(f.item("history_search_field")), "o");
    EXPECT_EQ(f.item("history_mode_dropdown")->property("current_index").toInt(), 2);
    EXPECT_EQ(text_of(find_item(f.item("history_mode_dropdown"), "dropdown_label")), option_two);
    // Since the list was cleared there were two picks and one typed letter. A field that reported
    // its first value as a change would make it four or more.
    EXPECT_EQ(log.calls.size(), 3u) << "creating the page calls nothing";
}

TEST(HistoryPage, SubtitleAndEmptyText) {
    // No inputs are given, so the history is empty until the test adds an entry itself.
    pagetest::PageFixture f({.page = 1});
    ASSERT_TRUE(f.ready());
    // The wording is the same for each total in the table, 1 and 3 included.
    const std::string tail =
        " dyktowań · nagrania 30 ostatnich zostają do odsłuchu i testów modeli";
    struct Row {
        const char* search;
        int mode;
        int total;
        std::string subtitle;
    };
    // A search of one space counts as a search, and a mode other than 0 counts as a filter, -1 as
    // well as 2. With either one, the total is not shown.
    for (const Row& r :
         {Row{"", 0, 0, "0" + tail}, Row{"", 0, 1, "1" + tail}, Row{"", 0, 3, "3" + tail},
          Row{"", 0, 22, "22" + tail}, Row{" ", 0, 5, "Wyniki wyszukiwania"},
          Row{"kot", 0, 5, "Wyniki wyszukiwania"}, Row{"", 2, 5, "Wyniki wyszukiwania"},
          Row{"", -1, 5, "Wyniki wyszukiwania"}}) {
        SCOPED_TRACE(std::string("'") + r.search + "' " + std::to_string(r.mode));
        // The properties are set by hand, with no filter call and no rebuild, so this checks how
        // the page derives the subtitle from them.
        f.main->setProperty("history_search", r.search);
        f.main->setProperty("history_mode_filter", r.mode);
        f.main->setProperty("history_total", r.total);
        f.settle();
        EXPECT_EQ(text_of(f.item("history_subtitle")), r.subtitle);
    }

    // The empty text by the real rebuild: an empty history, then a search that finds nothing,
    // then one that finds the entry, whose row takes the text's place.
    f.main->setProperty("history_search", "");
    f.main->setProperty("history_mode_filter", 0);
    // The real rebuild runs here and replaces the totals set by hand above.
    f.refresh();
    EXPECT_EQ(text_of(f.item("history_empty_text")),
              "Pusto. Pierwsze dyktowanie pojawi się tutaj.");
    // Put into the state alone; the page learns of it through the rebuild that the filter call
    // below sets off.
    f.state->history.lock()->push_back({.at = now_secs(), .raw = "kot", .text = "Kot"});
    QMetaObject::invokeMethod(f.main, "history_filter", Q_ARG(QString, "pies"), Q_ARG(int, 0));
    // The total counts the whole history, not the matches: it becomes 1 although "pies" finds
    // nothing. That makes it the sign that the rebuild has been through.
    EXPECT_TRUE(f.wait_until([&] { return f.main->property("history_total").toInt() == 1; }));
    EXPECT_EQ(text_of(f.item("history_empty_text")), "Nic nie pasuje do wyszukiwania.");
    EXPECT_TRUE(rows(f).empty());
    // Upper case finds the entry "Kot", so the search does not depend on case.
    QMetaObject::invokeMethod(f.main, "history_filter", Q_ARG(QString, "KOT"), Q_ARG(int, 0));
    EXPECT_TRUE(f.wait_until([&] { return f.item("history_empty_text") == nullptr; }));
    EXPECT_EQ(text_of(part(f, 0, "history_editor_part7")), "Kot");
}

TEST(HistoryPage, EachKindOfEntryShowsItsParts) {
    const auto now = now_secs();
    pagetest::PageFixture f(
        {.page = 1, .width = 1600, .inputs = [&](qorv::AppStateInputs& in) {
             write_recording(in.base_dir, "ai.wav", 0.2f);
             // Newest first, 10 s apart, so an entry's place here is its row index in the table
             // below.
             in.history = {
                 {.at = now, .raw = "ala ma kota", .text = "ala ma kota", .mode = "Surowy"},
                 {.at = now - 10,
                  .raw = "wrzucam to na dok ploja",
                  .text = "wrzucam to na Dokploy",
                  .fixes = 2},
                 {.at = now - 20,
                  .raw = "x y",
                  .text = "X Y.",
                  .wav = "ai.wav",
                  .mode = "Mail do klienta",
                  .ai = "Gemini"},
                 {.at = now - 30,
                  .raw = "raz dwa",
                  .text = "Raz, dwa.",
                  .fixes = 3,
                  .mode = "Lekki szlif",
                  .ai = "Claude"},
             };
         }});
    ASSERT_TRUE(f.ready());
    using Names = std::vector<std::string>;
    // The four parts that each header in the table has, left to right. The rows below add the
    // badges and buttons of their kind of entry.
    const Names raw_header = {"history_card_meta", "history_mode_badge", "history_card_spacer",
                              "history_copy_button"};
    struct Row {
        const char* name;
        int index;
        bool open;  // "Popraw" clicked first
        Names header;
        Names column;
    };
    // Positions count the names already put in. {2, part1} and then {5, part5} on the four names:
    // the first makes them five, so 5 is the end and part5 comes after the copy button.
    auto with = [](Names base, std::initializer_list<std::pair<std::size_t, const char*>> adds) {
        for (auto [at, name] : adds) base.insert(base.begin() + long(at), name);
        return base;
    };
    // An open editor takes "Popraw" out of the header and replaces the text and the notes below
    // it. Entries with an AI have the raw/final toggle where others have "Popraw", and with fixes
    // they show plain text, not a diff.
    const Row table[] = {
        {"raw",
         0,
         false,
         with(raw_header, {{4, "history_editor_part5"}}),
         {"history_card_header", "history_editor_part7"}},
        {"raw, editing",
         0,
         true,
         raw_header,
         {"history_card_header", "history_editor_part9", "history_editor_part10"}},
        {"fixes with a diff",
         1,
         false,
         with(raw_header, {{2, "history_editor_part1"}, {5, "history_editor_part5"}}),
         {"history_card_header", "history_editor_part8", "history_editor_part12"}},
        {"fixes, editing",
         1,
         true,
         with(raw_header, {{2, "history_editor_part1"}}),
         {"history_card_header", "history_editor_part9", "history_editor_part10"}},
        {"AI with a recording",
         2,
         false,
         with(raw_header, {{3, "history_editor_part3"}, {5, "history_editor_part6"}}),
         {"history_card_header", "history_editor_part7", "history_editor_part11"}},
        {"AI with fixes",
         3,
         false,
         with(raw_header, {{2, "history_editor_part1"}, {5, "history_editor_part6"}}),
         {"history_card_header", "history_editor_part7", "history_editor_part11"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        // The row's parts are read after this click, so the card is already in its editing form
        // when it is compared.
        if (r.open) f.click(part(f, r.index, "history_editor_part5"));
        QQuickItem* card = part(f, r.index, "history_entry_card");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(laid_out(find_item(card, "history_card_header"), true), r.header);
        EXPECT_EQ(laid_out(find_item(card, "history_card_column"), false), r.column);
        if (r.open) {
            // The editor starts from the row's final text, not from the raw one.
            EXPECT_EQ(text_of(part(f, r.index, "history_editor_part9")),
                      f.texts("history_rows", "text")[std::size_t(r.index)]);
            EXPECT_EQ(part(f, r.index, "history_editor_part9")->height(), 110);
            // The rows of the table share one page. The editor is closed here so that later checks
            // find the card in its usual form.
            f.click(part(f, r.index, "history_editor_cancel"));
        }
    }

    // Texts of the parts.
    EXPECT_EQ(text_of(part(f, 0, "history_editor_part7")), "ala ma kota");
    EXPECT_EQ(text_of(part(f, 1, "history_editor_part1")), "2 poprawki ze słownika");
    // Just the heard words that differ are named: "wrzucam to na" stands in both texts, so "dok"
    // and "ploja" are left.
    EXPECT_EQ(text_of(part(f, 1, "history_editor_part12")), "Model usłyszał: dok, ploja");
    EXPECT_EQ(text_of(part(f, 2, "history_mode_badge")), "Mail do klienta · Gemini");
    // The mode badge has tone 2 for the entry with an AI and tone 0 for the raw one.
    EXPECT_EQ(part(f, 2, "history_mode_badge")->property("tone").toInt(), 2);
    EXPECT_EQ(part(f, 0, "history_mode_badge")->property("tone").toInt(), 0);
    EXPECT_EQ(text_of(part(f, 2, "history_editor_part11")), "Powiedziałeś: „x y”");
    EXPECT_EQ(text_of(part(f, 3, "history_editor_part11")), "Powiedziałeś: „raz dwa”");
    EXPECT_EQ(text_of(part(f, 3, "history_editor_part1")), "3 poprawki ze słownika");

    // The raw/final toggle of an AI entry; part 11 quotes the raw text in both states.
    for (auto [label, shown] :
         {std::pair{"Pokaż wynik", "x y"}, std::pair{"Pokaż surowy", "X Y."}}) {
        // The label names what the next click shows: once the raw "x y" is on screen it offers the
        // result, and the second click brings back the state the card began in.
        f.click(part(f, 2, "history_editor_part6"));
        EXPECT_EQ(text_of(part(f, 2, "history_editor_part6")), label);
        EXPECT_EQ(text_of(part(f, 2, "history_editor_part7")), shown);
        EXPECT_EQ(text_of(part(f, 2, "history_editor_part11")), "Powiedziałeś: „x y”");
    }

    // The player is its label + 44 with the play icon; the copy button label + 24, and + 44
    // with the check icon after a click.
    QQuickItem* player = part(f, 2, "history_editor_part3");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(text_of(player), "Odsłuchaj");
    EXPECT_EQ(player->property("icon").toString(), "play");
    EXPECT_NE(find_item(player, "history_editor_part2"), nullptr);
    // The width is checked against the label's own measured width, so the test does not depend on
    // the font.
    EXPECT_EQ(player->width(), player->property("label_width").toInt() + 44);
    QQuickItem* copy = part(f, 0, "history_copy_button");
    EXPECT_EQ(text_of(copy), "Kopiuj");
    // The check icon is absent before the click, which gives the check after the click its
    // meaning.
    EXPECT_EQ(find_item(copy, "history_editor_part4"), nullptr);
    EXPECT_EQ(copy->width(), copy->property("label_width").toInt() + 24);
    f.click(copy);
    EXPECT_EQ(text_of(copy), "Skopiowano");
    EXPECT_NE(find_item(copy, "history_editor_part4"), nullptr);
    // The icon adds 20 px to the width: 44 instead of 24 around the label.
    EXPECT_EQ(copy->width(), copy->property("label_width").toInt() + 44);
    // The header's badges sit in the middle of its 32 px.
    QQuickItem* header = part(f, 1, "history_card_header");
    EXPECT_EQ(header->height(), 32);
    // Measured in the header's coordinates, since the badge may sit inside a Loader. A centred
    // badge with its top at 5 is 22 px high: 5 + 22 + 5 = 32.
    EXPECT_EQ(part(f, 1, "history_editor_part1")->mapToItem(header, QPointF()).y(), 5);
}

TEST(HistoryPage, FixCountWords) {
    const auto now = now_secs();
    const std::pair<std::uint64_t, const char*> table[] = {
        {1, "1 poprawka ze słownika"},    {2, "2 poprawki ze słownika"},
        {4, "4 poprawki ze słownika"},    {5, "5 poprawek ze słownika"},
        {12, "12 poprawek ze słownika"},  {14, "14 poprawek ze słownika"},
        {21, "21 poprawek ze słownika"},  {22, "22 poprawek ze słownika"},
        {100, "100 poprawek ze słownika"}};
    // The window is 2400 px high so that all nine rows have items at once; part() finds nothing in
    // a row that the list has not made.
    pagetest::PageFixture f(
        {.page = 1, .height = 2400, .inputs = [&](qorv::AppStateInputs& in) {
             // Each entry is one second older than the one before, so the rows keep the order of
             // the table. One word differs in each of them, so the number on the badge must come
             // from the fixes field and not from the diff.
             for (std::size_t i = 0; i < std::size(table); ++i)
                 in.history.push_back(
                     {.at = now - i, .raw = "a b", .text = "a c", .fixes = table[i].first});
         }});
    ASSERT_TRUE(f.ready());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].first);
        EXPECT_EQ(text_of(part(f, int(i), "history_editor_part1")), table[i].second);
        // Tone 1 is the tone of the badge for dictionary fixes, whatever the count.
        EXPECT_EQ(part(f, int(i), "history_editor_part1")->property("tone").toInt(), 1);
    }
}

TEST(HistoryPage, CorrectionIsSavedAndItsPairOffered) {
    const auto now = now_secs();
    pagetest::PageFixture f({.page = 1, .inputs = [now](qorv::AppStateInputs& in) {
                                 // One pair is there from the start, so that accepting an offer
                                 // can be seen to put the new pair in front of it.
                                 in.settings.dictionary.pairs = {{"dok ploja", "Dokploy", 4}};
                                 in.history = {
                                     {.at = now, .raw = "ala ma kota", .text = "ala ma kota"},
                                     {.at = now - 60, .raw = "inny", .text = "inny"}};
                             }});
    ASSERT_TRUE(f.ready());
    QQuickItem* list = f.item("history_list");
    // The list's place without a banner; the checks below measure from it how far the banner
    // pushes the list down and that the list comes back.
    const double list_y = qmltest::scene_rect(list).y();
    auto learned = f.spy("correction_learned");

    f.click(part(f, 0, "history_editor_part5"));
    EXPECT_EQ(text_of(part(f, 0, "history_editor_part9")), "ala ma kota");
    // The spaces around the text are there for two checks: the signal carries them as typed, and
    // the saved entry has lost them.
    retype(f, part(f, 0, "history_editor_part9"), "  Ala ma psa  ");
    f.click(part(f, 0, "history_editor_save"));
    ASSERT_EQ(learned->count(), 1);
    // The first argument is the row index, the second the text.
    EXPECT_EQ(learned->at(0).at(0).toInt(), 0);
    EXPECT_EQ(learned->at(0).at(1).toString().toStdString(), "  Ala ma psa  ") << "sent untrimmed";
    EXPECT_EQ(f.saved_history()[0].text, "Ala ma psa");
    EXPECT_EQ(part(f, 0, "history_editor_part9"), nullptr);
    EXPECT_EQ(text_of(part(f, 0, "history_editor_part7")), "Ala ma psa");

    QQuickItem* banner = f.item("history_suggestion_banner");
    ASSERT_NE(banner, nullptr);
    // The offer comes from comparing the old text with the new one. "ala" became "Ala" as well,
    // but that change of case is not offered; "kota" to "psa" is.
    EXPECT_EQ(text_of(find_item(banner, "history_suggestion_message")),
              "Poprawiłeś „kota” na „psa”. Zapamiętać to na stałe, żeby poprawiało się samo?");
    EXPECT_EQ(banner->height(), 60);
    EXPECT_EQ(find_item(banner, "history_suggestion_box")->width(), banner->width() - 12);
    EXPECT_EQ(find_item(banner, "history_suggestion_accept")->y(), 14);
    // 60 px of banner and a gap of 14 make 74.
    EXPECT_EQ(qmltest::scene_rect(list).y(), list_y + 74);

    f.click(find_item(banner, "history_suggestion_accept"));
    EXPECT_EQ(f.item("history_suggestion_banner"), nullptr);
    // Checked before front() is called, which has no meaning on an empty list.
    ASSERT_FALSE(f.saved_settings().dictionary.pairs.empty());
    // The new pair stands before the one from the set-up, and its last number starts at 0, where
    // the older pair had 4.
    EXPECT_EQ(f.saved_settings().dictionary.pairs.front(), (qorv::Pair{"kota", "psa", 0}));
    EXPECT_EQ(qmltest::scene_rect(list).y(), list_y);

    // A second offer, declined: settings.json stays as it was.
    const std::string settings_before = testutil::read_file(f.dir / "settings.json");
    f.click(part(f, 1, "history_editor_part5"));
    retype(f, part(f, 1, "history_editor_part9"), "inna");
    f.click(part(f, 1, "history_editor_save"));
    ASSERT_NE(f.item("history_suggestion_banner"), nullptr);
    f.click(f.item("history_suggestion_dismiss"));
    EXPECT_EQ(f.item("history_suggestion_banner"), nullptr);
    EXPECT_EQ(testutil::read_file(f.dir / "settings.json"), settings_before);
    // The declined offer is also gone from the state, so no later rebuild can bring it back.
    EXPECT_TRUE(f.state->suggestions.lock()->empty());

    // Cancelled typing changes nothing, and the next "Popraw" starts from the entry's text.
    const std::string history_before = testutil::read_file(f.dir / "history.json");
    f.click(part(f, 0, "history_editor_part5"));
    retype(f, part(f, 0, "history_editor_part9"), "coś zupełnie innego");
    f.click(part(f, 0, "history_editor_cancel"));
    EXPECT_EQ(testutil::read_file(f.dir / "history.json"), history_before);
    // Two saves so far and no third signal: cancelling sends nothing.
    EXPECT_EQ(learned->count(), 2);
    f.click(part(f, 0, "history_editor_part5"));
    EXPECT_EQ(text_of(part(f, 0, "history_editor_part9")), "Ala ma psa");

    // A message of three lines: the banner is those lines + 28 high, the buttons stay at 14.
    f.main->setProperty("suggestion_text",
                        QString("Poprawiłeś „kota” na „psa”. ").repeated(12).trimmed());
    // Shown by the window's properties alone, with no suggestion in the state, so this part checks
    // layout and nothing else.
    f.main->setProperty("suggestion_shown", true);
    f.settle();
    banner = f.item("history_suggestion_banner");
    ASSERT_NE(banner, nullptr);
    QQuickItem* message = find_item(banner, "history_suggestion_message");
    // The count holds for this window width and this text of twelve sentences. After a change to
    // either, the height check below would measure another case.
    EXPECT_EQ(message->property("lineCount").toInt(), 3);
    // The text's height can be a fraction of a pixel, so it is rounded up before the margins are
    // added: 28 is 14 above and 14 below.
    EXPECT_EQ(banner->height(), std::ceil(message->implicitHeight()) + 28);
    EXPECT_EQ(find_item(banner, "history_suggestion_dismiss")->y(), 14);
    EXPECT_EQ(qmltest::scene_rect(list).y(), list_y + banner->height() + 14);
}

TEST(HistoryPage, OpenEditorOutlivesRebuildsAndScrolling) {
    const auto now = now_secs();
    pagetest::PageFixture f({.page = 1, .inputs = [now](qorv::AppStateInputs& in) {
                                 // A minute apart and newest first, so row i holds "wpis numer i"
                                 // until a new entry arrives.
                                 for (int i = 0; i < 40; ++i) {
                                     std::string t = "wpis numer " + std::to_string(i);
                                     in.history.push_back(
                                         {.at = now - 60 * std::uint64_t(i), .raw = t, .text = t});
                                 }
                             }});
    ASSERT_TRUE(f.ready());
    f.click(part(f, 1, "history_editor_part5"));
    retype(f, part(f, 1, "history_editor_part9"), "wpis numer jeden poprawiony");

    // A new dictation arrives, the theme switches, the card scrolls out of view and back.
    {
        // The block gives the lock back before refresh() rebuilds the rows from the same history.
        auto h = f.state->history.lock();
        h->insert(h->begin(), {.at = now + 5, .raw = "nowy", .text = "nowy"});
    }
    f.refresh();
    QMetaObject::invokeMethod(f.main, "theme_toggled", Q_ARG(bool, false));
    f.settle();
    QQuickItem* list = f.item("history_list");
    // The whole content height is past the last position the list could rest at, so the top rows
    // are well out of view.
    list->setProperty("contentY", list->property("contentHeight").toDouble());
    f.settle();
    // Without this check the test could pass with the card kept in memory all along, and would say
    // nothing about a card made again.
    EXPECT_EQ(row(f, 2), nullptr) << "the card was dropped";
    list->setProperty("contentY", 0);
    f.settle();

    // One editor in all: it did not stay behind on row 1, where it was opened and where another
    // entry now stands.
    EXPECT_EQ(f.items("history_editor_part9").size(), 1);
    QQuickItem* editor = part(f, 2, "history_editor_part9");
    ASSERT_NE(editor, nullptr) << "the editor stays on its entry, now row 2";
    EXPECT_EQ(text_of(editor), "wpis numer jeden poprawiony");
    // The key is the entry's time and raw text. Neither the new row above nor the typing changes
    // it, so it can tie an open editor to its entry while the index moves.
    EXPECT_EQ(row(f, 2)->property("entry_key").toString().toStdString(),
              std::to_string(now - 60) + ":wpis numer 1");

    // Saving goes through the new index, so a row that remembered its old one would overwrite its
    // neighbour.
    f.click(part(f, 2, "history_editor_save"));
    const auto saved = f.saved_history();
    ASSERT_EQ(saved.size(), 41u);
    // The new entry is at 0 and each older one has moved down by one: i = 5 holds "wpis numer 4".
    // Just the entry at 2 carries the correction.
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i].text, i == 0   ? "nowy"
                                 : i == 2 ? "wpis numer jeden poprawiony"
                                          : "wpis numer " + std::to_string(i - 1))
            << i;
    EXPECT_TRUE(f.items("history_editor_part9").empty());
}

// The entry at the top edge of the list and how far its top lies above that edge.
struct Place {
    std::string key;
    double offset = 0;
};
Place top_place(pagetest::PageFixture& f) {
    QQuickItem* list = f.item("history_list");
    const double y = list->property("contentY").toDouble();
    int i = -1;
    // indexAt takes positions in the content, not in the window, hence contentY. One pixel below
    // the edge a row that ends exactly there is no longer hit.
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, i), Q_ARG(qreal, 1),
                              Q_ARG(qreal, y + 1));
    QQuickItem* r = row(f, i);
    if (!r) return {"<none at " + std::to_string(i) + ">", 0};
    // Zero or below for a row cut by the edge: a row at 1950 with contentY 2000 gives -50.
    return {r->property("entry_key").toString().toStdString(), r->y() - y};
}
// Must build the same text as the page's entry_key, or each comparison with top_place() fails.
std::string key_of(std::uint64_t at, const std::string& raw) {
    return std::to_string(at) + ":" + raw;
}

// Runs the UI loop until the list has done all it does after a rebuild: it has drawn since, it
// is still, and no timer of the window is left to fire (a place it set would come later).
bool list_has_settled(pagetest::PageFixture& f, QQuickItem* list) {
    // Set up before the redraw is asked for, so that the frame cannot pass unseen.
    QSignalSpy drawn(f.main, &QQuickWindow::frameSwapped);
    f.main->update();
    return f.wait_until(
        [&] {
            if (drawn.count() == 0 || list->property("moving").toBool()) return false;
            // The timer class of QML has no public header, so it is recognised by its class name.
            // Any running timer in the window counts, not just the list's own.
            for (QObject* o : f.main->findChildren<QObject*>())
                if (o->inherits("QQmlTimer") && o->property("running").toBool()) return false;
            return true;
        },
        testutil::kPatience);
}

// 160 entries at the smallest window, the list 40 wheel steps down: each rebuild of the rows
// leaves the same entry at the top, where it was; a new dictation with the list at its top
// shows at the top.
TEST(HistoryPage, TheListKeepsItsPlaceAcrossRebuilds) {
    const auto now = now_secs();
    // The number makes each text unique, and "kota" occurs once in it, for the correction step to
    // replace.
    auto raw = [](int i) { return "wpis numer " + std::to_string(i) + " ala ma kota"; };
    pagetest::PageFixture f(
        {.page = 1, .width = 980, .height = 620, .inputs = [&](qorv::AppStateInputs& in) {
             for (int i = 0; i < 160; ++i)
                 in.history.push_back(
                     {.at = now - 60 * std::uint64_t(i), .raw = raw(i), .text = raw(i)});
         }});
    ASSERT_TRUE(f.ready());
    qorv_ui::HistoryListModel* model = qorv_ui::history_model(f.main);
    // The model sends this signal for each rebuild. Counting it lets a step wait for the rebuild
    // it caused and not for one that came earlier.
    QSignalSpy rebuilds(model, &qorv_ui::HistoryListModel::replaced);
    QQuickItem* list = f.item("history_list");
    ASSERT_NE(list, nullptr);
    const QPoint at = qmltest::centre(list);
    // How far a wheel step goes depends on the flick it starts: steps come until the list is
    // well down, 40 at least.
    for (int i = 0; i < 400 && (i < 40 || list->property("contentY").toDouble() < 2000); ++i) {
        // One notch of a wheel is 120 units; a negative value scrolls towards the older entries.
        QWheelEvent wheel(at, f.main->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // The events are stamped 200 ms apart, 1000, 1200, 1400 and so on, though the loop sends
        // them faster than that.
        wheel.setTimestamp(ulong(1000 + 200 * i));
        QCoreApplication::sendEvent(f.main, &wheel);
        f.settle(5);
    }
    // A flick still running would move the list between the two measurements of a step.
    ASSERT_TRUE(f.wait_until([&] { return !list->property("moving").toBool(); }));
    f.settle(100);
    ASSERT_GT(list->property("contentY").toDouble(), 1000) << "the wheel scrolled the list";

    // The first row wholly in view, below the top one.
    auto lower_row = [&]() -> int {
        // The top row may be cut by the edge, and its buttons may be out of view, so clicks go to
        // a row that starts below the edge.
        const double y = list->property("contentY").toDouble();
        for (auto [i, r] : rows(f))
            if (r->y() >= y + 1) return i;
        return -1;
    };
    // Goes straight into the state, past the cap on the number of entries, so the history grows
    // from 160 to 161.
    auto dictate = [&](std::uint64_t when, const std::string& text) {
        {
            auto h = f.state->history.lock();
            h->insert(h->begin(), {.at = when, .raw = text, .text = text});
        }
        f.refresh();
    };
    // Shared between the steps and the check after them: first the text of the chosen row, then
    // its corrected form.
    std::string corrected;
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The order matters. The correction brings the offer that the second step accepts, and the
    // dictation makes the 161 entries that the last step waits for.
    const std::vector<Step> steps = {
        {"a correction",
         [&] {
             // Failed ASSERTs in here end the step, not the test; the loop then goes on to its own
             // checks.
             const int i = lower_row();
             ASSERT_GE(i, 0);
             corrected = row(f, i)->property("raw").toString().toStdString();
             f.click(part(f, i, "history_editor_part5"));
             // The four letters of "kota" give way to "psa", so the offered pair is the one looked
             // for in the settings at the end.
             const std::string fixed =
                 std::string(corrected).replace(corrected.find("kota"), 4, "psa");
             retype(f, part(f, i, "history_editor_part9"), QString::fromStdString(fixed));
             f.click(part(f, i, "history_editor_save"));
             corrected = fixed;
         }},
        {"a remembered pair",
         [&] {
             // The banner comes from the step before; accepting it must set off a rebuild of its
             // own.
             QQuickItem* accept = f.item("history_suggestion_accept");
             ASSERT_NE(accept, nullptr);
             f.click(accept);
         }},
        {"a new dictation", [&] { dictate(now + 5, "nowe dyktowanie"); }},
        {"a theme switch",
         [&] { QMetaObject::invokeMethod(f.main, "theme_toggled", Q_ARG(bool, false)); }},
        {"a theme switch back",
         [&] { QMetaObject::invokeMethod(f.main, "theme_toggled", Q_ARG(bool, true)); }},
        {"a search cleared",
         [&] {
             f.click(f.item("history_search_field"));
             f.type("numer 150");
             // The numbers run from 0 to 159, so "numer 150" is in one entry alone. The wait makes
             // sure the list really shrank before the search is cleared.
             ASSERT_TRUE(f.wait_until([&] { return model->count() == 1; }));
             f.key(Qt::Key_A, Qt::ControlModifier);
             f.key(Qt::Key_Backspace);
             // All 160 entries and the one dictated in an earlier step.
             ASSERT_TRUE(f.wait_until([&] { return model->count() == 161; }));
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Measured anew for each step, so that one step's small shift is not charged to the next.
        const Place before = top_place(f);
        ASSERT_EQ(before.key.rfind("<none", 0), std::string::npos);
        const auto seen = rebuilds.count();
        s.act();
        // Without this wait the places would be compared before anything happened, and would be
        // equal for the wrong reason.
        ASSERT_TRUE(f.wait_until([&] { return rebuilds.count() > seen; })) << "no rebuild came";
        ASSERT_TRUE(list_has_settled(f, list)) << "the list never came to rest";
        const Place after = top_place(f);
        EXPECT_EQ(after.key, before.key);
        // A pixel of tolerance, because positions after a new layout need not be whole numbers.
        // The key above must match exactly.
        EXPECT_NEAR(after.offset, before.offset, 1);
    }
    // history.json holds the correction (the dictations above went into memory only).
    auto saved = f.saved_history();
    ASSERT_GE(saved.size(), 160u);
    // One entry and no more: the correction reached the right entry and was not written twice.
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                            [&](const Entry& e) { return e.text == corrected; }),
              1);
    ASSERT_FALSE(f.saved_settings().dictionary.pairs.empty());
    EXPECT_EQ(f.saved_settings().dictionary.pairs.front(), (qorv::Pair{"kota", "psa", 0}));

    // At the top of the list a new dictation shows at the top.
    list->setProperty("contentY", list->property("originY").toDouble());
    f.settle();
    const auto seen = rebuilds.count();
    dictate(now + 10, "jeszcze nowsze");
    ASSERT_TRUE(f.wait_until([&] { return rebuilds.count() > seen; }));
    ASSERT_TRUE(list_has_settled(f, list)) << "the list never came to rest";
    EXPECT_EQ(top_place(f).key, key_of(now + 10, "jeszcze nowsze"));
    QQuickItem* first = row(f, 0);
    ASSERT_NE(first, nullptr);
    // The newest row carries the heading of its day, so it is also the first row of today's group.
    EXPECT_EQ(text_of(find_item(first, "history_row_extra_text")), "DZIŚ");
}

// A dictation as the program keeps it: the newest entry first, the oldest gone past the cap.
void dictate_at_cap(pagetest::PageFixture& f, std::uint64_t when, const std::string& text) {
    {
        // The entry goes in through the program's own function, which keeps the cap; a plain
        // insert would let the list grow by one each time.
        auto h = f.state->history.lock();
        qorv::add_history_entry(*h, {.at = when, .raw = text, .text = text},
                                qorv::recordings_dir(f.dir.path()));
    }
    f.refresh();
}

// A regular user's history is at its cap of 300 entries, so each dictation brings the newest
// entry and takes the oldest. With the list scrolled down, the same entry stays at its top,
// where it was, and an editor open on a row in view keeps its text and the keyboard; with the
// list at its top, the new entry shows there.
TEST(HistoryPage, AtTheCapADictationKeepsThePlaceAndTheOpenEditor) {
    const auto now = now_secs();
    pagetest::PageFixture f(
        {.page = 1, .width = 980, .height = 620, .inputs = [&](qorv::AppStateInputs& in) {
             // Filled exactly to the limit, so the very next dictation has to push an entry out.
             for (std::size_t i = 0; i < qorv::kHistoryLimit; ++i) {
                 const std::string t = "wpis numer " + std::to_string(i);
                 in.history.push_back({.at = now - 60 * i, .raw = t, .text = t});
             }
         }});
    ASSERT_TRUE(f.ready());
    qorv_ui::HistoryListModel* model = qorv_ui::history_model(f.main);
    QSignalSpy rebuilds(model, &qorv_ui::HistoryListModel::replaced);
    QQuickItem* list = f.item("history_list");
    ASSERT_NE(list, nullptr);
    // Set directly, without the wheel: this test is about the place being kept, not about how the
    // list got there.
    list->setProperty("contentY", 6000);
    f.settle(50);
    ASSERT_GT(list->property("contentY").toDouble(), 5000) << "the list scrolled down";
    // The editor opened on the first row wholly in view, something typed into it.
    int open = -1;
    // The rows come sorted by index, so the first that starts below the edge is taken and the
    // later ones are passed over.
    for (auto [i, r] : rows(f))
        if (open < 0 && r->y() >= list->property("contentY").toDouble() + 1) open = i;
    ASSERT_GE(open, 0);
    f.click(part(f, open, "history_editor_part5"));
    retype(f, part(f, open, "history_editor_part9"), "poprawka w toku");
    // A QPointer turns null when its item is deleted. That tells an editor that lived on from a
    // new one filled with the same text. It is also followed instead of the index, which changes
    // with each dictation.
    QPointer<QQuickItem> editor =
        find_item(part(f, open, "history_editor_part9"), "text_editor_input");
    ASSERT_TRUE(editor && editor->hasActiveFocus());

    // Twice, so that the second dictation meets a list that has already been through one such
    // change.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const Place before = top_place(f);
        ASSERT_EQ(before.key.rfind("<none", 0), std::string::npos);
        const auto seen = rebuilds.count();
        dictate_at_cap(f, now + std::uint64_t(n), "nowe dyktowanie " + std::to_string(n));
        ASSERT_TRUE(f.wait_until([&] { return rebuilds.count() > seen; })) << "no rebuild came";
        f.settle(50);
        // One in and one out. The number of rows stays the same, so it cannot serve as a sign that
        // a rebuild took place.
        EXPECT_EQ(model->count(), int(qorv::kHistoryLimit));
        const Place after = top_place(f);
        EXPECT_EQ(after.key, before.key);
        EXPECT_NEAR(after.offset, before.offset, 1);
        // Stops the test here if the editor is gone, since the next lines read through the
        // pointer.
        ASSERT_TRUE(editor) << "the open editor was made anew";
        EXPECT_EQ(editor->property("text").toString().toStdString(), "poprawka w toku");
        EXPECT_TRUE(editor->hasActiveFocus()) << "the keyboard left the editor";
    }

    list->setProperty("contentY", list->property("originY").toDouble());
    f.settle();
    const auto seen = rebuilds.count();
    dictate_at_cap(f, now + 10, "na samej górze");
    ASSERT_TRUE(f.wait_until([&] { return rebuilds.count() > seen; }));
    f.settle(50);
    // With the list at its top, the rule is turned round: the view stays at the top and the entry
    // that was there moves down.
    EXPECT_EQ(top_place(f).key, key_of(now + 10, "na samej górze"));
}

// Dictated into the history's own search field with the list at its top: the text searches the
// list while its entry arrives, and once the search is cleared that newest entry is at the top,
// in view, not just above it.
TEST(HistoryPage, ASearchClearedAfterADictationShowsTheNewestEntry) {
    const auto now = now_secs();
    pagetest::PageFixture f(
        {.page = 1, .width = 980, .height = 620, .inputs = [&](qorv::AppStateInputs& in) {
             for (std::uint64_t i = 0; i < 40; ++i) {
                 const std::string t = "wpis numer " + std::to_string(i);
                 in.history.push_back({.at = now - 60 * i, .raw = t, .text = t});
             }
         }});
    ASSERT_TRUE(f.ready());
    qorv_ui::HistoryListModel* model = qorv_ui::history_model(f.main);
    f.click(f.item("history_search_field"));
    f.type("kot");
    // No entry contains "kot", so an empty list shows that the search is in force before the
    // dictation arrives.
    ASSERT_TRUE(f.wait_until([&] { return model->count() == 0; })) << "the search never applied";
    // 40 entries are far from the cap, so this one is added and none goes.
    dictate_at_cap(f, now + 5, "kot");
    ASSERT_TRUE(f.wait_until([&] { return model->count() == 1; })) << "the new entry never came";
    f.key(Qt::Key_A, Qt::ControlModifier);
    f.key(Qt::Key_Backspace);
    // The 40 old entries and the new one.
    ASSERT_TRUE(f.wait_until([&] { return model->count() == 41; }));
    f.settle(50);
    EXPECT_EQ(top_place(f).key, key_of(now + 5, "kot"));
    QQuickItem* first = row(f, 0);
    ASSERT_NE(first, nullptr);
    // Half a pixel of tolerance. The key check alone is not enough to show that the row's top edge
    // is in view.
    EXPECT_GE(first->y(), f.item("history_list")->property("contentY").toDouble() - 0.5)
        << "the newest entry lies above the view";
}

TEST(HistoryPage, CopyPutsTheTextOnTheClipboardAndConfirmsFor1400Ms) {
    const auto now = now_secs();
    pagetest::PageFixture f({.page = 1, .inputs = [now](qorv::AppStateInputs& in) {
                                 in.history = {
                                     {.at = now, .raw = "surowy", .text = "Gotowy tekst."}};
                             }});
    ASSERT_TRUE(f.ready());
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text from before, so that the click's own text stands out. It is set ahead of the
    // spy and not counted.
    clipboard->setText("przedtem");
    QSignalSpy changes(clipboard, &QClipboard::dataChanged);
    // The confirmation's clock: 1400 ms from the copy that started it.
    QObject* timer = qmltest::find(f.page(), "history_copy_timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->property("interval").toInt(), 1400);
    // The signal comes at the start and at the end of a run: one count while the confirmation
    // lasts, two after it. A restart would add more.
    QSignalSpy runs(timer, SIGNAL(runningChanged()));
    QQuickItem* copy = part(f, 0, "history_copy_button");

    f.click(copy);
    EXPECT_EQ(clipboard->text().toStdString(), "Gotowy tekst.");
    EXPECT_TRUE(timer->property("running").toBool());
    EXPECT_EQ(text_of(copy), "Skopiowano");

    // As if another program had copied something while the confirmation still showed. The second
    // click must write again and not trust the label.
    clipboard->setText("w międzyczasie");
    f.click(copy);
    EXPECT_EQ(clipboard->text().toStdString(), "Gotowy tekst.") << "the second click copies again";
    EXPECT_EQ(text_of(copy), "Skopiowano");
    EXPECT_EQ(runs.count(), 1) << "the second click does not restart the confirmation";
    // The first click, the text set in between and the second click.
    EXPECT_EQ(changes.count(), 3);

    // The wait is for the label, since the clock decides when it changes back.
    ASSERT_TRUE(f.wait_until([&] { return text_of(copy) == "Kopiuj"; }));
    EXPECT_EQ(runs.count(), 2);
    EXPECT_FALSE(timer->property("running").toBool());
    // The check icon's item goes with the label, though its deletion may take a turn more.
    EXPECT_TRUE(f.wait_until([&] { return find_item(copy, "history_editor_part4") == nullptr; }));
}

// A clipboard whose owner never answers: every write fails.
struct FailingClipboard : qorv::Clipboard {
    // Counts the attempts, so a test can tell a failed write from a click that did not arrive.
    int writes = 0;
    qorv::ClipboardRead save(std::chrono::milliseconds) override {
        return {std::nullopt, "no answer"};
    }
    std::optional<std::string> text(std::chrono::milliseconds) override { return std::nullopt; }
    // This text has to turn up in the log, behind the prefix of the copy action.
    qorv::Status set_text(const std::string&) override {
        ++writes;
        return qorv::Error("the clipboard did not answer in time");
    }
    qorv::Status restore(const qorv::ClipboardSnapshot&) override {
        return qorv::Error("no answer");
    }
    // False stands for nothing put back, as fits a clipboard that cannot be read.
    bool put_back_if_ours(const qorv::ClipboardSnapshot&, const std::string&) override {
        return false;
    }
};

TEST(HistoryPage, ACopyThatFailsIsLoggedAndNotConfirmed) {
    pagetest::PageFixture f({.page = 1, .inputs = [](qorv::AppStateInputs& in) {
                                 in.history = {{.at = now_secs(), .raw = "a", .text = "Tekst."}};
                             }});
    ASSERT_TRUE(f.ready());
    // Shared, because the handler keeps it while the test reads its counter.
    auto failing = std::make_shared<FailingClipboard>();
    // Handlers are built over the failing clipboard, but copy_entry is the one that gets
    // connected; the other actions keep the fixture's handlers.
    for (auto& [name, handler] : qorv_ui::page_callbacks(
             qorv_ui::PageContext{.main = f.wiring.main, .state = f.state, .clipboard = failing}))
        if (std::string(name) == "copy_entry") qorv_ui::connect_callback(f.main, name, handler);
    testutil::LogCapture log;
    QQuickItem* copy = part(f, 0, "history_copy_button");
    ASSERT_NE(copy, nullptr);
    // Twice: a confirmed flag left from before must not confirm the failed one.
    f.main->setProperty("entry_copied", true);
    // The first round starts with the flag set by hand, the second with whatever the first failure
    // left.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        f.click(copy);
        EXPECT_EQ(failing->writes, click + 1);
        // The flag is cleared by the failure itself. Left as true, it would let the page show
        // "Skopiowano" for a text that is not on the clipboard.
        EXPECT_FALSE(f.main->property("entry_copied").toBool());
        EXPECT_EQ(text_of(copy), "Kopiuj");
        EXPECT_EQ(find_item(copy, "history_editor_part4"), nullptr);
    }
    EXPECT_TRUE(log.any_contains("copy: the clipboard did not answer in time"));
}

TEST(HistoryPage, PlayerMarkBelongsToItsPlayback) {
    const auto now = now_secs();
    // The test device plays nothing through until it is told to run, so a short recording stays
    // "playing" for as long as the checks need.
    auto host = std::make_shared<audio::TestOutputHost>();
    pagetest::PageFixture f(
        {.page = 1, .inputs = [&](qorv::AppStateInputs& in) {
             write_recording(in.base_dir, "a.wav", 0.3f);
             write_recording(in.base_dir, "b.wav", 0.3f);
             // A file that exists but is no WAV: the entry gets its player, and playing it fails.
             testutil::write_file(qorv::recordings_dir(in.base_dir) / "zepsuty.wav", "nie wav");
             in.history = {{.at = now, .raw = "a", .text = "a", .wav = "a.wav"},
                           {.at = now - 10, .raw = "b", .text = "b", .wav = "b.wav"},
                           {.at = now - 20, .raw = "c", .text = "c", .wav = "zepsuty.wav"},
                           {.at = now - 30, .raw = "d", .text = "d"}};
             in.output_host = host;
         }});
    ASSERT_TRUE(f.ready());
    // The mark is the index of the playing row, or -1 when nothing plays.
    auto mark = [&] { return f.main->property("playing_recording").toInt(); };
    auto label = [&](int r) { return text_of(part(f, r, "history_editor_part3")); };
    EXPECT_EQ(part(f, 3, "history_editor_part3"), nullptr) << "no recording, no player";

    f.click(part(f, 0, "history_editor_part3"));
    EXPECT_EQ(mark(), 0);
    EXPECT_EQ(label(0), "Zatrzymaj");
    EXPECT_EQ(part(f, 0, "history_editor_part3")->property("icon").toString(), "stop");
    f.click(part(f, 1, "history_editor_part3"));
    // Starting the second recording ends the first. That end arrives late and must not clear the
    // mark, which is the second one's by now.
    EXPECT_EQ(mark(), 1) << "another row takes the mark at once";
    EXPECT_EQ(label(0), "Odsłuchaj");
    EXPECT_EQ(label(1), "Zatrzymaj");

    // A rebuild that moves the playing entry down moves the mark with it.
    {
        auto h = f.state->history.lock();
        h->insert(h->begin(), {.at = now + 5, .raw = "nowy", .text = "nowy"});
    }
    f.refresh();
    // The entry "b" went from row 1 to row 2. A mark left at 1 would put "Zatrzymaj" on the entry
    // "a".
    EXPECT_EQ(mark(), 2);
    EXPECT_EQ(label(2), "Zatrzymaj");
    EXPECT_EQ(label(1), "Odsłuchaj");

    // The sound plays out: the end clears the mark; the first playback's end did not.
    host->run_freely();
    EXPECT_TRUE(f.wait_until([&] { return mark() == -1; }));
    EXPECT_EQ(label(2), "Odsłuchaj");
    // Halted again, so that the next playback lasts until it is stopped by a click and does not
    // end by itself in between.
    host->stop_running();

    // Row 1 is the entry "a" since the insert above. The first click plays and the second, on the
    // same button, stops.
    f.click(part(f, 1, "history_editor_part3"));
    EXPECT_EQ(mark(), 1);
    f.click(part(f, 1, "history_editor_part3"));
    EXPECT_EQ(mark(), -1) << "Zatrzymaj";

    // An unreadable file gives the player back at once.
    f.click(part(f, 3, "history_editor_part3"));
    // Row 3 is now the entry with the broken file. Nothing has to play for the mark to be cleared,
    // so the halted device does not matter.
    EXPECT_TRUE(f.wait_until([&] { return mark() == -1; }, std::chrono::seconds(2)));
    EXPECT_EQ(label(3), "Odsłuchaj");
}

// A double click on an entry's button that changes its action does the first click's action
// alone: "Odsłuchaj" turns "Zatrzymaj", "Pokaż surowy" turns "Pokaż wynik", "Kopiuj" turns
// "Skopiowano". The second click does nothing, whether it lands after the change or before.
TEST(HistoryPage, ADoubleClickOnAnEntrysButtonDoesOneThing) {
    struct Row {
        const char* name;
        const char* button;
        // How often each callback of the window is called. The toggle between raw and final text
        // stays within the page, so its list is empty.
        std::map<std::string, int> calls;
        const char* label;  // the button's label after the first click
    };
    const Row table[] = {
        {"Odsłuchaj", "history_editor_part3", {{"play_recording", 1}}, "Zatrzymaj"},
        {"Pokaż surowy", "history_editor_part6", {}, "Pokaż wynik"},
        {"Kopiuj", "history_copy_button", {{"copy_entry", 1}}, "Skopiowano"},
    };
    for (const Row& r : table) {
        // Each case gets a page of its own, so no playback, confirmation or flipped toggle is
        // carried over from the case before.
        for (bool changed_first : {true, false}) {
            SCOPED_TRACE(std::string(r.name) +
                         (changed_first ? ", the second click after the change" : ", at once"));
            const auto now = now_secs();
            auto host = std::make_shared<audio::TestOutputHost>();  // plays until stopped
            pagetest::PageFixture f({.page = 1, .inputs = [&](qorv::AppStateInputs& in) {
                                         write_recording(in.base_dir, "a.wav", 0.3f);
                                         in.history = {{.at = now,
                                                        .raw = "x y",
                                                        .text = "X Y.",
                                                        .wav = "a.wav",
                                                        .mode = "Mail do klienta",
                                                        .ai = "Gemini"}};
                                         in.output_host = host;
                                     }});
            ASSERT_TRUE(f.ready());
            QQuickItem* button = part(f, 0, r.button);
            ASSERT_NE(button, nullptr);
            auto calls = f.calls();
            // Left empty, it makes the second click follow at once; filled, the second click waits
            // until the button shows its new label.
            std::function<bool()> came;
            if (changed_first) came = [&] { return text_of(part(f, 0, r.button)) == r.label; };
            f.double_click(button, came);
            // Gives a wrongly accepted second click time to show its effect before the calls are
            // counted.
            f.settle(50);
            EXPECT_EQ(calls->counts(), r.calls);
            // For the toggle this is the real check, since a second flip would bring back the old
            // label without any callback.
            EXPECT_EQ(text_of(part(f, 0, r.button)), r.label);
        }
    }
}

TEST(HistoryPage, GeometryAtTwoWidths) {
    const auto now = now_secs();
    // The spacer's width for each window width, compared once both rounds are done.
    std::map<int, double> spacer;
    for (int width : {1240, 1600}) {
        SCOPED_TRACE(width);
        pagetest::PageFixture f(
            {.page = 1, .width = width, .inputs = [now](qorv::AppStateInputs& in) {
                 in.history = {{.at = now, .raw = "a", .text = "a"}};
             }});
        ASSERT_TRUE(f.ready());
        QQuickItem* page = f.page();
        const QRectF p = qmltest::scene_rect(page);
        // The width for content: 36 px of margin on the left and 24 on the right. At 1240 the page
        // is 1240 - 230 = 1010 wide, which leaves 950.
        const double c = p.width() - 60;
        const QRectF search = qmltest::scene_rect(f.item("history_search_box"));
        const QRectF drop = qmltest::scene_rect(f.item("history_mode_dropdown"));
        EXPECT_EQ(p.width(), width - 230);
        EXPECT_EQ(search.width(), 270);
        EXPECT_EQ(search.height(), 36);
        EXPECT_EQ(drop.width(), 170);
        EXPECT_EQ(drop.right(), p.right() - 36);
        EXPECT_EQ(search.right(), drop.left() - 8);
        // 28 px on the left and 242 of field fill the box of 270 exactly, so the field reaches its
        // right edge.
        EXPECT_EQ(qmltest::scene_rect(f.item("history_search_field")).left(), search.left() + 28);
        EXPECT_EQ(qmltest::scene_rect(f.item("history_search_field")).width(), 242);
        const QRectF title = qmltest::scene_rect(f.item("history_title"));
        EXPECT_EQ(title.left(), p.left() + 36);
        EXPECT_EQ(qmltest::scene_rect(f.item("history_header")).top(), p.top() + 30);
        const QRectF list = qmltest::scene_rect(f.item("history_list"));
        EXPECT_EQ(list.left(), p.left() + 36);
        EXPECT_EQ(list.width(), c);
        EXPECT_EQ(list.bottom(), p.bottom());
        const QRectF card = qmltest::scene_rect(part(f, 0, "history_entry_card"));
        // 12 px narrower than the list. At 1240 that is 938, and with a left edge shared with the
        // list, the card ends level with the drop-down, 36 px from the page's edge.
        EXPECT_EQ(card.width(), c - 12);
        EXPECT_EQ(qmltest::scene_rect(part(f, 0, "history_editor_part5")).right(),
                  card.right() - 18);
        EXPECT_EQ(qmltest::scene_rect(f.item("history_subtitle")).top(),
                  qmltest::scene_rect(f.item("history_header")).bottom() + 14);
        spacer[width] = f.item("history_header_spacer")->width();
    }
    // 1600 - 1240 = 360. If another part of the header grew as well, the spacer would gain less.
    EXPECT_EQ(spacer[1600] - spacer[1240], 360) << "only the spacer takes the extra width";
}

TEST(HistoryPage, OutsideTextIsShownLiterallyAndLoadsNothing) {
    pagetest::FetchProbe probe;
    const std::string markup = probe.markup();
    const auto now = now_secs();
    pagetest::PageFixture f(
        {.page = 1, .width = 1600, .inputs = [&](qorv::AppStateInputs& in) {
             // Three kinds of entry, because each shows the text in a different part: the plain
             // text, the heard words beside a diff, and the quote of what was said.
             in.history = {
                 {.at = now, .raw = markup, .text = markup},
                 {.at = now - 1, .raw = "a " + markup, .text = markup + " b", .fixes = 1},
                 {.at = now - 2, .raw = markup, .text = markup, .mode = "M", .ai = "Gemini"}};
         }});
    ASSERT_TRUE(f.ready());
    // The banner is fed by hand, so its text is the markup itself and not a sentence around it.
    f.main->setProperty("suggestion_text", QString::fromStdString(markup));
    f.main->setProperty("suggestion_shown", true);
    f.settle();
    const std::pair<const char*, std::pair<int, std::string>> plain[] = {
        {"history_editor_part7", {0, markup}},
        {"history_editor_part12", {1, "Model usłyszał: a"}},
        {"history_editor_part11", {2, "Powiedziałeś: „" + markup + "”"}},
    };
    for (const auto& [name, where] : plain) {
        SCOPED_TRACE(name);
        QQuickItem* item = part(f, where.first, name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(text_of(item), where.second);
        // 0 is Qt's PlainText. Automatic detection would treat text that looks like markup as rich
        // text and could load what it names.
        EXPECT_EQ(item->property("textFormat").toInt(), 0) << "plain text";
    }
    EXPECT_EQ(text_of(find_item(f.item("history_suggestion_banner"), "history_suggestion_message")),
              markup);
    // The diff is styled, from escaped words: the markup arrives as entities.
    const std::string diff = text_of(part(f, 1, "history_editor_part8"));
    // A tag left as it is would be read as an image by styled text. The second check makes sure
    // the words are there in escaped form and were not simply dropped.
    EXPECT_EQ(diff.find("<img"), std::string::npos) << diff;
    EXPECT_NE(diff.find("&lt;img"), std::string::npos) << diff;
    // The texts may look right and still have caused a request, so the requests themselves are
    // checked as well.
    EXPECT_EQ(probe.page_fetches(f), std::vector<std::string>{});
}

// What a screen reader reads of the page, over AT-SPI from another process: the texts, the
// search field, the list and, once "Popraw" is clicked, the correction editor with
// the entry's text; not the styled diff, and nothing that claims to be a button.
TEST(HistoryPage, AScreenReaderReadsTheTextsTheListAndTheInputs) {
    // The tests that use a screen reader start with this line, before a page exists. When it is
    // true, the rest of the body is not run in this process.
    if (atspi::ran_in_private_desktop()) return;
    const auto now = now_secs();
    pagetest::PageFixture f(
        {.page = 1, .inputs = [&](qorv::AppStateInputs& in) {
             write_recording(in.base_dir, "r.wav", 0.1f);
             in.history = {{.at = now, .raw = "a b", .text = "a c", .fixes = 1, .wav = "r.wav"}};
         }});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    // Pairs of role and name. The list has no name of its own, and the search field goes by its
    // placeholder.
    const std::vector<atspi::Row> rows = {{"label", "Historia"},
                                          {"label", "Model usłyszał: b"},
                                          {"label", "DZIŚ"},
                                          {"label", "Kopiuj"},
                                          {"label", "Popraw"},
                                          {"list", ""},
                                          {"text", "Szukaj w dyktowaniach"}};
    // The reader sits in another process and sees changes with a delay, so the tree is waited for
    // and not read once.
    atspi::Tree tree = reader->wait_for(rows);
    EXPECT_THAT(atspi::missing(tree, rows), testing::IsEmpty());
    // The styled diff is no text of its own; every other text is.
    const std::string diff = text_of(part(f, 0, "history_editor_part8"));
    ASSERT_FALSE(diff.empty());
    EXPECT_EQ(atspi::find(tree, "label", diff), nullptr);
    // All texts on show are compared, not just the sample above, so a label added to the page
    // later is covered without a change here.
    auto texts = f.shown_texts();
    // The diff is taken out, because it was just shown not to be in the tree.
    std::erase(texts, atspi::Row{"label", diff});
    EXPECT_THAT(atspi::missing(tree, texts), testing::IsEmpty());
    EXPECT_EQ(atspi::input_counts(tree), f.shown_inputs());
    EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());

    const atspi::Node* fix = atspi::find(tree, "label", "Popraw");
    ASSERT_NE(fix, nullptr);
    ASSERT_TRUE(reader->click(*fix));
    // Waits for a text input with the button's name. The label "Popraw" has the same name, so the
    // role is what tells them apart.
    tree = reader->wait_until(
        [](const atspi::Tree& t) { return atspi::find(t, "text", "Popraw") != nullptr; });
    // Searched in the new tree: a node belongs to the tree it was found in, and that one has just
    // been replaced.
    const atspi::Node* editor = atspi::find(tree, "text", "Popraw");
    ASSERT_NE(editor, nullptr) << "no correction editor named after its button";
    // The final text, not the raw "a b".
    EXPECT_EQ(editor->text, "a c");
    EXPECT_TRUE(editor->has("multi-line") && editor->has("editable"));
    EXPECT_FALSE(editor->has("read-only"));
    EXPECT_THAT(atspi::misplaced_inputs(tree), testing::IsEmpty());
    // Set from outside, then "Zapisz poprawkę": the history file holds the correction.
    EXPECT_TRUE(reader->set_text(*editor, "a d"));
    // The new text has to be read back first. A save clicked earlier could still take the old one.
    tree = reader->wait_until([](const atspi::Tree& t) {
        const atspi::Node* n = atspi::find(t, "text", "Popraw");
        return n && n->text == "a d";
    });
    const atspi::Node* save = atspi::find(tree, "label", "Zapisz poprawkę");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(reader->click(*save));
    // The file is looked for before it is parsed, since it may not be there yet when the wait
    // begins.
    EXPECT_TRUE(f.wait_until([&] {
        if (!f.has_file("history.json")) return false;
        const auto saved = f.saved_history();
        return saved.size() == 1 && saved[0].text == "a d";
    })) << "the correction never reached the history file";
}

// The search field filled from outside filters the list as typing does: one filter call with
// the text, and the list holds only the entries that match.
TEST(HistoryPage, AScreenReaderSearchesTheHistory) {
    if (atspi::ran_in_private_desktop()) return;
    pagetest::PageFixture f(ala_and_bob());
    ASSERT_TRUE(f.ready());
    FilterCalls log(f.main);
    auto reader = f.screen_reader();
    atspi::Tree tree =
        reader->wait_for({{"text", "Szukaj w dyktowaniach"}, {"label", "ala"}, {"label", "bob"}});
    const atspi::Node* search = atspi::find(tree, "text", "Szukaj w dyktowaniach");
    ASSERT_NE(search, nullptr);
    // The text is set as a whole and not typed, which is why one call is expected at the end;
    // typing "bo" would give "b" and then "bo".
    EXPECT_TRUE(reader->set_text(*search, "bo"));
    tree = reader->wait_until(
        [](const atspi::Tree& t) { return atspi::find(t, "label", "ala") == nullptr; });
    // The wait hands back a tree and not a verdict, so the condition is checked again here.
    EXPECT_EQ(atspi::find(tree, "label", "ala"), nullptr);
    EXPECT_NE(atspi::find(tree, "label", "bob"), nullptr);
    // The list has changed and the tree is new, so the field is found again before its text is
    // read.
    search = atspi::find(tree, "text", "Szukaj w dyktowaniach");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text, "bo");
    EXPECT_EQ(log.calls, (std::vector<FilterCalls::Call>{{"bo", 0, "bo"}}));
}

// The mode drop-down's list, once opened by a click, is a list of texts.
TEST(HistoryPage, AScreenReaderReadsTheOpenedDropDownAsAList) {
    if (atspi::ran_in_private_desktop()) return;
    // An empty history is enough, as the drop-down does not depend on entries.
    pagetest::PageFixture f({.page = 1});
    ASSERT_TRUE(f.ready());
    auto reader = f.screen_reader();
    QQuickItem* label = find_item(f.item("history_mode_dropdown"), "dropdown_label");
    ASSERT_NE(label, nullptr);
    // The drop-down offers the reader no button to look for, so it is found by the option it
    // shows, whatever that text is.
    const std::string shown = text_of(label);
    atspi::Tree tree = reader->wait_for({{"label", shown}, {"list", ""}});
    const atspi::Node* dropdown = atspi::find(tree, "label", shown);
    ASSERT_NE(dropdown, nullptr);
    ASSERT_TRUE(reader->click(*dropdown));
    // The history's own list is there from the start; the second is the drop-down's, which appears
    // once it is open.
    tree =
        reader->wait_until([](const atspi::Tree& t) { return atspi::all(t, "list").size() == 2; });
    ASSERT_EQ(atspi::all(tree, "list").size(), 2u) << "the history list and the drop-down's";
    QQuickItem* popup = f.item("dropdown_list");
    ASSERT_NE(popup, nullptr);
    // Just the texts inside the popup are asked for here.
    EXPECT_THAT(atspi::missing(tree, f.shown_texts(popup)), testing::IsEmpty());
    // The toolkit's popup frame around the list answers as a dialog of its own.
    std::vector<std::string> roles = atspi::kReadingRoles;
    // Added to a copy of the usual roles, so a dialog is accepted in this one check and still
    // reported in the other tests.
    roles.push_back("dialog");
    EXPECT_THAT(atspi::other_roles(tree, roles), testing::IsEmpty());
    EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
}

}  // namespace

#include "history_page_test.moc"
