// needs: qml ui
// The welcome screen in the real main window: its flags and buttons over the rows the logic
// publishes (replaced or changed in place), its geometry, the parts of each card, and real
// clicks down to the settings file and a loopback catalog server that records what is fetched.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <set>

#include "archive_fixture.h"
#include "audio/test_output.h"
#include "bridge/list_models.h"
#include "loopback_server.h"
#include "page_fixture.h"
#include "theme_colours.h"
#include "speech/asr.h"

namespace {

using namespace std::chrono_literals;
using pagetest::PageFixture;
using Strings = std::vector<std::string>;

// Nothing answers here: a download or sample that reaches it fails at once.
const char* const kClosed = "http://127.0.0.1:9";

// Makes one catalog entry whose archive and sample addresses both follow from its id. Without
// `sample` the sample address stays empty.
qorv::Item item(const std::string& base, std::string id, std::string kind, std::string name,
                bool sample) {
    qorv::Item i;
    // Both addresses are built before `id` is moved into the item; after the move the parameter no
    // longer holds the text.
    i.url = base + "/" + id + ".tar.bz2";
    if (sample) i.sample = base + "/" + id + ".wav";
    i.id = std::move(id);
    i.kind = std::move(kind);
    i.name = std::move(name);
    i.author = "Autor";
    i.size_mb = 1;
    // Reads `i.name`, not the parameter, which has been moved from by now.
    i.note = "Opis " + i.name + ".";
    return i;
}

// Two speech models and three voices; the settings name the first of each.
std::vector<qorv::Item> test_catalog(const std::string& base) {
    // The order within a kind is the order of the picker's options: "asr-b" is position 1 among
    // the models and "voice-c" position 2 among the voices. The picker tests rely on these
    // positions.
    return {item(base, "asr-a", "asr", "Model A", false),
            item(base, "asr-b", "asr", "Model B", false),
            item(base, "voice-a", "voice", "Głos A", true),
            item(base, "voice-b", "voice", "Głos B", true),
            item(base, "voice-c", "voice", "Głos C", true)};
}

pagetest::PageSetup welcome(const std::string& base = kClosed,
                            std::function<void(qorv::AppStateInputs&)> more = {}, int width = 1240,
                            bool show = true) {
    // Page 8 is the welcome screen and page 0 the dashboard, to which closing it leads.
    return {.page = 8,
            .width = width,
            .height = 820,
            .inputs =
                [base, more](qorv::AppStateInputs& in) {
                    in.catalog = test_catalog(base);
                    in.settings.asr_model = "asr-a";
                    in.settings.reader.voice_id = "voice-a";
                    in.output_host = std::make_shared<audio::TestOutputHost>();
                    // Runs last, so a test can replace anything set above, such as emptying the
                    // catalog or naming a model that is not in it.
                    if (more) more(in);
                },
            .steps = {},
            .show = show,
            .credentials = {}};
}

std::string text_of(QQuickItem* item) {
    return item ? item->property("text").toString().toStdString() : "<none>";
}
// Gives null when there is no such item below `root`; many tests check that a part is absent this
// way.
QQuickItem* in(QQuickItem* root, const char* name) { return qmltest::find_item(root, name); }
// The top left corner of `item` in the coordinates of `ref`, so parts nested at different depths
// can be compared.
QPointF pos_in(QQuickItem* item, QQuickItem* ref) { return item->mapToItem(ref, QPointF(0, 0)); }

// Items of one name in their `index` order (the cards, a popup's options).
QList<QQuickItem*> by_index(PageFixture& f, const char* name) {
    QList<QQuickItem*> all = f.items(name);
    // The order in which the items are found need not be the order on the screen, so the `index`
    // property decides.
    std::sort(all.begin(), all.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return all;
}
// Looks the cards up anew on each call. A replaced set of rows may bring new items, so call it
// again after set_rows instead of keeping an old list.
QList<QQuickItem*> cards(PageFixture& f) { return by_index(f, "onboarding_choice_row"); }

// A property that does not exist also reads as false, so a misspelt name passes each check that
// expects false.
bool flag(PageFixture& f, const char* name) { return f.page()->property(name).toBool(); }

// One welcome row as the logic publishes it: RowState().done().running(0.5f).says("…").
struct RowState {
    // Independent of `downloading`: a file already present can be fetched again, and the tests
    // cover both flags set at once.
    bool downloaded = false;
    bool downloading = false;
    float progress = 0.0f;
    // Becomes the row's status. The card shows it as a caption only while the file is neither
    // present nor being downloaded.
    std::string message;
    bool has_sample = false;
    bool resumable = false;  // a partial download is kept

    // Like the other steps, this returns a changed copy, so a shared const state such as `none`
    // can be extended without changing it.
    RowState done() const {
        return with([](RowState& r) { r.downloaded = true; });
    }
    RowState kept() const {
        return with([](RowState& r) { r.resumable = true; });
    }
    // Sets both the flag and the progress. The default of 0 is a download at its start, which
    // shows a track with an empty fill.
    RowState running(float at = 0.0f) const {
        return with([at](RowState& r) {
            r.downloading = true;
            r.progress = at;
        });
    }
    RowState says(std::string text) const {
        // Capturing by reference is fine because `with` calls the lambda before it returns, while
        // `text` is still alive.
        return with([&text](RowState& r) { r.message = std::move(text); });
    }
    RowState sample() const {
        return with([](RowState& r) { r.has_sample = true; });
    }

  private:
    template <typename F>
    RowState with(F f) const {
        // Works on a copy, which lets each step be const and be chained on a temporary.
        RowState r = *this;
        f(r);
        return r;
    }
};

// Turns a state into the map the page reads. The id depends on `i` alone, so two states at the
// same position count as the same row with new values.
QVariantMap row_map(int i, const RowState& s) {
    qorv::ModelRow r;
    r.id = "item-" + std::to_string(i);
    r.name = "Pozycja " + std::to_string(i);
    r.note = "Opis pozycji " + std::to_string(i) + ".";
    // Two different sizes, so a card showing the size of the other row is noticed.
    r.size = i == 0 ? "487 MB" : "1,1 GB";
    r.status = s.message;
    r.progress = s.progress;
    // Only a running download has a progress text, so a card showing one at any other time cannot
    // match its row.
    r.progress_text = s.downloading ? "12 / 487 MB · 3,0 MB/s" : "";
    r.downloading = s.downloading;
    r.has_sample = s.has_sample;
    r.installed = s.downloaded;
    r.resumable = s.resumable;
    // Goes through the program's own conversion, so the keys are the ones the real rows have.
    return qorv_ui::model_row_map(r);
}

// The pointer out of the way, in the window's bottom right corner.
void park_pointer(PageFixture& f) {
    // Hovering changes a button's colour, so the pointer must be away from the buttons before
    // colours are read. One pixel less than the size is the last point still inside the window.
    QTest::mouseMove(f.main, QPoint(f.main->width() - 1, f.main->height() - 1));
    f.settle();
}

// The model is found by its name on the main window and has the same roles as the program's rows,
// so the tests write where the page reads.
qorv_ui::RowListModel* rows_model(PageFixture& f) {
    return qorv_ui::list_model(f.main, "welcome_rows", qorv_ui::kModelRowRoles);
}
// A new set of rows, as a publication with other ids makes it.
void set_rows(PageFixture& f, const std::vector<RowState>& rows) {
    // Collected first and handed over in one call, so the page goes from the old set to the new
    // one without showing half of it.
    std::vector<QVariantMap> maps;
    for (std::size_t i = 0; i < rows.size(); ++i) maps.push_back(row_map(int(i), rows[i]));
    rows_model(f)->replace(std::move(maps));
    f.settle();
}
// The same ids with new values, each row changed in place.
void change_rows(PageFixture& f, const std::vector<RowState>& rows) {
    // Adds and removes nothing: the model must already hold as many rows as are given, so set_rows
    // comes first.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows_model(f)->update_row(int(i), row_map(int(i), rows[i]));
    f.settle();
}

// A catalog on loopback: every GET is noted, then waits while held; the archives unpack into
// the folders a speech model and a voice need.
struct CatalogServer : testutil::HeldReplies {
    testutil::LoopbackServer server;
    // Filled in the constructor before the server starts and left alone afterwards.
    std::map<std::string, std::string> files;
    // Written by the server's threads and read by the test, so every access holds the mutex `m`.
    Strings requests;

    // Only archives are put in `files`. A request for a .wav sample is noted like the others but
    // gets a 404 once it is released.
    CatalogServer() {
        files["/asr-a.tar.bz2"] = archive("asr-a", {"tokens.txt", "model.int8.onnx"});
        files["/asr-b.tar.bz2"] = archive("asr-b", {"tokens.txt", "model.int8.onnx"});
        for (const char* v : {"voice-a", "voice-b", "voice-c"})
            files[std::string("/") + v + ".tar.bz2"] =
                archive(v, {"tokens.txt", std::string(v) + ".onnx"});
        server.http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // The path is noted before the wait, so a test can see that a request has come in
            // while its reply is still held back. The lock is taken first, because several
            // downloads reach this handler at once.
            std::unique_lock lock(m);
            requests.push_back(req.path);
            wait_released(lock);
            auto it = files.find(req.path);
            // An unknown path is answered with 404, and it still stands in `requests`, so an
            // unwanted fetch does not go unnoticed.
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/x-bzip2");
        });
        server.start();
    }
    ~CatalogServer() {
        // Must come before stop: a handler still waiting for its release could keep the server
        // from finishing.
        release();
        server.stop();
    }
    // Builds an archive with one folder named after the id and one-byte files in it. That is
    // enough for the checks of an installed item, as no test here loads a model.
    static std::string archive(const std::string& id, const Strings& names) {
        testutil::TempDir tmp;
        std::vector<testutil::ArchiveEntry> entries = {{id + "/", "", "", true}};
        for (const auto& n : names) entries.push_back({id + "/" + n, "x", "", false});
        testutil::write_archive(tmp / "a.tar.bz2", entries, false);
        // The bytes are read into the returned string before `tmp` goes away with its files.
        return testutil::read_file(tmp / "a.tar.bz2");
    }
    std::string base() const { return server.base(); }
    // Returns a copy made under the lock. As a set it folds repeated requests for one path
    // together, so its size says how many files were asked for, not how often.
    std::set<std::string> paths() {
        std::lock_guard lock(m);
        return {requests.begin(), requests.end()};
    }
    // Waits until the requests for `n` different paths have come in.
    bool wait_paths(std::size_t n) {
        std::unique_lock lock(m);
        // Gives up after 10 seconds and returns false, so a request that never comes fails the
        // test instead of hanging it. More than `n` paths also satisfy the wait, so tests that
        // need the exact set compare paths() afterwards.
        return cv.wait_for(lock, 10s, [&] {
            return std::set<std::string>(requests.begin(), requests.end()).size() >= n;
        });
    }
};

