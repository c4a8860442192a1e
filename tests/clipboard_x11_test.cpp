// needs: ui
// Paste and selection copy against the real X server: a test window receives the synthesized
// Ctrl+V / Ctrl+C, and the user's clipboard (text or an image, held by xclip) comes back.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <atomic>
#include <functional>
#include <thread>

#include "desktop/clipboard_qt.h"
#include "dictation/paste.h"
#include "selection_util.h"
#include "test_util.h"
#include "x11_client.h"

using namespace qorv;
using namespace std::chrono_literals;

namespace {

QGuiApplication* app() {
    static int argc = 1;
    static char name[] = "clipboard_x11_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return new QGuiApplication(argc, argv);
    }();
    return a;
}

using selutil::on_worker;
using selutil::serve;
using selutil::serve_until;
using selutil::xclip_in;
using selutil::xclip_out;

// The Qt clipboard with a record of the paste's restore step: the restore worker puts the saved
// clipboard back while it still holds our text; `settled` is set once that step is over either
// way.
class WatchedClipboard final : public Clipboard {
  public:
    explicit WatchedClipboard(std::shared_ptr<Clipboard> inner) : inner_(std::move(inner)) {}
    ClipboardRead save(std::chrono::milliseconds limit) override { return inner_->save(limit); }
    std::optional<std::string> text(std::chrono::milliseconds limit) override {
        return inner_->text(limit);
    }
    Status set_text(const std::string& text) override { return inner_->set_text(text); }
    Status restore(const ClipboardSnapshot& saved) override {
        auto st = inner_->restore(saved);
        settled = true;
        return st;
    }
    bool put_back_if_ours(const ClipboardSnapshot& saved, const std::string& ours) override {
        const bool done = inner_->put_back_if_ours(saved, ours);
        settled = true;
        return done;
    }
    std::uint64_t owner() override { return inner_->owner(); }
    std::optional<std::uint64_t> fetches(std::uint64_t client) override {
        return inner_->fetches(client);
    }
    std::atomic<bool> settled{false};

  private:
    std::shared_ptr<Clipboard> inner_;
};

class ClipboardX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testutil::have_display()) GTEST_SKIP() << "no X display";
        app();
        watched = std::make_shared<WatchedClipboard>(qorv_ui::make_qt_clipboard(1500ms));
        env.clipboard = watched;
        env.notify = [this](const StatusNotice& n) { notices.push_back(n.text); };
    }
    // Serves the UI thread until the paste's restore step is over.
    bool wait_for_restore() {
        return serve_until([&] { return watched->settled.load(); });
    }
    PasteEnv env;
    std::shared_ptr<WatchedClipboard> watched;
    std::vector<std::string> notices;
};

TEST_F(ClipboardX11, PasteInsertsOurTextAndBringsBackTheUsersText) {
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    xclip_in("schowek użytkownika");
    std::optional<Error> err;
    const std::string text = "Dzień dobry, to jest dyktat.\nDruga linia";
    ASSERT_TRUE(on_worker([&] { err = paste_text(env, text).error; }));
    ASSERT_FALSE(err) << err->chain();
    std::optional<std::string> pasted;
    on_worker([&] { pasted = client.wait_for("paste", 3000); });
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, "paste " + testutil::to_hex(text));
    ASSERT_TRUE(wait_for_restore());
    EXPECT_EQ(xclip_out(), "schowek użytkownika");
    EXPECT_TRUE(notices.empty());
}

// A window that asks for the pasted text only after the 400 ms (a busy machine, a busy program)
// still gets our text, not the user's clipboard put back before it asked.
TEST_F(ClipboardX11, AWindowSlowToAskForTheTextStillGetsIt) {
    testutil::X11TestClient client({"--fetch-after", "1200"});
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    xclip_in("schowek użytkownika");
    std::optional<Error> err;
    ASSERT_TRUE(on_worker([&] { err = paste_text(env, "dyktat").error; }));
    ASSERT_FALSE(err) << err->chain();
    std::optional<std::string> pasted;
    on_worker([&] { pasted = client.wait_for("paste", 5000); });
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, "paste " + testutil::to_hex("dyktat"));
    ASSERT_TRUE(wait_for_restore());
    EXPECT_EQ(xclip_out(), "schowek użytkownika");
}

