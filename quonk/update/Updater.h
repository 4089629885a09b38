#pragma once

#include "quonk/core/BuildConfig.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class AlertPresenter;

// Finds newer builds on the service, asks the user, and replaces the running
// bundle with a signed download. One shared instance; main thread only.
class Updater : public QObject {
    Q_OBJECT
public:
    // Starts the bundle at the given path again once this process has ended,
    // then ends this process; the reason when the restart cannot begin.
    using Restart = std::function<std::optional<QString>(QString bundlePath)>;

    struct Setup {
        // Every alert of the updater goes here.
        AlertPresenter* alerts = nullptr;
        // True while uploads are queued or running: quiet checks then offer nothing.
        std::function<bool()> uploadsRunning;
        // Hex Ed25519 key that update archives must be signed with; without a
        // valid one no update is installed.
        QString publicKey = QString::fromLatin1(BuildConfig::updatePublicKey);
        Restart restart = restartThroughShell;
        std::chrono::milliseconds firstCheck = std::chrono::seconds(60);
        std::chrono::milliseconds interval = std::chrono::hours(6);
    };

    static Updater& shared();

    // Once at start-up, before start() or check().
    void setUp(Setup setup);
    // Announces a just-installed update, then checks quietly after
    // `firstCheck` and again `interval` after the end of each check.
    // Until stop(), later calls do nothing.
    void start();
    // Ends the schedule: no quiet check starts after this; one already
    // running finishes.
    void stop();
    // A quiet check only speaks up to offer a newer build; its failures go to
    // the log. The user's own check always answers, unless a check or an
    // installation is already running.
    QCoro::Task<> check(bool userInitiated);
    bool isBusy() const { return m_busy; }
    // Why this install never updates itself (no signing key in the build, a
    // system-wide install, a folder the user cannot change), in the user's
    // words; none when it can. Then no check asks the service anything.
    std::optional<QString> cannotUpdate() const;

    // The running bundle's build number.
    static qint64 currentBuild();
    // Tells the user once that the build installed before the restart runs
    // now; start() calls it.
    void announceUpdate();

    // Waits through "/bin/sh" for this process to end, then runs the
    // bundle's bin/quonk; asks the application to quit once the shell runs.
    static std::optional<QString> restartThroughShell(QString bundlePath);

private:
    Updater();

    QCoro::Task<> checkOnSchedule();
    QCoro::Task<bool> askToUpdate(qint64 latest, qint64 current);
    QCoro::Task<> install(qint64 build);
    // The verified new bundle inside a fresh work directory.
    QCoro::Task<QString> download();
    QCoro::Task<> showAlert(QString message, QString informative, bool warning);
    QCoro::Task<> relaunch(QString bundlePath);

    Setup m_setup;
    bool m_started = false;
    // Single-shot; armed again when a scheduled check ends, so checks never overlap.
    QTimer m_schedule;
    // Counts stop()s: a check that began before the latest one arms nothing.
    int m_stops = 0;
    bool m_busy = false;
    std::optional<qint64> m_declinedBuild;
};
