// needs: qml ui
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/app_state.h"
#include "bridge/bridge.h"
#include "bridge/list_models.h"
#include "actions/page_actions.h"
#include "log_capture.h"
#include "page_fixture.h"
#include "root_util.h"
#include "records/settings_json.h"
#include "test_util.h"
#include "window_rows.h"

namespace {

using qorv::Entry;
using qorv::Pair;
using testutil::TempDir;

// Seconds since the epoch, the unit of `Entry::at`. Tests take it once and subtract from that one
// value, so the order and the gaps between their entries stay exact however long the test runs.
std::uint64_t now_secs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
}

// Members are destroyed in reverse order, so the context and the window go before `dir`. Keep
// `dir` first: the state, the saver and the handlers all work on its path.
struct Page {
    TempDir dir;
    qmltest::RootWindow root{qorv_ui::kMainWindowUrl};
    qorv_ui::PageContext ctx;

    // Fills `ctx` completely before `page_callbacks` receives it, connects each handler to the
    // window signal of its name, then builds the first lists. `history` is taken as given, and
    // tests pass it newest first.
    explicit Page(std::vector<Entry> history = {}) {
        qorv_ui::open_ui_context();
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.native_folder = dir.path() / "native";
        in.settings = qorv::default_settings();
        // Both dictionaries start empty, so tests can compare whole lists and sizes without
        // counting default entries.
        in.settings.dictionary = {};
        in.settings.reader.dictionary = {};
        in.history = std::move(history);
        ctx.state = qorv::make_app_state(std::move(in));
        ctx.main = qorv_ui::WeakWindow(root.window.get());
        ctx.data_dir = dir.path();
        ctx.save = qmltest::saver_into(dir.path());
        // EXPECT rather than ASSERT, since a constructor cannot use ASSERT's early return. The
        // streamed name tells which handler found no matching signal.
        for (auto& [name, handler] : qorv_ui::page_callbacks(ctx))
            EXPECT_TRUE(qorv_ui::connect_callback(root.window.get(), name, handler)) << name;
        // Without this first build the row lists would stay unfilled until some handler rebuilt
        // them, and tests read `history_rows` right after construction.
        qorv_ui::refresh_dashboard(ctx);
        root.settle();
    }
    QQuickWindow* w() { return root.window.get(); }
    qorv::Settings saved() { return qmltest::saved_settings(dir.path()); }
    // Nothing in the constructor saves, so a file here means that a handler has written the
    // settings.
    bool has_settings_file() { return std::filesystem::exists(dir.path() / "settings.json"); }
    std::vector<QString> column(const char* property, const char* role) {
        std::vector<QString> out;
        for (const auto& v : qmltest::list_column(w(), property, role)) out.push_back(v.toString());
        return out;
    }
    // Emits a window signal as the QML side would, then runs the loop so that posted work lands
    // before the caller looks. The argument types must match the signal's, or the invocation
    // fails. That failure leaves only this method: the test itself goes on.
    void emit_signal(const char* name, QGenericArgument a = {}, QGenericArgument b = {}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(w(), name, a, b)) << name;
        root.settle();
    }
    // The column once a rebuild on a worker has shown `expected` (what it holds after 5 s).
    std::vector<QString> column_once(const char* property, const char* role,
                                     const std::vector<QString>& expected) {
        // At most 500 rounds of 10 ms, which is the 5 s. The column is returned even on a timeout,
        // so the caller's EXPECT_EQ prints what was really there.
        for (int i = 0; i < 500 && column(property, role) != expected; ++i) root.settle(10);
        return column(property, role);
    }
};

