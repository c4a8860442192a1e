#include "desktop/clipboard_qt.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>

namespace qorv_ui {
namespace {

// Set on the UI thread while one of our own calls reads the clipboard, so that only another
// program's fetch counts as taking our text.
thread_local bool g_own_call = false;

// Our text on a selection, telling when someone else fetched it.
class OurText final : public QMimeData {
public:
    explicit OurText(std::shared_ptr<std::atomic<bool>> taken) : taken_(std::move(taken)) {}

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (!g_own_call) taken_->store(true);
        return QMimeData::retrieveData(mime, type);
    }

private:
    std::shared_ptr<std::atomic<bool>> taken_;
};

class QtClipboard final : public qorv::Clipboard {
public:
    QtClipboard(std::chrono::milliseconds timeout, QClipboard::Mode mode)
        : timeout_(timeout), mode_(mode) {}

    qorv::ClipboardRead save() override {
        auto r = on_ui<qorv::ClipboardRead>([mode = mode_] {
            qorv::ClipboardRead out;
            if (!available(mode)) {
                out.error = "the desktop has no primary selection";
                return out;
            }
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
        if (!r) return {std::nullopt, "the clipboard did not answer in time"};
        return *r;
    }

    std::optional<std::string> text() override {
        auto r = on_ui<std::optional<std::string>>([mode = mode_]() -> std::optional<std::string> {
            if (!available(mode)) return std::nullopt;
            const QMimeData* md = QGuiApplication::clipboard()->mimeData(mode);
            if (!md || !md->hasText()) return std::nullopt;
            return md->text().toStdString();
        });
        return r ? *r : std::nullopt;
    }

    std::optional<std::string> set_text(const std::string& text) override {
        auto taken = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(taken_mutex_);
            taken_ = taken;
        }
        auto r = on_ui<bool>([text, mode = mode_, taken] {
            if (!available(mode)) return false;
            auto* md = new OurText(taken);
            md->setText(QString::fromStdString(text));
            QGuiApplication::clipboard()->setMimeData(md, mode);
            return true;
        });
        if (!r) return std::string("the clipboard did not answer in time");
        if (!*r) return std::string("the desktop has no primary selection");
        return std::nullopt;
    }

    std::optional<std::string> restore(const qorv::ClipboardSnapshot& saved) override {
        auto r = on_ui<bool>([saved, mode = mode_] {
            QClipboard* cb = QGuiApplication::clipboard();
            if (!available(mode)) return true;
            if (saved.formats.empty()) {
                cb->clear(mode);
                return true;
            }
            auto* md = new QMimeData;
            for (const auto& f : saved.formats) {
                md->setData(QString::fromStdString(f.mime), QByteArray::fromStdString(f.data));
            }
            cb->setMimeData(md, mode);
            return true;
        });
        if (!r) return std::string("the clipboard did not answer in time");
        return std::nullopt;
    }

    bool taken() override {
        std::lock_guard lock(taken_mutex_);
        return !taken_ || taken_->load();
    }

    bool holds_our_text(const std::string& text) override {
        auto r = on_ui<bool>([text, mode = mode_] {
            QClipboard* cb = QGuiApplication::clipboard();
            if (!available(mode)) return false;
            if (!(mode == QClipboard::Clipboard ? cb->ownsClipboard() : cb->ownsSelection()))
                return false;
            const QMimeData* md = cb->mimeData(mode);
            return md && md->hasText() && md->text().toStdString() == text;
        });
        return r && *r;
    }

private:
    // X11 has a PRIMARY selection beside the clipboard; other desktops may not.
    static bool available(QClipboard::Mode mode) {
        return mode == QClipboard::Clipboard || QGuiApplication::clipboard()->supportsSelection();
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
        // A call that comes too late (the UI thread was stuck on a clipboard owner that does not
        // answer) must not change the clipboard behind its caller's back.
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
    std::mutex taken_mutex_;
    std::shared_ptr<std::atomic<bool>> taken_;  // of the text set last
};

}  // namespace

std::shared_ptr<qorv::Clipboard> make_qt_clipboard(std::chrono::milliseconds timeout) {
    return std::make_shared<QtClipboard>(timeout, QClipboard::Clipboard);
}

std::shared_ptr<qorv::Clipboard> make_qt_primary_selection(std::chrono::milliseconds timeout) {
    return std::make_shared<QtClipboard>(timeout, QClipboard::Selection);
}

}  // namespace qorv_ui
