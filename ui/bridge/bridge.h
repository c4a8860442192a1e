#pragma once
// The one way across the UI-thread boundary. The windows and everything in them belong to the
// UI thread; other threads carry WeakWindow handles and post closures that run there.
//
//   post_to_ui(fn)        any thread; fn runs once on the UI thread, in posting order. Before
//                         the UI context exists, and after the event loop has ended, the
//                         closure is dropped unrun. Posts made after the context exists but
//                         before the loop runs wait for it (the start-up page models rely on it).
//   WeakWindow            a non-owning handle of a root window; upgrade() yields the window only
//                         on the thread that made the handle and only while the window lives.
//   ui_query_blocking     a worker asks the UI thread a yes/no question and waits up to 2 s.
//   connect_callback      binds the one handler of a window's callback (a QML signal).
#include <QPointer>
#include <QQuickWindow>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

class QTimer;

namespace qorv_ui {

class WeakWindow {
  public:
    WeakWindow() = default;
    // Made on the UI thread; the handle remembers it.
    explicit WeakWindow(QQuickWindow* window);

    QQuickWindow* upgrade() const;
    // Reads a root property, or an invalid QVariant when the handle cannot be upgraded.
    QVariant property(const char* name) const;
    // Sets a root property; false when the handle cannot be upgraded or the property is unknown.
    bool set_property(const char* name, const QVariant& value) const;

  private:
    QPointer<QQuickWindow> window_;
    std::thread::id creator_{};
};

using UiTask = std::function<void()>;

// Installs the UI context: from now on posts are queued for the UI thread. Call on the UI
// thread once the application object exists.
void open_ui_context();
// After the event loop has returned: later posts are dropped.
void close_ui_context();
bool ui_context_open();

// Returns whether the closure was queued.
bool post_to_ui(UiTask task);

// Posts a closure that sets one property of the window behind `window`.
void post_property(const WeakWindow& window, const char* name, QVariant value);
// Posts `apply` for the window, run only while its property `key_name` still equals `key`.
void post_if_key(const WeakWindow& window, const char* key_name, QVariant key,
                 std::function<void(QQuickWindow&)> apply);

// Asks `question` of the window on the UI thread; true only when it answered true in time.
// A question dropped unrun answers false at once. The caller holds no shared-state lock.
bool ui_query_blocking(const WeakWindow& window, std::function<bool(QQuickWindow*)> question,
                       std::chrono::milliseconds timeout = std::chrono::seconds(2));

// UI timers (UI thread only); they fire while the event loop runs.
void single_shot(std::chrono::milliseconds delay, UiTask task);
// Runs `task` every `interval` until `owner` is gone or the returned timer is stopped.
QTimer* repeat_every(std::chrono::milliseconds interval, QObject* owner, UiTask task);

// Runs `task` on the UI loop after any of the named properties of `root` changed, until `root` is
// gone or the returned watcher is deleted; instead of polling them. Null (and nothing watched)
// when one of the properties is missing or has no change signal.
QObject* on_property_changes(QObject* root, std::initializer_list<const char*> properties,
                             UiTask task);

// A callback's handler gets the signal's arguments as variants.
using Callback = std::function<void(const QVariantList& args)>;
// Binds `handler` to the signal `name` of `root`, replacing the handler bound before.
// False when the root has no such signal.
bool connect_callback(QObject* root, const char* name, Callback handler);

// A handler's i-th argument; a missing one reads as false, 0 or "".
inline bool arg_bool(const QVariantList& a, int i) { return i < a.size() && a[i].toBool(); }
inline int arg_int(const QVariantList& a, int i) { return i < a.size() ? a[i].toInt() : 0; }
inline std::string arg_text(const QVariantList& a, int i) {
    return i < a.size() ? a[i].toString().toStdString() : std::string();
}

}  // namespace qorv_ui
