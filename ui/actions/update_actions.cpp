// The update's state and actions: the check, the install and their results.
#include "actions/update_actions.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

#include "app/restart.h"
#include "base/threads.h"
#include "log.h"
#include "net/http.h"
#include "platform/known_folders.h"

namespace qorv_ui {

UpdateActions::UpdateActions(QObject* parent) : QObject(parent) {}

// Like the other setters, emits only on a real change, so setting the same value again does not
// wake the listeners.
void UpdateActions::set_state(State state) {
    if (state_ == state) return;
    state_ = state;
    emit state_changed();
}

void UpdateActions::set_message(const QString& message) {
    if (message_ == message) return;
    message_ = message;
    emit message_changed();
}

// The state goes first, so a slot called directly by state_changed still sees the previous
// message.
void UpdateActions::show(State state, const QString& message) {
    set_state(state);
    set_message(message);
}

void UpdateActions::set_version(const QString& version) {
    if (version_ == version) return;
    version_ = version;
    emit version_changed();
}

void UpdateActions::set_progress(double progress) {
    if (progress_ == progress) return;
    progress_ = progress;
    emit progress_changed();
}

void UpdateActions::set_failure_notice(const QString& text) {
    if (failure_notice_ == text) return;
    failure_notice_ = text;
    emit failure_notice_changed();
}

// For example 50 of 200 gives 0.25 and 300 of 200 is held at 1. The negated test catches a total
// that is not a number as well as zero and below.
float update_fraction(float done, float total) {
    if (!(total > 0)) return 0.0f;
    return std::clamp(done / total, 0.0f, 1.0f);
}

// Sorts a result into a failure, nothing newer, a release that already failed here, or an offer. A
// quiet check shows an offer, but otherwise speaks only when it finds the state at Checking, where
// it settles the user's own waiting check. A quiet failure shows nothing and leaves that state to
// the other check's result.
void UpdateActions::apply_check_result(const qorv::Result<qorv::Latest>& result, bool quiet) {
    const State now = state_;
    // Tested again on arrival, since the state may have changed while the check ran.
    if (busy()) return;
    if (!result) {
        qlog::warn("qorv_voice", "update check: {}", result.error().chain());
        if (!quiet)
            show(State::Failed, QString::fromUtf8("Nie udało się sprawdzić aktualizacji. Sprawdź "
                                                  "internet i spróbuj później."));
        return;
    }
    const qorv::Latest& latest = *result;
    if (!qorv::version_is_newer(latest.version)) {
        if (!quiet || now == State::Checking)
            show(State::Current, QString::fromUtf8("Masz najnowszą wersję."));
        return;
    }
    // Offered again it would fail again: its reason stays until another release comes.
    if (failed_ && qorv::same_version(latest.version, failed_->version)) {
        qlog::info("qorv_voice", "update check: {} did not start on this computer; not offered",
                   latest.version);
        if (!quiet || now == State::Checking)
            show(State::Failed, QString::fromStdString(qorv::failed_update_text(*failed_)));
        return;
    }
    // The version is in place before state_changed announces the offer; pending_ is what install()
    // later works from.
    set_version(QString::fromStdString(latest.version));
    show(State::Newer, QString::fromStdString(qorv::update_notes_text(latest.notes)));
    pending_ = latest;
}

void UpdateActions::check(bool quiet) {
    if (busy()) return;
    // The offline switch stops the check before any thread; only the user's own check says so.
    if (qorv::http::offline()) {
        if (!quiet) show(State::Failed, QString::fromUtf8(kUpdateCheckOffline));
        return;
    }
    if (!quiet) show(State::Checking, QString());
    // The guarded pointer is tested inside the posted closure, on the UI thread, so a result that
    // arrives after this object is gone is dropped.
    qorv::spawn_worker([self = QPointer<UpdateActions>(this), quiet] {
        auto result = qorv::check_update();
        post_to_ui([self, quiet, result = std::move(result)] {
            if (self) self->apply_check_result(result, quiet);
        });
    });
}

void UpdateActions::apply_install_result(const qorv::Status& result) {
    if (!result) {
        qlog::error("qorv_voice", "update: {}", result.error().chain());
        show(State::Failed,
             QString::fromStdString("Aktualizacja nie wyszła: " + result.error().message()));
        // The install button comes back, with the failure beneath it.
        single_shot(std::chrono::milliseconds(50), [self = QPointer<UpdateActions>(this)] {
            // Only the state changes here, so the failure text stays; pending_ is kept too, so
            // install() can be run again.
            if (self) self->set_state(State::Newer);
        });
        return;
    }
    show(State::Restarting, QString::fromUtf8("Gotowe, uruchamiam nową wersję…"));
    // Written before the flag, so code that sees the flag set finds the version there.
    qorv::restart_version = pending_ ? pending_->version : std::string();
    qorv::restart_after_update.store(true);
    // Leaves the message up for 600 ms, then quits only if the UI context is still open.
    single_shot(std::chrono::milliseconds(600), [] {
        if (ui_context_open()) QCoreApplication::quit();
    });
}

void UpdateActions::show_restart_failure(const std::filesystem::path& data_dir, bool handed_over) {
    // Kept in failed_ beyond this call: apply_check_result uses it to withhold the same version.
    failed_ = qorv::failed_update(data_dir);
    if (!failed_) return;
    const QString text = QString::fromStdString(qorv::failed_update_text(*failed_));
    show(State::Failed, text);
    // Taken back from a version that did not come up: the window it comes back with says so.
    if (handed_over) set_failure_notice(text);
}

void UpdateActions::show_development_build() {
    show(State::Development, QString::fromUtf8("Wersja deweloperska: nowszą budujesz z kodu."));
}

void UpdateActions::install(const std::filesystem::path& data_dir) {
    if (!pending_) return;
    // The worker gets its own copy and does not read pending_ from another thread.
    qorv::Latest latest = *pending_;
    if (qorv::http::offline()) {  // the pending update and its button stay for later
        set_message(QString::fromUtf8(kUpdateInstallOffline));
        return;
    }
    show(State::Installing, QString::fromStdString("Pobieram wersję " + latest.version + "…"));
    set_progress(0.0);
    qorv::spawn_worker(
        [self = QPointer<UpdateActions>(this), latest = std::move(latest), data_dir] {
            qorv::Status done = qorv::ok_status();
            if (auto program = platform::program_path()) {
                // Progress is reduced to a fraction before posting, and this object is touched
                // only in the posted closure.
                done = qorv::install_update(latest, data_dir, *program, [self](float d, float t) {
                    const double fraction = update_fraction(d, t);
                    post_to_ui([self, fraction] {
                        if (self) self->set_progress(fraction);
                    });
                });
            } else {
                // An unknown program path takes the same route as a failed install, so
                // apply_install_result reports it too.
                done = qorv::Error("nie wiem, gdzie leży uruchomiony program");
            }
            post_to_ui([self, done = std::move(done)] {
                if (self) self->apply_install_result(done);
            });
        });
}

// Gives null for a missing window, an unset property or an object of another type, so the result
// has to be tested before use.
UpdateActions* update_actions(QQuickWindow* main) {
    if (!main) return nullptr;
    return qobject_cast<UpdateActions*>(main->property("update_actions").value<QObject*>());
}

UpdateActions* update_actions(const WeakWindow& main) { return update_actions(main.upgrade()); }

}  // namespace qorv_ui
