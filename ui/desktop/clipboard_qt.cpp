// The clipboard and PRIMARY through QClipboard for what the program itself holds, and through the
// X11 selection reader, on the caller's thread, for what another program holds.
#include "desktop/clipboard_qt.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "log.h"
#include "platform/x11_selections.h"

namespace qorv_ui {
namespace {

// Set on the UI thread while one of our own calls reads the clipboard, so that only another
// program's fetch counts as taking our text.
thread_local bool g_own_call = false;

// Who fetched our text, one entry per fetch: the X client of the asking window, 0 where that
// cannot be told (no X, or a fetch of ours in process whose client is not known).
class FetchLog {
  public:
    void add(std::uint32_t client) {
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
    }
    std::uint64_t count(std::uint64_t client) const {
        std::lock_guard lock(mutex_);
        std::uint64_t n = 0;
        for (std::uint32_t c : clients_) n += client == 0 || c == 0 || c == client;
        return n;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> clients_;
};

// The X client asking for a selection of ours right now. The toolkit answers a SelectionRequest
// at once, in the same turn of its event handling, so the fetch it makes of our text is the one
// of the request seen last; any other event, X's or the toolkit's own (a key that pastes in one
// of our windows), ends that turn. UI thread only.
struct Asker {
    bool in_request = false;
    std::uint32_t client = 0;
};
Asker g_asker;

// The toolkit's own X connection, where it has one: asked for the selection's owner from any
// thread (a round trip to the X server, never to the owner), so that another program's content is
// read on the caller's thread and the toolkit's own on the UI thread.
struct X11Side {
    xcb_connection_t* c = nullptr;
    std::uint32_t base = 0, mask = 0;  // the range of the toolkit's own window ids

    static const X11Side& get() {
        static const X11Side side = [] {
            X11Side s;
            auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            s.c = x11 ? x11->connection() : nullptr;
            if (s.c) {
                s.base = xcb_get_setup(s.c)->resource_id_base;
                s.mask = xcb_get_setup(s.c)->resource_id_mask;
            }
            return s;
        }();
        return side;
    }

    xcb_atom_t atom(const char* name) const {
        auto* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_NONE);
        std::free(r);
        return a;
    }

    std::uint32_t owner(const char* selection) const {
        const xcb_atom_t sel = atom(selection);
        auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, sel), nullptr);
        const std::uint32_t w = r ? r->owner : 0;
        std::free(r);
        return w;
    }

    bool is_ours(std::uint32_t window) const { return window && (window & ~mask) == base; }
    std::uint32_t client_of(std::uint32_t window) const { return window & ~mask; }
};

// Watches the toolkit's X events for the requests of our selections, and its own events for the
// end of one: installed once, on the UI thread, as our text is first set.
class RequestWatch final : public QObject, public QAbstractNativeEventFilter {
  public:
    static void install() {
        static RequestWatch* watch = nullptr;  // lives as long as the toolkit
        QCoreApplication* app = QCoreApplication::instance();
        if (watch || !app) return;
        watch = new RequestWatch(app);
        app->installNativeEventFilter(watch);
        app->installEventFilter(watch);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        g_asker = {};
        if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(e);
            g_asker = {true, X11Side::get().client_of(r->requestor)};
        }
        return false;
    }

  protected:
    bool eventFilter(QObject*, QEvent*) override {
        g_asker = {};
        return false;
    }

  private:
    explicit RequestWatch(QObject* parent) : QObject(parent) {}
};

// Our text on a selection, logging the fetches of other programs with who asked: the client of
// the requesting window, or our own for a fetch in process (one of our windows pasting).
class OurText final : public QMimeData {
  public:
    explicit OurText(std::shared_ptr<FetchLog> fetches) : fetches_(std::move(fetches)) {}

  protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (!g_own_call) {
            const X11Side& x = X11Side::get();
            const std::uint32_t client = g_asker.in_request ? g_asker.client : x.c ? x.base : 0;
            qlog::debug("qorv_voice::paste", "clipboard: {} fetched by client {:#x}",
                        mime.toStdString(), client);
            fetches_->add(client);
        }
        return QMimeData::retrieveData(mime, type);
    }

  private:
    std::shared_ptr<FetchLog> fetches_;
};