// Opens the drop-down of `card` and clicks its option at `position`.
void pick(PageFixture& f, QQuickItem* card, int position) {
    f.click(in(card, "dropdown"));
    // The options are looked up through the fixture and not below `card`, and they exist once the
    // click above has opened the list.
    QList<QQuickItem*> options = by_index(f, "dropdown_option_row");
    // A failed assertion leaves only this helper and not the calling test, which therefore checks
    // the recorded pick as well.
    ASSERT_GT(options.size(), position);
    f.click(options[position]);
}

// Runs one table of row states twice, once with the rows replaced and once with them changed in
// place. The page must end up with the same flags, labels and buttons both ways.
TEST(OnboardingPageFlags, FlagsButtonsAndLabelsFollowTheRows) {
    struct Case {
        const char* name;
        std::vector<RowState> rows;
        bool files_ready;
        bool download_running;
        const char* download_label;  // nullptr: no download button
    };
    const RowState none, got = RowState().done(), running = RowState().running(),
                         got_running = RowState().done().running();
    // The two rows do not count alike. Row 0 is ready only when downloaded and not downloading,
    // while row 1 only needs to be downloaded, so {got, got_running} is ready and {got_running,
    // got} is not. The download button is absent exactly in the ready cases. A running download
    // decides its label first, then a kept partial file, then the number of missing files.
    const Case cases[] = {
        {"no rows", {}, false, false, "Pobierz brakujący"},
        {"one downloaded", {got}, true, false, nullptr},
        {"one missing", {none}, false, false, "Pobierz brakujący"},
        {"two missing", {none, none}, false, false, "Pobierz oba"},
        {"only row 0 downloaded", {got, none}, false, false, "Pobierz brakujący"},
        {"only row 1 downloaded", {none, got}, false, false, "Pobierz brakujący"},
        {"row 0 downloaded and downloading", {got_running, got}, false, true, "Pobieram…"},
        {"row 1 downloaded and downloading", {got, got_running}, true, true, nullptr},
        {"row 1 downloading", {none, running}, false, true, "Pobieram…"},
        {"both downloaded", {got, got}, true, false, nullptr},
        // A cut or paused download of a missing file: the click goes on from where it stopped.
        {"row 0 cut", {none.kept(), none}, false, false, "Pobierz dalej"},
        {"row 1 cut", {got, none.kept()}, false, false, "Pobierz dalej"},
        {"row 1 cut, running again", {got, running.kept()}, false, true, "Pobieram…"},
    };
    // Nothing in the catalog: a click on the download button starts nothing.
    PageFixture f(welcome(kClosed, [](qorv::AppStateInputs& in) { in.catalog = {}; }));
    ASSERT_TRUE(f.ready());
    // From here on the test puts its own rows in the model, so this comes before the first
    // set_rows.
    f.own_catalog_rows();
    auto downloads = f.spy("welcome_download");
    for (const bool in_place : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (in_place ? ", changed in place" : ", replaced"));
            if (in_place) {
                // With no rows there is nothing to change in place.
                if (c.rows.empty()) continue;
                // Starts from the same number of rows, none downloaded and all with another
                // message, so the values under test really have to arrive through the change.
                set_rows(f, std::vector<RowState>(c.rows.size(), RowState().says("x")));
                QObject* model = rows_model(f);
                const QList<QQuickItem*> before = cards(f);
                change_rows(f, c.rows);
                EXPECT_EQ(rows_model(f), model);
                // The same items must still be there: a change of values that rebuilt the cards
                // would show the right texts and still fail here.
                EXPECT_EQ(cards(f), before) << "the cards stay";
            } else {
                set_rows(f, c.rows);
            }
            EXPECT_EQ(cards(f).size(), qsizetype(c.rows.size()));
            EXPECT_EQ(flag(f, "files_ready"), c.files_ready);
            EXPECT_EQ(flag(f, "download_running"), c.download_running);

            // The previous round ended with a click on the download button, so the pointer may
            // still hover over a button and alter the colour checked next.
            park_pointer(f);
            QQuickItem* close = f.item("onboarding_close_button");
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(text_of(close), c.files_ready ? "Zaczynamy" : "Pomiń na razie");
            // Closing becomes the main action, with the filled colour, only when the files are
            // ready. Until then it is a plain button for skipping.
            EXPECT_EQ(close->property("primary").toBool(), c.files_ready);
            EXPECT_EQ(qmltest::rgb(close, "color"), c.files_ready ? "#b4e925" : "#181b18");
            EXPECT_EQ(close->property("icon").toString(), "");

            QQuickItem* download = f.item("onboarding_download_button");
            if (!c.download_label) {
                EXPECT_EQ(download, nullptr);
                // Without a download button the rest of the case has nothing to look at or click.
                continue;
            }
            ASSERT_NE(download, nullptr);
            EXPECT_EQ(text_of(download), c.download_label);
            EXPECT_TRUE(download->property("primary").toBool());
            EXPECT_NE(in(download, "onboarding_download_icon"), nullptr);
            // The close button stands 10 to the right of the download button. Both positions are
            // taken in the same parent, so they can be compared.
            EXPECT_EQ(pos_in(close, download->parentItem()).x(),
                      pos_in(download, download->parentItem()).x() + download->width() + 10);
            // The spy counts over all cases, so each click is judged by the difference from here.
            const int clicks = downloads->count();
            f.click(download);
            EXPECT_EQ(downloads->count(), clicks + (c.download_running ? 0 : 1))
                << "a click while a download runs does nothing";
        }
    }
}

