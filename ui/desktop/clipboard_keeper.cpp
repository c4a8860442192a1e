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

}  // namespace

void keep_selections_at_quit() {
    using namespace std::chrono_literals;
    // First the user's own content back where our text stands only for a paste under way.
    qorv::stop_pastes();
    run_while_serving([] {
        if (!qorv::wait_for_running_restore(5s))
            qlog::warn(kTarget, "clipboard: a restore still runs at the quit");
    });
    qorv::finish_restores();

    QClipboard* cb = QGuiApplication::clipboard();
    std::vector<platform::Selection> owned;
    if (cb->ownsClipboard()) {
        // The toolkit offers it to a clipboard manager itself when the application ends.
        if (platform::clipboard_manager_running())
            qlog::info(kTarget, "clipboard: left to the clipboard manager");
        else
            owned.push_back(platform::Selection::Clipboard);
    }
    if (cb->supportsSelection() && cb->ownsSelection())
        owned.push_back(platform::Selection::Primary);
    if (owned.empty()) return;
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

}  // namespace qorv_ui