// Another program's formats as the toolkit names them, so that setting them again offers what
// the owner offered: the text under "text/plain" (the toolkit derives UTF8_STRING, STRING and
// TEXT from it), everything else under its own name.
qorv::ClipboardSnapshot snapshot_of(const platform::SelectionContent& content) {
    qorv::ClipboardSnapshot out;
    std::optional<std::string> text, latin1;
    for (const auto& t : content.targets) {
        if (t.format != 8 || t.target.starts_with("application/x-qt-")) continue;
        if (t.target == "UTF8_STRING") {
            text = t.data;
        } else if (t.target == "STRING") {
            latin1 = QString::fromLatin1(t.data.data(), qsizetype(t.data.size())).toStdString();
        } else if (t.target != "TEXT" && t.target != "COMPOUND_TEXT" && t.target != "text/plain") {
            out.formats.push_back({t.target, t.data});
        }
    }
    if (!text) text = latin1;
    if (text) out.formats.insert(out.formats.begin(), {"text/plain", *text});
    return out;
}

class QtClipboard final : public qorv::Clipboard {
  public:
    QtClipboard(std::chrono::milliseconds timeout, QClipboard::Mode mode)
        : timeout_(timeout),
          mode_(mode),
          name_(mode == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY") {}

    qorv::ClipboardRead save(std::chrono::milliseconds limit) override {
        const X11Side& x = X11Side::get();
        if (!x.c) return own_snapshot(0, false).value_or(qorv::ClipboardRead{});
        const std::uint32_t owner = x.owner(name_);
        if (owner == 0) return {qorv::ClipboardSnapshot{}, {}, 0};
        if (x.is_ours(owner)) {
            if (auto own = own_snapshot(owner, true)) return *own;
            // Another program has copied since: it is asked off the UI thread like any other.
        }
        platform::SelectionRead read = platform::read_selection(name_, limit);
        if (!read.content) return {std::nullopt, read.error, owner};
        return {snapshot_of(*read.content), {}, read.content->owner};
    }

    std::optional<std::string> text(std::chrono::milliseconds limit) override {
        const X11Side& x = X11Side::get();
        if (x.c) {
            const std::uint32_t owner = x.owner(name_);
            if (owner == 0) return std::nullopt;
            if (!x.is_ours(owner)) return platform::read_selection_text(name_, limit).text;
        }
        const bool only_own = x.c != nullptr;
        auto r = on_ui<std::optional<std::string>>(
            [mode = mode_, only_own]() -> std::optional<std::string> {
                // Another program's copy since the owner was asked: not read here.
                if (!available(mode) || (only_own && !owns(mode))) return std::nullopt;
                const QMimeData* md = QGuiApplication::clipboard()->mimeData(mode);
                if (!md || !md->hasText()) return std::nullopt;
                return md->text().toStdString();
            });
        return r ? *r : std::nullopt;
    }

    qorv::Status set_text(const std::string& text) override {
        auto fetches = std::make_shared<FetchLog>();
        {
            std::lock_guard lock(fetches_mutex_);
            fetches_ = fetches;
        }
        auto r = on_ui<bool>([text, mode = mode_, fetches, name = name_] {
            if (!available(mode)) return false;
            RequestWatch::install();
            auto* md = new OurText(fetches);
            md->setText(QString::fromStdString(text));
            QGuiApplication::clipboard()->setMimeData(md, mode);
            const X11Side& x = X11Side::get();
            return !x.c || x.is_ours(x.owner(name));
        });
        if (!r) return qorv::Error("the clipboard did not answer in time");
        if (!*r) {
            return qorv::Error(available(mode_) ? "the X server did not give us the selection"
                                                : "the desktop has no primary selection");
        }
        return qorv::ok_status();
    }

    qorv::Status restore(const qorv::ClipboardSnapshot& saved) override {
        auto r = on_ui<bool>([saved, mode = mode_] {
            if (available(mode)) put(saved, mode);
            return true;
        });
        if (!r) return qorv::Error("the clipboard did not answer in time");
        return qorv::ok_status();
    }

    bool put_back_if_ours(const qorv::ClipboardSnapshot& saved, const std::string& ours) override {
        auto r = on_ui<bool>([saved, ours, mode = mode_, name = name_] {
            if (!available(mode) || !owns(mode)) return false;
            // The X server's word, not the toolkit's: the news of another program's copy may
            // still wait in the toolkit's queue.
            const X11Side& x = X11Side::get();
            if (x.c && !x.is_ours(x.owner(name))) return false;
            const QMimeData* md = QGuiApplication::clipboard()->mimeData(mode);
            if (!md || !md->hasText() || md->text().toStdString() != ours) return false;
            put(saved, mode);
            return true;
        });
        return r && *r;
    }

    std::uint64_t owner() override {
        const X11Side& x = X11Side::get();
        return x.c ? x.owner(name_) : 0;
    }

    std::optional<std::uint64_t> fetches(std::uint64_t client) override {
        std::lock_guard lock(fetches_mutex_);
        if (!fetches_) return std::nullopt;
        return fetches_->count(client);
    }

  private:
    // X11 has a PRIMARY selection beside the clipboard; other desktops may not.
    static bool available(QClipboard::Mode mode) {
        return mode == QClipboard::Clipboard || QGuiApplication::clipboard()->supportsSelection();
    }
    static bool owns(QClipboard::Mode mode) {
        QClipboard* cb = QGuiApplication::clipboard();
        return mode == QClipboard::Clipboard ? cb->ownsClipboard() : cb->ownsSelection();
    }

    // `saved` on the selection; nothing saved empties it.
    static void put(const qorv::ClipboardSnapshot& saved, QClipboard::Mode mode) {
        QClipboard* cb = QGuiApplication::clipboard();
        if (saved.formats.empty()) {
            cb->clear(mode);
            return;
        }
        auto* md = new QMimeData;
        for (const auto& f : saved.formats) {
            md->setData(QString::fromStdString(f.mime), QByteArray::fromStdString(f.data));
        }
        cb->setMimeData(md, mode);
    }

    // What the toolkit holds itself (no other program is asked): on the UI thread; nothing when
    // `only_own` and the toolkit has heard meanwhile that another program took the selection.
    // Without an X connection of the toolkit's (another platform) it reads whatever owns it.
    std::optional<qorv::ClipboardRead> own_snapshot(std::uint32_t owner, bool only_own) {
        auto r = on_ui<std::optional<qorv::ClipboardRead>>(
            [mode = mode_, owner, only_own]() -> std::optional<qorv::ClipboardRead> {
                qorv::ClipboardRead out;
                out.owner = owner;
                if (!available(mode)) {
                    out.error = "the desktop has no primary selection";
                    return out;
                }
                if (only_own && !owns(mode)) return std::nullopt;
                const QMimeData* md = QGuiApplication::clipboard()->mimeData(mode);
                out.snapshot.emplace();
                if (!md) return out;
                for (const QString& f : md->formats()) {
                    // Qt's own internal formats are derived from the others when set again.
                    if (f.startsWith(QLatin1String("application/x-qt-"))) continue;
                    const QByteArray data = md->data(f);
                    out.snapshot->formats.push_back({f.toStdString(), data.toStdString()});
                }
                return out;
            });
        if (!r)
            return qorv::ClipboardRead{std::nullopt, "the clipboard did not answer in time", owner};
        return *r;
    }

    template <typename T, typename F>
    std::optional<T> on_ui(F fn) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return std::nullopt;
        // Ours, so not another program's fetch of our text.
        auto own = [fn] {
            g_own_call = true;
            auto result = fn();
            g_own_call = false;
            return result;
        };
        if (QThread::currentThread() == app->thread()) return own();
        struct Call {
            std::promise<T> promise;
            std::atomic<bool> abandoned{false};
        };
        auto call = std::make_shared<Call>();
        auto future = call->promise.get_future();
        // A call that comes too late (the UI thread was busy) must not change the clipboard
        // behind its caller's back.
        QMetaObject::invokeMethod(
            app,
            [call, own] {
                if (call->abandoned.load()) return;
                call->promise.set_value(own());
            },
            Qt::QueuedConnection);
        if (future.wait_for(timeout_) != std::future_status::ready) {
            call->abandoned.store(true);
            return std::nullopt;
        }
        return future.get();
    }

    std::chrono::milliseconds timeout_;
    QClipboard::Mode mode_;
    const char* name_;  // the X selection
    std::mutex fetches_mutex_;
    std::shared_ptr<FetchLog> fetches_;  // of the text set last
};

}  // namespace

std::shared_ptr<qorv::Clipboard> make_qt_clipboard(std::chrono::milliseconds timeout) {
    return std::make_shared<QtClipboard>(timeout, QClipboard::Clipboard);
}

std::shared_ptr<qorv::Clipboard> make_qt_primary_selection(std::chrono::milliseconds timeout) {
    return std::make_shared<QtClipboard>(timeout, QClipboard::Selection);
}

}  // namespace qorv_ui