// The column is 560 wide in both windows, so its left edge is half of what remains: (1240 - 560) /
// 2 = 340 and (980 - 560) / 2 = 210.
TEST(OnboardingPageGeometry, TheColumnIsCentredAndTheSidebarIsGone) {
    struct Case {
        int width;
        double x;
    };
    for (const Case c : {Case{1240, 340}, Case{980, 210}}) {
        SCOPED_TRACE(c.width);
        PageFixture f(welcome(kClosed, {}, c.width));
        ASSERT_TRUE(f.ready());
        EXPECT_EQ(f.item("sidebar"), nullptr);
        QQuickItem* page = f.page();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->width(), c.width);
        EXPECT_EQ(page->height(), 820);

        QQuickItem* column = f.item("onboarding_column");
        EXPECT_EQ(pos_in(column, page).x(), c.x);
        EXPECT_EQ(column->width(), 560);
        EXPECT_GT(column->height(), 300);
        // The height depends on the wrapped texts, so the centre can fall between two pixels; half
        // a pixel either way is accepted.
        EXPECT_NEAR(pos_in(column, page).y(), (820 - column->height()) / 2, 0.5);

        // The cells 18 apart, in order; all of them 560 wide.
        QQuickItem* header = f.item("onboarding_header");
        QQuickItem* intro = f.item("onboarding_intro");
        QList<QQuickItem*> shown = cards(f);
        ASSERT_EQ(shown.size(), 2);
        QQuickItem* actions = f.item("onboarding_action_row");
        QQuickItem* note = f.item("onboarding_note");
        const QList<QQuickItem*> cells = {header, intro, shown[0], shown[1], actions, note};
        // Walks down the column: each cell must start where the one before it ended, plus 18.
        // After the last cell one gap too many has been added, which is why the column's height is
        // compared with y - 18.
        double y = 0;
        for (QQuickItem* cell : cells) {
            SCOPED_TRACE(cell->objectName().toStdString());
            EXPECT_EQ(pos_in(cell, column), QPointF(0, y));
            EXPECT_EQ(cell->width(), 560);
            y += cell->height() + 18;
        }
        EXPECT_EQ(column->height(), y - 18);

        EXPECT_EQ(header->height(), 40);
        QQuickItem* logo = f.item("onboarding_logo");
        EXPECT_EQ(QRectF(pos_in(logo, header), logo->size()), QRectF(0, 0, 40, 40));
        QQuickItem* title = f.item("onboarding_title");
        // 52 is the logo's width of 40 and a gap of 12.
        EXPECT_EQ(pos_in(title, header), QPointF(52, 0));
        EXPECT_EQ(title->height(), 40);
        EXPECT_EQ(text_of(title), "Witaj w QORV Voice");
        EXPECT_EQ(actions->height(), 32);
        EXPECT_GT(intro->height(), 40) << "the intro wraps";

        // Closing leads to page 0, brings the sidebar back and removes the welcome page itself, so
        // its items must not be found any more.
        f.click(f.item("onboarding_close_button"));
        EXPECT_EQ(f.main->property("current_page").toInt(), 0);
        EXPECT_NE(f.item("sidebar"), nullptr);
        EXPECT_EQ(f.item("onboarding_page"), nullptr);
        EXPECT_NE(f.item("dashboard_page"), nullptr);
    }
}

