#include "desktop/clipboard_keeper.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "dictation/paste.h"
#include "log.h"
#include "platform/selection_keeper.h"

namespace qorv_ui {
namespace {

constexpr const char* kTarget = "qorv_voice::clipboard";
// How long a clipboard manager is given to save the clipboard at the quit.
constexpr std::chrono::milliseconds kManagerLimit{1000};

// Runs `job` on a worker while this thread keeps answering for our selections: the owner of a
// selection is the toolkit on the UI thread, and what `job` asks of it must be answered.
void run_while_serving(const std::function<void()>& job) {
    std::atomic<bool> done{false};
    QCoreApplication* app = QCoreApplication::instance();
    std::thread worker([&] {
        job();
        done = true;
        // Wakes the wait below; an empty call is enough.
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    });
    // The user's keys and clicks wait: the program is past its end.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

// First the user's own content back where our text stands only for a paste under way.
void finish_pastes() {
    using namespace std::chrono_literals;
    qorv::stop_pastes();
    run_while_serving([] {
        if (!qorv::wait_for_running_restore(5s))
            qlog::warn(kTarget, "clipboard: a restore still runs at the quit");
    });
    qorv::finish_restores();
}

// The CLIPBOARD offered to a running clipboard manager, with our own short bound; true when it
// saved it.
bool leave_to_manager() {
    platform::ManagerHandOver handed = platform::ManagerHandOver::NoManager;
    run_while_serving([&] { handed = platform::hand_clipboard_to_manager(kManagerLimit); });
    switch (handed) {
        case platform::ManagerHandOver::Saved:
            qlog::info(kTarget, "clipboard: left to the clipboard manager");
            return true;
        case platform::ManagerHandOver::NoManager:
            return false;
        case platform::ManagerHandOver::Refused:
        case platform::ManagerHandOver::NoAnswer:
            qlog::warn(kTarget, "clipboard: the clipboard manager {}; the keeper takes it",
                       handed == platform::ManagerHandOver::Refused ? "saved nothing"
                                                                    : "did not answer in time");
            return false;
    }
    return false;
}

void leave_to_keeper(const std::vector<platform::Selection>& owned) {
    platform::KeptSelections kept;
    run_while_serving([&] { kept = platform::keep_selections(owned); });
    for (platform::Selection s : kept.kept) {
        if (kept.keeper)
            qlog::info(kTarget, "clipboard: {} kept by process {}", platform::selection_name(s),
                       kept.keeper);
        else
            qlog::info(kTarget, "clipboard: {} kept by the system", platform::selection_name(s));
    }
    for (const std::string& why : kept.problems)
        qlog::warn(kTarget, "clipboard: not kept: {}", why);
}

// The toolkit, ending while it owns a selection, offers the CLIPBOARD to a clipboard manager
// again and waits five seconds for the answer. Once the manager and the keeper have had theirs,
// it is let hear that they took over, and what it still owns is let go (a manager takes the
// CLIPBOARD when its owner lets go, as when we end).
void leave_nothing_to_the_toolkit() {
    QClipboard* cb = QGuiApplication::clipboard();
    auto owns_any = [cb] {
        return cb->ownsClipboard() || (cb->supportsSelection() && cb->ownsSelection());
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (owns_any() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (cb->ownsClipboard()) cb->clear(QClipboard::Clipboard);
    if (cb->supportsSelection() && cb->ownsSelection()) cb->clear(QClipboard::Selection);
}

}  // namespace

void keep_selections_at_quit() {
    finish_pastes();
    QClipboard* cb = QGuiApplication::clipboard();
    const bool manager = platform::clipboard_manager_running();
    std::vector<platform::Selection> owned;
    if (cb->ownsClipboard() && !(manager && leave_to_manager()))
        owned.push_back(platform::Selection::Clipboard);
    if (cb->supportsSelection() && cb->ownsSelection())
        owned.push_back(platform::Selection::Primary);
    if (!owned.empty()) leave_to_keeper(owned);
    if (manager) leave_nothing_to_the_toolkit();
}

}  // namespace qorv_ui
