#include "bridge/bridge.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qorv_ui {
namespace {

// The event-loop proxy slot: a context object on the UI thread, behind its own lock so
// workers can post while start-up or shut-down changes it.
struct UiContext {
    std::mutex lock;
    QObject* context = nullptr;
    bool ended = false;
};
UiContext& ui_context() {
    static UiContext c;
    return c;
}

}  // namespace

WeakWindow::WeakWindow(QQuickWindow* window)
    : window_(window), creator_(std::this_thread::get_id()) {}

QQuickWindow* WeakWindow::upgrade() const {
    if (std::this_thread::get_id() != creator_) return nullptr;
    return window_.data();
}

QVariant WeakWindow::property(const char* name) const {
    QQuickWindow* w = upgrade();
    return w ? w->property(name) : QVariant();
}

bool WeakWindow::set_property(const char* name, const QVariant& value) const {
    QQuickWindow* w = upgrade();
    if (!w || w->metaObject()->indexOfProperty(name) < 0) return false;
    return w->setProperty(name, value);
}

void open_ui_context() {
    auto& c = ui_context();
    std::lock_guard g(c.lock);
    if (c.context || c.ended) return;
    c.context = new QObject(QCoreApplication::instance());
}

void close_ui_context() {
    auto& c = ui_context();
    std::lock_guard g(c.lock);
    c.ended = true;
    delete c.context;  // queued closures for it are discarded with it
    c.context = nullptr;
}

bool ui_context_open() {
    auto& c = ui_context();
    std::lock_guard g(c.lock);
    return c.context != nullptr;
}

bool post_to_ui(UiTask task) {
    auto& c = ui_context();
    std::lock_guard g(c.lock);
    if (!c.context) return false;
    return QMetaObject::invokeMethod(c.context, std::move(task), Qt::QueuedConnection);
}

void post_property(const WeakWindow& window, const char* name, QVariant value) {
    post_to_ui([window, name, value = std::move(value)] { window.set_property(name, value); });
}

void post_if_key(const WeakWindow& window, const char* key_name, QVariant key,
                 std::function<void(QQuickWindow&)> apply) {
    post_to_ui([window, key_name, key = std::move(key), apply = std::move(apply)] {
        QQuickWindow* w = window.upgrade();
        if (!w || w->property(key_name) != key) return;
        apply(*w);
    });
}

namespace {

// Shared between the waiting worker and the posted question; the question's destructor
// answers "no" when it never ran, so the worker does not wait for nothing.
struct Answer {
    std::mutex lock;
    std::condition_variable cv;
    std::optional<bool> value;
    void give(bool v) {
        std::lock_guard g(lock);
        if (!value) value = v;
        cv.notify_all();
    }
};

struct Asker {
    std::shared_ptr<Answer> answer;
    explicit Asker(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;
    ~Asker() { answer->give(false); }
};

}  // namespace

bool ui_query_blocking(const WeakWindow& window, std::function<bool(QQuickWindow*)> question,
                       std::chrono::milliseconds timeout) {
    auto answer = std::make_shared<Answer>();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto asker = std::make_shared<Asker>(answer);
    bool posted = post_to_ui([asker, window, question = std::move(question)] {
        QQuickWindow* w = window.upgrade();
        asker->answer->give(w ? question(w) : false);
    });
    asker.reset();  // from here only the posted closure keeps the asker alive
    if (!posted) return false;
    std::unique_lock g(answer->lock);
    if (!answer->cv.wait_until(g, deadline, [&] { return answer->value.has_value(); }))
        return false;
    return *answer->value;
}

void single_shot(std::chrono::milliseconds delay, UiTask task) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(task));
}

QTimer* repeat_every(std::chrono::milliseconds interval, QObject* owner, UiTask task) {
    auto* t = new QTimer(owner);
    t->setInterval(interval);
    QObject::connect(t, &QTimer::timeout, t, std::move(task));
    t->start();
    return t;
}

namespace {

// Receives one signal of one root, or the change signals of some of its properties, and hands
// the arguments (none for a change) to the handler. It has no meta-object of its own: the
// connections target the first method index past QObject's, which qt_metacall below takes as
// "the signal fired".
class SignalRelay : public QObject {
  public:
    SignalRelay(QObject* root, QMetaMethod signal, Callback handler)
        : QObject(root), signal_(signal), handler_(std::move(handler)) {}

    int qt_metacall(QMetaObject::Call call, int id, void** argv) override {
        id = QObject::qt_metacall(call, id, argv);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id == 0) {
            QVariantList args;
            for (int i = 0; signal_.isValid() && i < signal_.parameterCount(); ++i) {
                QMetaType type = signal_.parameterMetaType(i);
                if (type.id() == QMetaType::QVariant)
                    args << *static_cast<QVariant*>(argv[i + 1]);
                else
                    args << QVariant(type, argv[i + 1]);
            }
            if (handler_) handler_(args);
        }
        return -1;
    }

  private:
    QMetaMethod signal_;
    Callback handler_;
};

QByteArray relay_name(const char* name) { return QByteArray("callback:") + name; }

}  // namespace

bool connect_callback(QObject* root, const char* name, Callback handler) {
    const QMetaObject* meta = root->metaObject();
    int index = -1;
    for (int i = 0; i < meta->methodCount(); ++i) {
        QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == name) {
            index = i;
            break;
        }
    }
    if (index < 0) return false;
    QString tag = QString::fromLatin1(relay_name(name));
    const QObjectList children = root->children();  // a copy: deleting changes the original
    for (QObject* old : children)
        if (old->objectName() == tag) delete old;
    auto* relay = new SignalRelay(root, meta->method(index), std::move(handler));
    relay->setObjectName(tag);
    QMetaObject::connect(root, index, relay, QObject::staticMetaObject.methodCount(),
                         Qt::DirectConnection, nullptr);
    return true;
}

QObject* on_property_changes(QObject* root, std::initializer_list<const char*> properties,
                             UiTask task) {
    const QMetaObject* meta = root->metaObject();
    std::vector<int> notifiers;
    for (const char* name : properties) {
        const int at = meta->indexOfProperty(name);
        if (at < 0 || !meta->property(at).hasNotifySignal()) return nullptr;
        notifiers.push_back(meta->property(at).notifySignalIndex());
    }
    auto* relay = new SignalRelay(root, QMetaMethod(),
                                  [task = std::move(task)](const QVariantList&) { task(); });
    // Queued: the task sees the window as the change left it, after the handler that made it.
    for (int notifier : notifiers)
        QMetaObject::connect(root, notifier, relay, QObject::staticMetaObject.methodCount(),
                             Qt::QueuedConnection, nullptr);
    return relay;
}

}  // namespace qorv_ui