TEST(OnboardingPageCards, PartsFollowEachRowsState) {
    // The parts one card must show. A `fill` of 0 still means a progress part, with an empty bar;
    // only a negative value means none.
    struct CardParts {
        bool tag;
        bool picker;
        double fill;          // < 0: no progress part
        const char* caption;  // nullptr: none
        bool preview;
    };
    struct Case {
        const char* name;
        std::vector<RowState> rows;
        std::vector<CardParts> parts;
    };
    const char* const offline = "Tryb offline: pobieranie wyłączone.";
    // The inner width of a card is 560 - 2 * 18 = 524, so a progress of 0.5 fills 262. One running
    // download takes the picker away from both cards, and the preview goes with it. A message is
    // hidden on a card that is downloaded or downloading, but stays on the other one.
    const Case cases[] = {
        {"neither downloaded",
         {{}, RowState().sample()},
         {{false, true, -1, nullptr, false}, {false, true, -1, nullptr, true}}},
        {"the first card never previews",
         {RowState().sample()},
         {{false, true, -1, nullptr, false}}},
        {"messages: shown only while not downloaded",
         {RowState().done().says("Gotowy do użycia."), RowState().says(offline)},
         {{true, true, -1, nullptr, false}, {false, true, -1, offline, false}}},
        {"the model downloads: no picker in either card",
         {RowState().running(0.5f).says("Wstrzymane."), RowState().says(offline).sample()},
         {{false, false, 262, nullptr, false}, {false, false, -1, offline, false}}},
        {"downloaded and downloading again",
         {RowState().done().running(1.0f), RowState().done()},
         {{true, false, 524, nullptr, false}, {true, false, -1, nullptr, false}}},
        {"a download at its start",
         {{}, RowState().running().sample()},
         {{false, false, -1, nullptr, false}, {false, false, 0, nullptr, false}}},
    };
    PageFixture f(welcome(kClosed, [](qorv::AppStateInputs& in) { in.catalog = {}; }));
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_rows(f, c.rows);
        const QList<QQuickItem*> shown = cards(f);
        // Asserted, because the loop below reads `c.parts` by the card's position.
        ASSERT_EQ(shown.size(), qsizetype(c.parts.size()));
        for (int i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            QQuickItem* card = shown[i];
            const CardParts& want = c.parts[std::size_t(i)];
            // The expected texts are read from the model, so the card is compared with the row it
            // stands for and not with a second copy of the texts.
            const QVariantMap row = rows_model(f)->get(i);
            EXPECT_EQ(card->width(), 560);
            EXPECT_EQ(card->property("radius").toDouble(), 16);
            EXPECT_EQ(qmltest::border(card), want.tag ? "#3a4f17" : "#232723");
            EXPECT_EQ(text_of(in(card, "onboarding_choice_title")), qmltest::str(row["name"]));
            EXPECT_EQ(text_of(in(card, "onboarding_choice_note")), qmltest::str(row["note"]));

            QQuickItem* tag = in(card, "onboarding_downloaded_badge");
            QQuickItem* detail = in(card, "onboarding_choice_detail");
            EXPECT_EQ(tag != nullptr, want.tag);
            EXPECT_EQ(detail != nullptr, !want.tag);
            QQuickItem* header = in(card, "onboarding_choice_header");
            // Exactly one of the two stands at the right end of the line: the badge once the file
            // is downloaded, the size before that.
            QQuickItem* side = tag ? tag : detail;
            ASSERT_NE(side, nullptr);
            EXPECT_EQ(pos_in(side, header).x() + side->width(), 524) << "at the line's right end";
            if (tag) {
                EXPECT_EQ(text_of(tag), "Pobrany");
                EXPECT_EQ(tag->property("tone").toInt(), 1);
                EXPECT_FALSE(tag->property("dot").toBool());
            } else {
                EXPECT_EQ(text_of(detail), qmltest::str(row["size_text"]));
                EXPECT_EQ(detail->property("font").value<QFont>().family(), "JetBrains Mono");
            }

            QQuickItem* picker = in(card, "onboarding_choice_picker");
            EXPECT_EQ(picker != nullptr, want.picker);
            if (picker) {
                EXPECT_EQ(text_of(in(picker, "onboarding_choice_picker_label")),
                          i == 0 ? "Model mowy" : "Głos varnela");
                QQuickItem* preview = in(picker, "onboarding_voice_preview");
                EXPECT_EQ(preview != nullptr, want.preview);
                QQuickItem* dropdown = in(picker, "dropdown");
                EXPECT_EQ(dropdown->height(), 34);
                // The label takes the first 104 of the 524, which leaves 420 for the drop-down. A
                // preview button takes its own width and a gap of 8 from that, so the line ends at
                // 524 either way.
                EXPECT_EQ(pos_in(dropdown, picker).x(), 104);
                EXPECT_EQ(dropdown->width(), preview ? 420 - preview->width() - 8 : 420);
                if (preview) {
                    EXPECT_EQ(pos_in(preview, picker).x() + preview->width(), 524);
                }
            }

            QQuickItem* progress = in(card, "onboarding_choice_progress");
            EXPECT_EQ(progress != nullptr, want.fill >= 0);
            if (progress) {
                EXPECT_EQ(text_of(in(progress, "onboarding_choice_progress_text")),
                          qmltest::str(row["progress_text"]));
                EXPECT_EQ(in(progress, "onboarding_choice_track")->width(), 524);
                // The fill is the track's width times the progress: 262 of 524 at one half, all of
                // it at 1.
                EXPECT_EQ(in(progress, "onboarding_choice_fill")->width(), want.fill);
            }
            QQuickItem* caption = in(card, "onboarding_choice_caption");
            EXPECT_EQ(text_of(caption), want.caption ? want.caption : "<none>");

            // The card is its column and 18 px around it.
            QQuickItem* column = in(card, "onboarding_choice_column");
            EXPECT_EQ(pos_in(column, card), QPointF(18, 18));
            EXPECT_EQ(card->height(), column->height() + 36);
        }
    }
}