TEST(PageActions, DictionaryEditsSaveAndRebuildTheLists) {
    Page p;
    ASSERT_TRUE(p.root.window);
    // The blanks around both halves are trimmed before storing: " ala " becomes "ala", while the
    // blank inside "Ala Kot" stays.
    p.emit_signal("add_pair", Q_ARG(QString, " ala "), Q_ARG(QString, " Ala Kot "));
    p.emit_signal("add_pair", Q_ARG(QString, "KOT"), Q_ARG(QString, "Kotek"));
    // The heard side is matched without regard to case, so this replaces the "KOT" pair instead of
    // adding a third. The new pair goes to the front, and one whose two halves are equal is kept.
    p.emit_signal("add_pair", Q_ARG(QString, "kot"), Q_ARG(QString, "kot"));
    EXPECT_EQ(p.saved().dictionary.pairs,
              (std::vector<Pair>{{"kot", "kot", 0}, {"ala", "Ala Kot", 0}}));
    EXPECT_EQ(p.column("dictionary_pairs", "heard"), (std::vector<QString>{"kot", "ala"}));
    EXPECT_EQ(p.column("dictionary_pairs", "fixed"), (std::vector<QString>{"kot", "Ala Kot"}));

    p.emit_signal("add_word", Q_ARG(QString, "kot"));
    // Unlike the heard side of a pair, words differ by case: after trimming, "Kot" is stored
    // beside "kot", in front of it.
    p.emit_signal("add_word", Q_ARG(QString, " Kot "));
    EXPECT_EQ(p.saved().dictionary.words, (std::vector<std::string>{"Kot", "kot"}));
    EXPECT_EQ(p.column("dictionary_words", "word"), (std::vector<QString>{"Kot", "kot"}));

    p.emit_signal("add_pronunciation", Q_ARG(QString, "GPU"), Q_ARG(QString, "dżi pi ju"));
    EXPECT_EQ(p.column("dictionary_pronunciations", "fixed"), (std::vector<QString>{"dżi pi ju"}));

    // One removal and the sizes expected after it. The rows share one page, so each starts from
    // what the previous ones left and their order matters.
    struct Row {
        const char* name;
        const char* signal;
        int index;
        std::size_t pairs, words, says;
    };
    // Sizes start at 2, 2, 1. Index 5 and index -1 change nothing, then each valid removal lowers
    // one count: 1, 2, 1, then 1, 1, 1, then 1, 1, 0.
    for (const Row& row :
         {Row{"pair out of range", "remove_pair", 5, 2, 2, 1},
          Row{"word at -1", "remove_word", -1, 2, 2, 1},
          Row{"first pair", "remove_pair", 0, 1, 2, 1}, Row{"last word", "remove_word", 1, 1, 1, 1},
          Row{"only pronunciation", "remove_pronunciation", 0, 1, 1, 0}}) {
        SCOPED_TRACE(row.name);
        p.emit_signal(row.signal, Q_ARG(int, row.index));
        // The saved file and the window's lists are checked separately, since a handler could
        // update one and miss the other.
        auto s = p.saved();
        EXPECT_EQ(s.dictionary.pairs.size(), row.pairs);
        EXPECT_EQ(s.dictionary.words.size(), row.words);
        EXPECT_EQ(s.reader.dictionary.size(), row.says);
        EXPECT_EQ(p.column("dictionary_pairs", "heard").size(), row.pairs);
        EXPECT_EQ(p.column("dictionary_words", "word").size(), row.words);
        EXPECT_EQ(p.column("dictionary_pronunciations", "heard").size(), row.says);
    }
}

TEST(PageActions, DictionaryFileTakesItsDialogAndReadsTheFileOffTheUiThread) {
    pagetest::PageFixture f(
        {.page = 2, .inputs = [](qorv::AppStateInputs& in) {
             in.settings.dictionary = {.pairs = {{"gitlab", "GitLab", 2}}, .words = {"Dokploy"}};
             in.settings.reader.dictionary = {};
         }});
    ASSERT_TRUE(f.ready());
    auto file = [&](bool export_file) {
        QMetaObject::invokeMethod(f.main, "dictionary_file", Q_ARG(bool, export_file));
        f.settle();
    };

    // Cancelled: nothing is written, shown or saved.
    file(true);
    EXPECT_EQ(f.dictionary_dialogs, std::vector<bool>{true});
    // Gives a worker started by mistake 50 ms to show a message or save before the checks that
    // nothing happened.
    f.settle(50);
    EXPECT_EQ(f.text("dictionary_message"), "");
    EXPECT_FALSE(f.has_file("settings.json"));

    f.dictionary_file = f.dir / "slownik.json";
    file(true);
    // The export runs on a worker, so the message is still empty when the signal returns. The
    // counts in it match the setup: one pair, one word, no pronunciations.
    EXPECT_TRUE(f.wait_until([&] { return !f.text("dictionary_message").empty(); }));
    EXPECT_EQ(f.text("dictionary_message"), "Zapisano: 1 poprawek, 1 słów, 0 wymów.");
    EXPECT_NE(testutil::read_file(f.dir / "slownik.json").find("Dokploy"), std::string::npos);

    // An import from a file that answers only when its writer comes: the handler is back at
    // once and the window keeps running meanwhile.
    const std::filesystem::path slow = f.dir / "wolny.json";
    // Opening a FIFO for reading blocks until someone opens it for writing. An import that read on
    // the UI thread would therefore hang inside `file(false)`, because the writer starts only
    // further down.
    ASSERT_EQ(mkfifo(slow.c_str(), 0600), 0);
    f.dictionary_file = slow;
    file(false);
    EXPECT_EQ(f.dictionary_dialogs, (std::vector<bool>{true, true, false}));
    f.settle(100);
    EXPECT_EQ(f.text("dictionary_message"), "Zapisano: 1 poprawek, 1 słów, 0 wymów.");
    // The open here waits in turn for the import's reading end, and the close gives that reader
    // its end of file. The join must come after the wait, which keeps the UI loop running
    // meanwhile.
    std::thread writer([&] {
        int fd = open(slow.c_str(), O_WRONLY);
        const std::string json = R"({"words": ["Kubernetes", "Dokploy"]})";
        EXPECT_EQ(write(fd, json.data(), json.size()), ssize_t(json.size()));
        close(fd);
    });
    EXPECT_TRUE(f.wait_until([&] { return f.text("dictionary_message").rfind("Dodano", 0) == 0; }));
    writer.join();
    EXPECT_EQ(f.text("dictionary_message"),
              "Dodano: 0 poprawek, 1 słów, 0 wymów. To, co już było, zostało bez zmian.");
    // "Dokploy" was there already, so only "Kubernetes" counts as added. Imported words go behind
    // the existing ones, whereas `add_word` puts a new one in front.
    EXPECT_TRUE(f.wait_until([&] { return f.texts("dictionary_words", "word").size() == 2; }));
    EXPECT_EQ(f.saved_settings().dictionary.words,
              (std::vector<std::string>{"Dokploy", "Kubernetes"}));
}