TEST_F(ClipboardX11, AnImageOnTheClipboardSurvivesAPaste) {
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    const std::string png = selutil::png_bytes();
    xclip_in(png, "image/png");
    ASSERT_EQ(xclip_out("image/png"), png);
    std::optional<Error> err;
    ASSERT_TRUE(on_worker([&] { err = paste_text(env, "tekst").error; }));
    ASSERT_FALSE(err) << err->chain();
    std::optional<std::string> pasted;
    on_worker([&] { pasted = client.wait_for("paste", 3000); });
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, "paste " + testutil::to_hex("tekst"));
    ASSERT_TRUE(wait_for_restore());
    EXPECT_EQ(xclip_out("image/png"), png);
}

TEST_F(ClipboardX11, ACopyMadeDuringTheWaitWins) {
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    xclip_in("stary");
    // Time enough for the other program's copy to land before the restore looks; the restore
    // step is then waited for, not a time.
    env.timing.restore_after = 3s;
    std::optional<Error> err;
    ASSERT_TRUE(on_worker([&] { err = paste_text(env, "wklejony").error; }));
    ASSERT_FALSE(err) << err->chain();
    xclip_in("skopiowany w międzyczasie");
    ASSERT_EQ(xclip_out(), "skopiowany w międzyczasie");
    ASSERT_FALSE(watched->settled) << "the restore looked before the other copy landed";
    ASSERT_TRUE(wait_for_restore());
    EXPECT_EQ(xclip_out(), "skopiowany w międzyczasie");
}

TEST_F(ClipboardX11, CopySelectionGivesTheSelectionAndRestores) {
    struct Row {
        const char* name;
        std::vector<std::string> client_args;
        std::optional<std::string> text;
        std::string error;
        bool waits_the_timeout;  // nothing came: the copy waited its 400 ms
    };
    const Row rows[] = {
        {"a selection", {"--selection", "zaznaczony tekst "}, "zaznaczony tekst ", "", false},
        {"nothing selected", {}, std::nullopt, "nothing selected", true},
        {"a blank selection", {"--selection", "  \n\t "}, std::nullopt, "nothing selected", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::X11TestClient client(row.client_args);
        ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
        xclip_in("poprzedni");
        CopyResult r;
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(on_worker([&] { r = copy_selection(env); }));
        if (row.waits_the_timeout) EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
        EXPECT_EQ(r.text, row.text);
        EXPECT_EQ(r.error, row.error);
        EXPECT_EQ(xclip_out(), "poprzedni");
    }
}

TEST_F(ClipboardX11, FailedKeysAreAFailureAndCopyStillRestores) {
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    xclip_in("poprzedni");
    env.press_chord = [](const KeyChord&) -> Status { return Error("display lost"); };
    std::optional<Error> err;
    ASSERT_TRUE(on_worker([&] { err = paste_text(env, "nie wklei się").error; }));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "display lost");
    CopyResult r;
    xclip_in("poprzedni");
    ASSERT_TRUE(on_worker([&] { r = copy_selection(env); }));
    EXPECT_EQ(r.error, "display lost");
    EXPECT_EQ(xclip_out(), "poprzedni");
}

TEST_F(ClipboardX11, AnOwnerThatNeverAnswersGivesANoticeNotAHang) {
    testutil::X11TestClient client({"--hang-owner"});
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs));
    env.timing.save_limit = 300ms;
    const auto t0 = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    bool finished = on_worker(
        [&] {
            paste_text(env, "tekst");
            took = std::chrono::steady_clock::now() - t0;
        },
        20s);
    EXPECT_TRUE(finished);
    // The worker gives up on its own, and the UI thread never waits for that owner.
    EXPECT_LT(took, 2s);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], "Schowek nie odpowiada");
    serve(1s);
}

}  // namespace