TEST(OnboardingPageDownload, BothFilesFromTheCatalogThenZaczynamy) {
    CatalogServer server;
    // Not shown yet: the test first works out which page the start-up would choose and then shows
    // that one.
    PageFixture f(welcome(server.base(), {}, 1240, false));
    ASSERT_TRUE(f.ready());
    // As the start-up decides it: the empty data folder has no speech model.
    const bool installed =
        qorv::scan_asr_model_files(qorv::asr_model_installed(f.state->models_folder, "asr-a")).ok();
    EXPECT_FALSE(installed);
    // Page 0 for an installed model, page 8 without one. The expectation above makes sure that the
    // second is taken here.
    f.show(installed ? 0 : 8);
    ASSERT_NE(f.item("onboarding_page"), nullptr);
    EXPECT_EQ(f.item("sidebar"), nullptr);

    QQuickItem* download = f.item("onboarding_download_button");
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(text_of(download), "Pobierz oba");
    EXPECT_EQ(f.items("onboarding_choice_picker").size(), 2);

    // Held before the click, so both downloads stay unfinished while the page is looked at.
    // Otherwise they could be done before the first check.
    server.hold();
    f.click(download);
    // Each download runs on its own thread: either request may come first.
    ASSERT_TRUE(server.wait_paths(2));
    // Only the configured model and voice are fetched, not the other entries of the catalog. The
    // set leaves the order open.
    EXPECT_EQ(server.paths(), (std::set<std::string>{"/asr-a.tar.bz2", "/voice-a.tar.bz2"}));
    ASSERT_TRUE(f.wait_until([&] { return f.items("onboarding_choice_progress").size() == 2; }));
    EXPECT_EQ(text_of(f.item("onboarding_download_button")), "Pobieram…");
    EXPECT_TRUE(f.items("onboarding_choice_picker").isEmpty());
    EXPECT_EQ(text_of(f.item("onboarding_close_button")), "Pomiń na razie");

    // Lets both replies go. The archives are then unpacked into the data folder, and the page is
    // ready only once both rows say so.
    server.release();
    ASSERT_TRUE(
        f.wait_until([&] { return flag(f, "files_ready") && !flag(f, "download_running"); }));
    EXPECT_EQ(f.item("onboarding_download_button"), nullptr);
    EXPECT_TRUE(f.items("onboarding_choice_progress").isEmpty());
    EXPECT_EQ(f.items("onboarding_downloaded_badge").size(), 2);
    EXPECT_EQ(f.items("onboarding_choice_picker").size(), 2) << "the pickers come back";
    QQuickItem* close = f.item("onboarding_close_button");
    EXPECT_EQ(text_of(close), "Zaczynamy");
    // The button moved under the pointer when the download button went: filled, and lighter
    // only while hovered.
    EXPECT_EQ(qmltest::rgb(close, "color"),
              close->property("hovered").toBool() ? "#c6f63e" : "#b4e925");
    // Away from the button the colour no longer depends on where the pointer was, so the resting
    // fill and border can be checked exactly.
    park_pointer(f);
    EXPECT_EQ(qmltest::rgb(close, "color"), "#b4e925");
    EXPECT_EQ(qmltest::border(close), "#b4e925");
    // Still the same two paths: finishing the downloads has not led to a request for anything
    // else.
    EXPECT_EQ(server.paths().size(), 2u);

    f.click(close);
    EXPECT_EQ(f.main->property("current_page").toInt(), 0);
    EXPECT_NE(f.item("sidebar"), nullptr);
}

// Uses a real server instead of the closed address, because only a server that notes its requests
// can show that none was sent.
TEST(OnboardingPageDownload, OfflineRefusesBothWithCaptionsAndNoRequest) {
    CatalogServer server;
    PageFixture f(
        welcome(server.base(), [](qorv::AppStateInputs& in) { in.settings.offline = true; }));
    ASSERT_TRUE(f.ready());
    f.click(f.item("onboarding_download_button"));
    // Waits for both captions, so the refusal has reached each row before the flag and the
    // requests are checked.
    ASSERT_TRUE(f.wait_until([&] { return f.items("onboarding_choice_caption").size() == 2; }));
    for (QQuickItem* card : cards(f))
        EXPECT_EQ(text_of(in(card, "onboarding_choice_caption")),
                  "Tryb offline: pobieranie wyłączone.");
    EXPECT_FALSE(flag(f, "download_running"));
    EXPECT_TRUE(server.paths().empty());
}

TEST(OnboardingPageClose, SkippingStoresNothing) {
    PageFixture f(welcome());
    ASSERT_TRUE(f.ready());
    const auto settings_file = f.dir / "settings.json";
    // The settings file may or may not exist at this point. Skipping must not change that, and a
    // file that was there must keep its exact bytes.
    const bool existed = std::filesystem::exists(settings_file);
    const std::string before = existed ? testutil::read_file(settings_file) : "";
    QQuickItem* close = f.item("onboarding_close_button");
    EXPECT_EQ(text_of(close), "Pomiń na razie");
    f.click(close);
    EXPECT_EQ(f.main->property("current_page").toInt(), 0);
    EXPECT_NE(f.item("sidebar"), nullptr);
    // What leaving a page may store is stored by the catalog watch's next look.
    ASSERT_TRUE(f.wait_for_catalog_watch());
    EXPECT_EQ(std::filesystem::exists(settings_file), existed);
    if (existed) {
        EXPECT_EQ(testutil::read_file(settings_file), before);
    }
    EXPECT_FALSE(
        qorv::scan_asr_model_files(qorv::asr_model_installed(f.state->models_folder, "asr-a")).ok())
        << "the next start shows the screen again";
}