// Text that is blank after trimming is refused, and so is removing row 0 of an empty list. A
// refused edit must not even save unchanged settings, hence the check on the file itself.
TEST(PageActions, EmptyAddsWriteNothing) {
    Page p;
    p.emit_signal("add_pair", Q_ARG(QString, "  "), Q_ARG(QString, "x"));
    p.emit_signal("add_word", Q_ARG(QString, "\t"));
    p.emit_signal("remove_word", Q_ARG(int, 0));
    EXPECT_FALSE(p.has_settings_file());
}

TEST(PageActions, CorrectionLearningAndSuggestions) {
    const auto now = now_secs();
    Page p({{.at = now,
             .raw = "Wyślij to do pana dyrektora jutro",
             .text = "Wyślij to do pana dyrektora jutro",
             .mode = "Notatka"},
            {.at = now - 60, .raw = "ala ma kota", .text = "ala ma kota"}});
    EXPECT_EQ(p.w()->property("history_total").toInt(), 2);
    EXPECT_EQ(p.column("history_rows", "text").size(), 2u);

    // The old and new texts share "Wyślij to do" and "jutro", so the suggestion covers just the
    // words between them: "pana dyrektora" to "pani prezes". The blanks around the new text are
    // trimmed.
    p.emit_signal("correction_learned", Q_ARG(int, 0),
                  Q_ARG(QString, " Wyślij to do pani prezes jutro "));
    EXPECT_TRUE(p.w()->property("suggestion_shown").toBool());
    EXPECT_EQ(p.w()->property("suggestion_text").toString().toStdString(),
              "Poprawiłeś „pana dyrektora” na „pani prezes”. Zapamiętać to na stałe, żeby "
              "poprawiało się samo?");
    auto on_disk = qorv::load_history(p.dir.path());
    ASSERT_EQ(on_disk.size(), 2u);
    EXPECT_EQ(on_disk[0].text, "Wyślij to do pani prezes jutro");
    EXPECT_EQ(p.column("history_rows", "text")[0], "Wyślij to do pani prezes jutro");

    // Only accepting puts the pair into the dictionary; until then it is a pending suggestion. It
    // starts with a count of 0.
    p.emit_signal("accept_suggestions");
    EXPECT_FALSE(p.w()->property("suggestion_shown").toBool());
    EXPECT_EQ(p.saved().dictionary.pairs,
              (std::vector<Pair>{{"pana dyrektora", "pani prezes", 0}}));
    EXPECT_EQ(p.column("dictionary_pairs", "heard"), (std::vector<QString>{"pana dyrektora"}));

    // A new entry arrives at the front before the list is rebuilt: row 1 still means the entry
    // it showed, never the one now at history index 1.
    {
        // The inner scope lets go of the history before the next signal. The handler needs the
        // same lock on this very thread, so holding it across the call would block the test.
        auto h = p.ctx.state->history.lock();
        h->insert(h->begin(), Entry{.at = now + 1, .raw = "nowy", .text = "nowy"});
    }
    p.emit_signal("correction_learned", Q_ARG(int, 1), Q_ARG(QString, "ala ma psa"));
    {
        auto h = p.ctx.state->history.lock();
        EXPECT_EQ((*h)[0].text, "nowy");
        EXPECT_EQ((*h)[1].text, "Wyślij to do pani prezes jutro");
        EXPECT_EQ((*h)[2].text, "ala ma psa");
    }
    EXPECT_TRUE(p.w()->property("suggestion_shown").toBool());
    // Dismissing must also empty the pending list, not just hide the line, or a later accept could
    // still store "kota" to "psa".
    p.emit_signal("dismiss_suggestions");
    EXPECT_FALSE(p.w()->property("suggestion_shown").toBool());
    EXPECT_TRUE(p.ctx.state->suggestions.lock()->empty());

    // Out of range: nothing changes.
    p.emit_signal("correction_learned", Q_ARG(int, 7), Q_ARG(QString, "x"));
    EXPECT_EQ(qorv::load_history(p.dir.path())[2].text, "ala ma psa");
}

