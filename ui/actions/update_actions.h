#pragma once
// The self-update as the pages see it: one object per main window (its `update_actions`,
// made by MainWindow.qml) holding the update's state, text, offered version, download progress
// and the start page's failure notice as typed properties, and the actions that change them —
// the check, the install of the newest find and their results. The settings page, the sidebar's
// banner and the start page bind to it. UI thread only; its workers post their results to a
// QPointer of it, read on the UI thread, so a result for a window that is gone is dropped.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <optional>

#include "bridge/bridge.h"
#include "error.h"
#include "update/updater.h"

namespace qorv_ui {

class UpdateActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY state_changed)
    Q_PROPERTY(QString message READ message NOTIFY message_changed)
    Q_PROPERTY(QString version READ version NOTIFY version_changed)
    Q_PROPERTY(double progress READ progress NOTIFY progress_changed)
    Q_PROPERTY(QString failure_notice READ failure_notice NOTIFY failure_notice_changed)

  public:
    // The numbers are those the test hook logs ("update_state=<n>").
    enum class State {
        Idle = 0,
        Checking = 1,
        Current = 2,     // "Masz najnowszą wersję."
        Newer = 3,       // offered: the install button
        Installing = 4,  // the progress line
        Failed = 5,
        Restarting = 6,
        Development = 7,  // a development build: no check, no install
    };
    Q_ENUM(State)

    explicit UpdateActions(QObject* parent = nullptr);

    State state() const { return state_; }
    QString message() const { return message_; }
    // The offered release's version, once a check found one.
    QString version() const { return version_; }
    // The install's download, 0 to 1.
    double progress() const { return progress_; }
    // Non-empty only on the start right after a version that did not come up.
    QString failure_notice() const { return failure_notice_; }

    // The check; `quiet` (the timed one): a failure or "up to date" changes nothing on screen
    // unless a user check is showing. Offline nothing is sent and a user check shows
    // kUpdateCheckOffline. A check or install that runs takes no second one.
    void check(bool quiet);
    // The install of the pending find into `data_dir`; offline the button stays and
    // kUpdateInstallOffline shows.
    void install(const std::filesystem::path& data_dir);
    // The results on the UI thread (public for tests).
    void apply_check_result(const qorv::Result<qorv::Latest>& result, bool quiet);
    void apply_install_result(const qorv::Status& result);
    // At start: a release that did not start on this computer (remembered in the data folder)
    // shows as a failed update with its reason; no check offers it again. A start
    // `handed_over` from that version (the old one taken back) says it on the start page too.
    void show_restart_failure(const std::filesystem::path& data_dir, bool handed_over);
    // A development build says why it neither checks nor installs.
    void show_development_build();
    bool has_pending() const { return pending_.has_value(); }

    // The parts one at a time, for the gallery and tests.
    void show(State state, const QString& message);
    void set_state(State state);
    void set_message(const QString& message);
    void set_version(const QString& version);
    void set_progress(double progress);
    void set_failure_notice(const QString& text);

  signals:
    void state_changed();
    void message_changed();
    void version_changed();
    void progress_changed();
    void failure_notice_changed();

  private:
    bool busy() const { return state_ == State::Installing || state_ == State::Restarting; }

    State state_ = State::Idle;
    QString message_;
    QString version_;
    double progress_ = 0;
    QString failure_notice_;
    std::optional<qorv::Latest> pending_;       // the newest find of this run
    std::optional<qorv::FailedUpdate> failed_;  // the release that did not start here
};

// The main window's update object; null when the handle cannot be upgraded.
UpdateActions* update_actions(QQuickWindow* main);
UpdateActions* update_actions(const WeakWindow& main);

float update_fraction(float done, float total);

inline constexpr const char* kUpdateCheckOffline =
    "Tryb offline: sprawdzanie aktualizacji wyłączone.";
inline constexpr const char* kUpdateInstallOffline =
    "Tryb offline: pobieranie aktualizacji wyłączone.";

}  // namespace qorv_ui