// Picks in both cards, each time in a new window, because a pick changes the stored settings. It
// checks the signal, the settings file and what the card shows afterwards.
TEST(OnboardingPagePicker, APickMakesTheItemTheConfiguredOne) {
    struct Case {
        int card;
        int position;
        const char* id;
        const char* name;
    };
    // The voice case takes card 1 and position 2, "voice-c"; the model case takes card 0 and
    // position 1, "asr-b". Neither is the configured entry at position 0, so each pick has to
    // change something.
    for (const Case c : {Case{1, 2, "voice-c", "Głos C"}, Case{0, 1, "asr-b", "Model B"}}) {
        SCOPED_TRACE(c.id);
        PageFixture f(welcome());
        ASSERT_TRUE(f.ready());
        auto picks = f.spy("welcome_pick");
        QQuickItem* card = cards(f)[c.card];
        EXPECT_EQ(qmltest::str(in(card, "dropdown")->property("shown_text")),
                  c.card == 0 ? "Model A · 1 MB" : "Głos A · 1 MB");
        pick(f, card, c.position);
        ASSERT_EQ(picks->count(), 1);
        // The signal carries the card and the position in its list, not an id; the id has to be
        // found from these two.
        EXPECT_EQ(picks->at(0), (QVariantList{c.card, c.position}));
        const qorv::Settings saved = f.saved_settings();
        EXPECT_EQ(c.card == 0 ? saved.asr_model : saved.reader.voice_id, c.id);
        // The setting of the other card must keep its first value, so a pick that wrote to the
        // wrong one fails here.
        EXPECT_EQ(c.card == 0 ? saved.reader.voice_id : saved.asr_model,
                  c.card == 0 ? "voice-a" : "asr-a");
        // The card now shows the picked item, its picker the same entry.
        ASSERT_TRUE(f.wait_until([&] {
            // The cards are fetched anew at each look, since the pick may replace the rows. The
            // count is checked first, so the index cannot run past the end in between.
            return cards(f).size() == 2 &&
                   text_of(in(cards(f)[c.card], "onboarding_choice_title")) == c.name;
        }));
        EXPECT_EQ(qmltest::str(in(cards(f)[c.card], "dropdown")->property("shown_text")),
                  std::string(c.name) + " · 1 MB");
        EXPECT_EQ(
            f.main->property(c.card == 0 ? "welcome_model_index" : "welcome_voice_index").toInt(),
            c.position);
    }
}

// With a model id that is not in the catalog only the voice row remains, and it stands at index 0.
// The picker goes by that position, so the card shows the voice's title above the label and the
// options of the models, without a preview button.
TEST(OnboardingPagePicker, OnlyTheVoiceInTheCatalogStandsFirstAsTheModelCard) {
    PageFixture f(
        welcome(kClosed, [](qorv::AppStateInputs& in) { in.settings.asr_model = "gone"; }));
    ASSERT_TRUE(f.ready());
    const QList<QQuickItem*> shown = cards(f);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->property("index").toInt(), 0);
    EXPECT_EQ(text_of(in(shown[0], "onboarding_choice_title")), "Głos A");
    EXPECT_EQ(text_of(in(shown[0], "onboarding_choice_picker_label")), "Model mowy");
    EXPECT_EQ(in(shown[0], "dropdown")->property("options").toStringList(),
              (QStringList{"Model A · 1 MB", "Model B · 1 MB"}));
    EXPECT_EQ(in(shown[0], "onboarding_voice_preview"), nullptr);
    // One missing row gives the singular label; "Pobierz oba" needs two.
    EXPECT_EQ(text_of(f.item("onboarding_download_button")), "Pobierz brakujący");
}

// One button both starts and stops the sample. Each click sends the same signal with the voice's
// id, and the playing id decides what it means.
TEST(OnboardingPagePreview, ListenStopAndFollowThePlayingId) {
    CatalogServer server;
    server.hold();  // the sample stays on its way while the test looks at the button
    PageFixture f(welcome(server.base()));
    ASSERT_TRUE(f.ready());
    auto listens = f.spy("listen_sample");
    QQuickItem* picker = in(cards(f)[1], "onboarding_choice_picker");
    // Looked up at every use rather than kept, so the checks hold even if the button is rebuilt
    // when its state changes.
    auto preview = [&] { return in(picker, "onboarding_voice_preview"); };
    auto icon = [&] {
        QQuickItem* part = in(preview(), "onboarding_voice_preview_icon");
        return part ? qmltest::str(in(part, "icon")->property("name")) : "<none>";
    };
    ASSERT_NE(preview(), nullptr);
    EXPECT_EQ(text_of(preview()), "Posłuchaj");
    EXPECT_EQ(icon(), "play");

    f.click(preview());
    ASSERT_EQ(listens->count(), 1);
    EXPECT_EQ(listens->at(0), QVariantList{"voice-a"});
    EXPECT_EQ(f.text("sample_playing_id"), "voice-a");
    EXPECT_EQ(text_of(preview()), "Zatrzymaj");
    EXPECT_EQ(icon(), "stop");

    // The same signal is sent a second time. As the id is already playing, the sample stops and
    // the playing id becomes empty.
    f.click(preview());
    EXPECT_EQ(listens->count(), 2);
    EXPECT_EQ(f.text("sample_playing_id"), "");
    EXPECT_EQ(text_of(preview()), "Posłuchaj");
    EXPECT_EQ(icon(), "play");

    // The label follows the playing id alone, whoever sets it.
    for (const char* id : {"voice-a", "voice-b", ""}) {
        SCOPED_TRACE(id);
        f.main->setProperty("sample_playing_id", id);
        f.settle();
        EXPECT_EQ(text_of(preview()), std::string(id) == "voice-a" ? "Zatrzymaj" : "Posłuchaj");
    }
}