TEST(PageActions, HistoryFilterRebuildsTheRows) {
    const auto now = now_secs();
    Page p({{.at = now, .raw = "w łódź", .text = "W Łódź", .mode = "Notatka"},
            {.at = now - 1, .raw = "kot", .text = "Kot"}});
    // The capitals match "W Łódź", so the search ignores case for Polish letters too, not just
    // ASCII.
    p.emit_signal("history_filter", Q_ARG(QString, "ŁÓDŹ"), Q_ARG(int, 0));
    EXPECT_EQ(p.column_once("history_rows", "text", {"W Łódź"}), (std::vector<QString>{"W Łódź"}));
    EXPECT_EQ(p.w()->property("history_total").toInt(), 2);
    // `history_rows` maps each shown row to its index in the history. The total above still counts
    // both entries, filtered or not.
    EXPECT_EQ(*p.ctx.state->history_rows.lock(), (std::vector<std::size_t>{0}));
    p.emit_signal("history_filter", Q_ARG(QString, ""), Q_ARG(int, 0));
    EXPECT_EQ(p.column_once("history_rows", "text", {"W Łódź", "Kot"}),
              (std::vector<QString>{"W Łódź", "Kot"}));
    // Just the first row of a day carries the label; the second entry of today has an empty one.
    EXPECT_EQ(p.column("history_rows", "day_label"), (std::vector<QString>{"DZIŚ", ""}));
    EXPECT_EQ(p.column("recent_dictations", "text").size(), 2u);
    EXPECT_EQ(p.w()->property("dictations_today_text").toString(), "2 dyktowania");
    // Two words in "W Łódź" and one in "Kot".
    EXPECT_EQ(p.w()->property("words_today_text").toString(), "3");
    auto bars = p.column("week_bars", "count_text");
    ASSERT_EQ(bars.size(), 7u);
    EXPECT_EQ(bars.back(), "2");
    // The grid consists of whole weeks and their number depends on the date, so both values pass.
    // The cells must then fill it: 53 weeks give 371, 54 give 378.
    const int weeks = p.w()->property("activity_weeks").toInt();
    EXPECT_TRUE(weeks == 53 || weeks == 54) << weeks;
    EXPECT_EQ(p.column("activity_day_cells", "date_text").size(), std::size_t(weeks * 7));
    EXPECT_EQ(p.column("activity_month_labels", "label").size(), 12u);
}

// Keys typed while a long build holds the history (here a thread of the test holds it): the
// builds they ask for wait, and once it lets go only the last filter's page is built and shown;
// the ones a newer key superseded never begin.
TEST(PageActions, ASearchSupersededByANewerKeyIsNeverBuilt) {
    const auto now = now_secs();
    std::vector<Entry> history;
    for (int i = 0; i < 40; ++i)
        history.push_back({.at = now - i,
                           .raw = "wpis " + std::to_string(i),
                           .text = "Wpis " + std::to_string(i)});
    Page p(std::move(history));
    // Set up after the page, so that what start-up logs stays out of the counts below.
    testutil::LogCapture log("info,qorv_voice::history=debug");
    // `held` tells the test that the thread owns the history, `let_go` tells the thread to release
    // it. Without the first wait a key could be handled before the lock was taken, and its build
    // would run at once.
    std::promise<void> held, let_go;
    std::thread long_build([&] {
        auto h = p.ctx.state->history.lock();
        held.set_value();
        let_go.get_future().wait();
    });
    held.get_future().wait();
    const std::vector<const char*> keys = {"w", "wp", "wpi", "wpis", "wpis 1"};
    for (const char* typed : keys)
        p.emit_signal("history_filter", Q_ARG(QString, typed), Q_ARG(int, 0));
    let_go.set_value();
    long_build.join();

    // "wpis 1" matches entry 1 and entries 10 to 19, eleven of the 40, in history order.
    std::vector<QString> last = {"Wpis 1"};
    for (int i = 10; i < 20; ++i) last.push_back("Wpis " + QString::number(i));
    EXPECT_EQ(p.column_once("history_rows", "text", last), last);
    // Every build asked for has ended one way or the other.
    auto ended = [&] {
        p.root.settle();
        return log.matching("history page: build ").size() == keys.size();
    };
    ASSERT_TRUE(testutil::wait_until(ended, testutil::kPatience))
        << log.matching("history page: build ").size() << " builds ended";
    EXPECT_EQ(log.matching(" made ").size(), 1u);
    // Four of the five builds, including the one for "w", which was asked for first: being early
    // does not save a build if newer keys arrive while it waits.
    EXPECT_EQ(log.matching("dropped before it began").size(), keys.size() - 1);
    EXPECT_EQ(log.matching(" rows of ").size(), 1u) << "only the last filter's page is shown";
}

TEST(HistoryListModel, HoldsManyRowsAndChangesOneInPlace) {
    qmltest::app();
    qorv_ui::HistoryListModel m;
    std::vector<qorv::HistoryRow> rows(100000);
    std::vector<std::size_t> visible(100000);
    std::vector<qorv::EntryKey> keys(100000);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].text = std::to_string(i), visible[i] = i;
    // The three lists run in parallel, one element per row. The signals are connected only
    // afterwards, so the reset from this call is not counted.
    m.replace(std::move(rows), std::move(visible), std::move(keys));
    EXPECT_EQ(m.rowCount(), 100000);
    int resets = 0, changed_row = -1;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&) { changed_row = a.row(); });
    qorv::HistoryRow r;
    r.text = "zmieniony";
    EXPECT_TRUE(m.update_row(99999, r));
    // One past the last row is refused. `changed_row` still being 99999 below shows that the
    // refusal announced no change.
    EXPECT_FALSE(m.update_row(100000, r));
    // A reset would make a view drop its delegates and build them anew; a change to one row must
    // come as `dataChanged` alone.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changed_row, 99999);
    EXPECT_EQ(m.data(m.index(99999), qorv_ui::HistoryListModel::Text).toString(), "zmieniony");
    EXPECT_EQ(m.data(m.index(5), qorv_ui::HistoryListModel::Text).toString(), "5");
}

TEST(PageActions, PlayMarksTheRowUntilThePlaybackEnds) {
    const auto now = now_secs();
    // Row 0 has no recording at all, row 1 names a file that does not exist in the temporary
    // folder: the two ways a playback can come to nothing.
    Page p({{.at = now, .raw = "a", .text = "a"},
            {.at = now - 1, .raw = "b", .text = "b", .wav = "nie-ma-takiego.wav"}});
    p.w()->setProperty("playing_recording", -1);
    p.emit_signal("play_recording", Q_ARG(int, 0));  // no recording: nothing starts
    EXPECT_EQ(p.w()->property("playing_recording").toInt(), -1);
    // Read before the loop runs again: the worker's clearing may already be posted.
    ASSERT_TRUE(QMetaObject::invokeMethod(p.w(), "play_recording", Q_ARG(int, 1)));
    // The handler sets the mark before it returns, which is why the signal is invoked directly:
    // `emit_signal` would settle first and might let the clearing through.
    EXPECT_EQ(p.w()->property("playing_recording").toInt(), 1);
    // The file cannot be read: the thread logs it and clears the mark.
    for (int i = 0; i < 100 && p.w()->property("playing_recording").toInt() != -1; ++i)
        p.root.settle(20);
    // The loop above gives up after 100 rounds of 20 ms, about 2 s, so this check is what fails if
    // the mark is never cleared.
    EXPECT_EQ(p.w()->property("playing_recording").toInt(), -1);
}

}  // namespace