// A double click on "Posłuchaj" starts the sample and leaves it playing: "Zatrzymaj", which takes
// its label at once, does not take the second click, whether the window changed before it or not.
TEST(OnboardingPagePreview, ADoubleClickOnPosluchajOnlyStarts) {
    for (bool changed_first : {true, false}) {
        SCOPED_TRACE(changed_first ? "the second click on Zatrzymaj" : "both clicks at once");
        CatalogServer server;
        server.hold();  // the sample stays on its way: it plays until stopped
        PageFixture f(welcome(server.base()));
        ASSERT_TRUE(f.ready());
        QQuickItem* picker = in(cards(f)[1], "onboarding_choice_picker");
        auto preview = [&] { return in(picker, "onboarding_voice_preview"); };
        ASSERT_EQ(text_of(preview()), "Posłuchaj");
        auto calls = f.calls();
        // Left empty, the second click follows at once. When set, the fixture gets a condition to
        // wait for, so the second click falls on the button after its label has changed.
        std::function<bool()> came;
        if (changed_first) came = [&] { return text_of(preview()) == "Zatrzymaj"; };
        f.double_click(preview(), came);
        // Gives a wrongly accepted second click time to take effect, so that the counts below
        // would show it.
        f.settle(50);
        // The whole map is compared, so this also rules out a call of anything else.
        EXPECT_EQ(calls->counts(), (std::map<std::string, int>{{"listen_sample", 1}}));
        EXPECT_EQ(f.text("sample_playing_id"), "voice-a");
        EXPECT_EQ(text_of(preview()), "Zatrzymaj");
    }
}

// No sample is stored yet and none may be fetched, so the click ends in a caption on the voice
// card. The playing id stays empty and the label does not change to the stop text.
TEST(OnboardingPagePreview, OfflineWithNothingHeldShowsTheCaption) {
    CatalogServer server;
    PageFixture f(
        welcome(server.base(), [](qorv::AppStateInputs& in) { in.settings.offline = true; }));
    ASSERT_TRUE(f.ready());
    QQuickItem* card = cards(f)[1];
    f.click(in(card, "onboarding_voice_preview"));
    // The card is looked up again at each look, as the new message may replace the row.
    ASSERT_TRUE(
        f.wait_until([&] { return in(cards(f)[1], "onboarding_choice_caption") != nullptr; }));
    EXPECT_EQ(text_of(in(cards(f)[1], "onboarding_choice_caption")),
              "Tryb offline: próbka niedostępna.");
    EXPECT_EQ(f.text("sample_playing_id"), "");
    EXPECT_EQ(text_of(in(cards(f)[1], "onboarding_voice_preview")), "Posłuchaj");
    EXPECT_TRUE(server.paths().empty());
}

// Every colour pair of the screen in both themes, switched while it is shown, and the hover
// colours of its buttons; the fonts of its texts.
TEST(OnboardingPageLook, ColoursFollowTheThemeFontsAsGiven) {
    PageFixture f(welcome(kClosed, [](qorv::AppStateInputs& in) { in.catalog = {}; }));
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    struct Colour {
        int state;  // 0: the model downloaded, the voice with a message; 1: downloading
        int card;   // -1: the page
        pagetest::ThemeColour colour;
    };
    // Each colour names an optional enclosing item, the item itself, the property, and the dark
    // value before the light one. The enclosing item is needed for parts like
    // "action_button_label" that occur in several buttons.
    const Colour colours[] = {
        {0, -1, {nullptr, "onboarding_title", "color", "#f1f3ee", "#0b0c0b"}},
        {0, -1, {nullptr, "onboarding_intro", "color", "#eef0ea", "#141613"}},
        {0, -1, {nullptr, "onboarding_note", "color", "#8f968d", "#5f665d"}},
        {0, -1, {nullptr, "onboarding_close_button", "color", "#181b18", "#f0f1ed"}},
        {0, -1, {nullptr, "onboarding_close_button", "border", "#2a2f2a", "#dfe2db"}},
        {0, -1, {"onboarding_close_button", "action_button_label", "color", "#dfe3dc", "#2a2e29"}},
        {0, -1, {nullptr, "onboarding_download_button", "color", "#b4e925", "#b4e925"}},
        {0, -1, {nullptr, "onboarding_download_button", "border", "#b4e925", "#b4e925"}},
        {0,
         -1,
         {"onboarding_download_button", "action_button_label", "color", "#0b0c0b", "#0b0c0b"}},
        {0, -1, {"onboarding_download_icon", "icon", "colour", "#0b0c0b", "#0b0c0b"}},
        {0, 0, {nullptr, "onboarding_choice_row", "color", "#131513", "#ffffff"}},
        {0, 0, {nullptr, "onboarding_choice_row", "border", "#3a4f17", "#cfe59a"}},
        {0, 1, {nullptr, "onboarding_choice_row", "border", "#232723", "#e3e6df"}},
        {0, 0, {nullptr, "onboarding_choice_title", "color", "#eef0ea", "#141613"}},
        {0, 0, {nullptr, "onboarding_choice_note", "color", "#a3a9a1", "#4f564d"}},
        {0, 0, {"onboarding_downloaded_badge", "badge_label", "color", "#c9f25a", "#3f5c06"}},
        {0, 0, {nullptr, "onboarding_downloaded_badge", "color", "#1a2410", "#eef7d6"}},
        {0, 1, {nullptr, "onboarding_choice_detail", "color", "#8f968d", "#5f665d"}},
        {0, 1, {nullptr, "onboarding_choice_picker_label", "color", "#8f968d", "#5f665d"}},
        {0, 1, {nullptr, "onboarding_choice_caption", "color", "#8f968d", "#5f665d"}},
        {0, 1, {nullptr, "onboarding_voice_preview", "color", "#181b18", "#f0f1ed"}},
        {0, 1, {nullptr, "onboarding_voice_preview", "border", "#2a2f2a", "#dfe2db"}},
        {0, 1, {"onboarding_voice_preview", "action_button_label", "color", "#dfe3dc", "#2a2e29"}},
        {0, 1, {"onboarding_voice_preview_icon", "icon", "colour", "#dfe3dc", "#2a2e29"}},
        {1, 0, {nullptr, "onboarding_choice_progress_text", "color", "#8f968d", "#5f665d"}},
        {1, 0, {nullptr, "onboarding_choice_track", "color", "#1f231f", "#eef0eb"}},
        {1, 0, {nullptr, "onboarding_choice_fill", "color", "#b4e925", "#b4e925"}},
    };
    const pagetest::HoverColour hovers[] = {{"onboarding_close_button", "#222622", "#e3e6de"},
                                            {"onboarding_download_button", "#c6f63e", "#a3d61b"},
                                            {"onboarding_voice_preview", "#222622", "#e3e6de"}};
    // State 0 shows the badge on the first card and the caption, picker and preview on the second.
    // State 1 has a running download, which hides the pickers but shows the track and the fill.
    // Neither state alone has every part the colours name.
    const std::vector<RowState> states[] = {
        {RowState().done(), RowState().says("Wstrzymane.").sample()},
        {RowState().running(0.5f), RowState()}};
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        for (int state = 0; state < 2; ++state) {
            SCOPED_TRACE(state);
            set_rows(f, states[state]);
            // The theme is switched with the cards already on the screen, so their colours have to
            // follow it without a rebuild.
            f.main->setProperty("dark", dark);
            park_pointer(f);
            for (const Colour& c : colours)
                if (c.state == state)
                    pagetest::expect_colour(c.card < 0 ? f.page() : cards(f)[c.card], c.colour,
                                            dark);
            // Only state 0 has the preview button among the hovered ones; a running download takes
            // it away.
            if (state == 0) pagetest::expect_hover_colours(f, f.page(), hovers, dark);
        }
    }
    struct Font {
        const char* name;
        const char* family;
        int size;
        int weight;
    };
    // The cards of the last state are still shown, so the title and the note of a card can be
    // looked up next to the texts of the page.
    for (const Font& want :
         {Font{"onboarding_title", "Space Grotesk", 26, 700},
          Font{"onboarding_intro", "Inter", 14, 400}, Font{"onboarding_note", "Inter", 12, 400},
          Font{"onboarding_choice_title", "Inter", 15, 600},
          Font{"onboarding_choice_note", "Inter", 12, 400}}) {
        SCOPED_TRACE(want.name);
        const QFont font = f.item(want.name)->property("font").value<QFont>();
        EXPECT_EQ(font.family(), want.family);
        EXPECT_EQ(font.pixelSize(), want.size);
        EXPECT_EQ(font.weight(), want.weight);
    }
}

// A name too long for its line gives way before the size; a long message wraps in the card.
TEST(OnboardingPageCards, LongTextsStayInsideTheCard) {
    PageFixture f(welcome(kClosed, [](qorv::AppStateInputs& in) { in.catalog = {}; }));
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    QVariantMap row = row_map(0, RowState().says("Nie udało się: " + std::string(40, 'x') + " " +
                                                 "połączenie zerwane w połowie pobierania pliku"
                                                 " modelu, spróbuj ponownie później"));
    // Replaced in the finished map, because row_map always gives a short name.
    row["name"] = QString("Bardzo długa nazwa modelu ").repeated(4);
    rows_model(f)->replace({row});
    f.settle();
    QQuickItem* card = cards(f)[0];
    QQuickItem* title = in(card, "onboarding_choice_title");
    QQuickItem* detail = in(card, "onboarding_choice_detail");
    EXPECT_TRUE(title->property("truncated").toBool());
    // Title, a gap of 8 and the size fill the 524 exactly. The size keeps its full width, rounded
    // up to a whole pixel, so only the title is shortened.
    EXPECT_EQ(title->width() + 8 + detail->width(), 524);
    EXPECT_EQ(detail->width(), std::ceil(detail->implicitWidth()));
    QQuickItem* caption = in(card, "onboarding_choice_caption");
    EXPECT_EQ(caption->width(), 524);
    EXPECT_GT(caption->property("lineCount").toInt(), 1);
    QQuickItem* column = in(card, "onboarding_choice_column");
    // The caption ends where the column ends, so the extra lines have made the card taller and do
    // not run out of it.
    EXPECT_EQ(pos_in(caption, column).y() + caption->height(), column->height());
    EXPECT_EQ(card->height(), column->height() + 36);
}

// Over AT-SPI from another process, in each state of the rows: every text is a label named by
// its text, the logo the one image shown (without a name), and nothing else has a role.
TEST(OnboardingPageAccessibility, TextsAreNamedByTheirTextTheLogoIsAnImage) {
    // When this returns true the test has run in a private desktop, and this process has nothing
    // more to do.
    if (atspi::ran_in_private_desktop()) return;
    PageFixture f(welcome(kClosed, [](qorv::AppStateInputs& in) { in.catalog = {}; }));
    ASSERT_TRUE(f.ready());
    f.own_catalog_rows();
    auto reader = f.screen_reader();
    // The first set shows messages, pickers and a preview; the second shows a running download and
    // a badge. Together they bring up the texts of the different card states.
    for (const auto& rows : {std::vector<RowState>{RowState().says("Nie udało się: brak sieci"),
                                                   RowState().says("Wstrzymane.").sample()},
                             std::vector<RowState>{RowState().running(), RowState().done()}}) {
        set_rows(f, rows);
        const auto texts = f.shown_texts();
        // Guards the comparison below: with an empty list nothing could be missing, and the test
        // would pass without having checked a text.
        EXPECT_GE(texts.size(), 12u);
        // The tree is read from another process and can lag behind the window, so the reader waits
        // for the texts instead of reading once.
        const atspi::Tree tree = reader->wait_for(texts);
        EXPECT_THAT(atspi::missing(tree, texts), testing::IsEmpty());
        EXPECT_THAT(atspi::missing(tree, {{"label", "Witaj w QORV Voice"}, {"image", ""}}),
                    testing::IsEmpty());
        int images = 0;
        // Adds 1 for each image with the visible state. Images that are in the tree but not shown
        // do not count.
        for (const atspi::Node& n : atspi::all(tree, "image")) images += n.has("visible");
        EXPECT_EQ(images, 1) << "the logo before the welcome title";
        EXPECT_THAT(atspi::other_roles(tree), testing::IsEmpty());
        EXPECT_THAT(atspi::blank_labels(tree), testing::IsEmpty());
        EXPECT_TRUE(atspi::all(tree, "text").empty());
    }
}

}  // namespace
