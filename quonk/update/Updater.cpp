/*
 * Checks for a newer build on a timer or on request, offers it, and replaces the running bundle
 * with it. An accepted offer goes from check() to install(), which has download() fetch, verify
 * and unpack the archive next to the bundle, swaps the two folders and restarts. Failures travel
 * as exceptions up to install() or check(), which turn them into a log line and an alert. One busy
 * flag covers the whole path, and the build number saved before the restart lets the next start
 * announce the update.
 */
#include "quonk/update/Updater.h"

#include "quonk/core/AppInfo.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/AlertPresenter.h"
#include "quonk/update/BundleSwap.h"
#include "quonk/update/UpdateArchive.h"
#include "quonk/update/UpdateDownload.h"
#include "quonk/update/UpdateError.h"
#include "quonk/update/UpdateSignature.h"

#include "QuonkKit/QuonkClient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtConcurrent>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The signature is fetched from this same address with ".sig" added.
QString archiveAddress() {
    return Prefs::webURL() + QStringLiteral("/dl/quonk-mac.zip");
}

// The updates' signing key, as the build records it: 32 bytes in hex.
bool isKey(const QString& hex) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return pattern.match(hex).hasMatch();
}

// Removes the work directory when the coroutine that made it ends, unless kept.
class WorkDirectory {
public:
    explicit WorkDirectory(QString path) : m_path(std::move(path)) {}
    ~WorkDirectory() {
        // An empty path must be skipped: QDir would take it for the current directory and remove
        // that.
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    // A copy would remove the directory a second time, or too early.
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    void keep() { m_path.clear(); }

private:
    QString m_path;
};

// Holds the flag true for its own lifetime, so each way out of a coroutine clears it, exceptions
// included. The flag must outlive it.
class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyFlag() { m_flag = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace

Updater::Updater() {
    // The timer fires once; checkOnSchedule() starts it again after the check, so the interval
    // counts from the end of a check, however long its alerts stay open.
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this,
            [this] { detach(this, "Checking for updates on schedule", checkOnSchedule()); });
}

Updater& Updater::shared() {
    // Never deleted, so it outlasts static destruction at exit.
    static Updater* updater = new Updater;
    return *updater;
}

void Updater::setUp(Setup setup) {
    m_setup = std::move(setup);
}

// Needs setUp() first, which supplies the delay. Further calls do nothing until stop().
void Updater::start() {
    if (m_started)
        return;
    m_started = true;
    announceUpdate();
    m_schedule.start(m_setup.firstCheck);
}

void Updater::stop() {
    m_schedule.stop();
    m_started = false;
    // Tells a check that is still running that it belongs to an earlier start.
    ++m_stops;
}

QCoro::Task<> Updater::checkOnSchedule() {
    const int stops = m_stops;
    co_await check(false);
    // If stop() ran while the check waited, the counts differ and the timer stays off; after a
    // stop() and start(), the new start has already set it.
    if (stops == m_stops)
        m_schedule.start(m_setup.interval);
}

qint64 Updater::currentBuild() {
    return AppInfo::buildNumber();
}

// Gives the reason to show the user, or no value when an update can go ahead. check() asks before
// contacting the service and install() asks again.
std::optional<QString> Updater::cannotUpdate() const {
    if (!isKey(m_setup.publicKey))
        return QStringLiteral("This build of quonk has no key to check updates with, so it never "
                              "installs one. Get new versions where you got this one, for example "
                              "from your distribution's packages.");
    // A bundle replaces itself only where the user may write next to it.
    const QFileInfo bundle(AppInfo::bundlePath());
    // A folder such as /usr has no "app" suffix and is left to the package manager; quonk.app
    // passes.
    if (bundle.suffix() != u"app")
        return QStringLiteral("quonk is installed for the whole system (in %1), where your "
                              "package manager updates it.")
            .arg(bundle.absoluteFilePath());
    // Tests the parent folder, because the swap renames entries in it. AT_EACCESS checks with the
    // effective user, the one the renames will run as.
    if (faccessat(AT_FDCWD, QFile::encodeName(bundle.path()).constData(), W_OK, AT_EACCESS) != 0)
        return QStringLiteral("You can't change the folder %1, so quonk can't replace itself "
                              "there. Move quonk.app to a folder of your own, such as "
                              "~/Applications, or download the new version from %2.")
            .arg(bundle.path(), archiveAddress());
    return std::nullopt;
}

QCoro::Task<> Updater::check(bool userInitiated) {
    // A second check, by timer or by the user, ends silently while one is under way, even if that
    // one is only waiting for an answer to an alert.
    if (m_busy)
        co_return;
    const BusyFlag busy(m_busy);
    // An install that cannot replace itself asks the service nothing.
    if (const std::optional<QString> reason = cannotUpdate()) {
        if (userInitiated)
            co_await showAlert(QStringLiteral("quonk can't update itself"), *reason, false);
        co_return;
    }

    std::optional<qint64> latest;
    // Carries the error out of the catch block, since co_await isn't allowed inside one.
    std::optional<QString> failure;
    try {
        const QuonkClient client = AppInfo::makeClient(Prefs::apiURL());
        const auto build = co_await client.latestMacBuild();
        latest = build;
    } catch (const ClientError& error) {
        failure = error.description();
    }
    if (failure) {
        qCCritical(logger, "Update check failed: %s", qUtf8Printable(*failure));
        if (userInitiated)
            co_await showAlert(QStringLiteral("quonk couldn't check for updates"), *failure, true);
        co_return;
    }

    const qint64 current = currentBuild();
    // No published build counts as up to date. With build 41 running, a latest of 41 or 40 ends
    // here and 42 goes on.
    if (!latest || current >= *latest) {
        if (userInitiated) {
            co_await showAlert(QStringLiteral("quonk is up to date"),
                               QStringLiteral("You have the newest version (%1, build %2).")
                                   .arg(AppInfo::version())
                                   .arg(current),
                               false);
        }
        co_return;
    }
    // Only scheduled checks hold back. After build 42 was declined they stay quiet about 42 but
    // offer 43; a check by the user offers 42 again.
    if (!userInitiated &&
        (m_declinedBuild == latest || (m_setup.uploadsRunning && m_setup.uploadsRunning())))
        co_return;

    const bool accepted = co_await askToUpdate(*latest, current);
    if (!accepted) {
        // Set after a check by the user too, so that later scheduled checks don't repeat the
        // offer.
        m_declinedBuild = latest;
        co_return;
    }
    co_await install(*latest);
}

QCoro::Task<bool> Updater::askToUpdate(qint64 latest, qint64 current) {
    // With nobody to ask, the answer is no, and nothing is installed unasked.
    if (!m_setup.alerts)
        co_return false;
    Alert alert;
    alert.message = QStringLiteral("A new version of quonk is available");
    alert.informative = QStringLiteral("Build %1 is ready (you have build %2). quonk will download "
                                       "it, replace itself and restart.")
                            .arg(latest)
                            .arg(current);
    alert.buttons = {QStringLiteral("Update"), QStringLiteral("Not Now")};
    alert.style = Alert::Style::Information;
    const AlertAnswer answer = co_await m_setup.alerts->present(alert);
    // The first button is "Update"; any other answer declines.
    co_return answer.button == AlertAnswer::firstButton;
}

QCoro::Task<> Updater::showAlert(QString message, QString informative, bool warning) {
    if (!m_setup.alerts)
        co_return;
    Alert alert;
    alert.message = message;
    alert.informative = informative;
    alert.style = warning ? Alert::Style::Warning : Alert::Style::Information;
    co_await m_setup.alerts->present(alert);
}

void Updater::announceUpdate() {
    // Written by install() just before the restart; 0 means there is nothing to announce.
    const qint64 installed = Prefs::integer(QString::fromLatin1(Prefs::Key::updatedToBuild));
    if (installed == 0)
        return;
    // Cleared before the comparison, so one update is announced at most once, even when another
    // build turns out to be running.
    Prefs::set(QString::fromLatin1(Prefs::Key::updatedToBuild), 0);
    if (installed != currentBuild())
        return;
    Notifier::shared().show(QStringLiteral("quonk was updated!"),
                            QStringLiteral("You're now running build %1.").arg(installed));
}

QCoro::Task<> Updater::install(qint64 build) {
    const QString location = AppInfo::bundlePath();
    // The folder may have changed while the offer was open.
    if (const std::optional<QString> reason = cannotUpdate()) {
        co_await showAlert(QStringLiteral("quonk can't update itself from here"), *reason, true);
        co_return;
    }
    Notifier::shared().show(QStringLiteral("Downloading update..."),
                            QStringLiteral("quonk will restart when it's done."));

    QString newBundle;
    bool notNewer = false;
    std::optional<QString> failure;
    try {
        const QString downloaded = co_await download();
        newBundle = downloaded;
    } catch (const UpdateError& error) {
        notNewer = error.kind() == UpdateError::Kind::NotNewer;
        failure = error.description();
    } catch (const ClientError& error) {
        failure = error.description();
    }
    // download() returns the work directory plus "/quonk.app", so the parent is the work
    // directory. The value has a use only when the download succeeded.
    const QString workDirectory = QFileInfo(newBundle).path();
    if (!failure) {
        failure = BundleSwap::exchange(location, newBundle);
        // After a failed swap the installed bundle is normally still in place;
        // if it is not, the work directory holds it and must stay.
        if (failure && QFileInfo(location).isDir())
            QDir(workDirectory).removeRecursively();
    }
    // Tested before `failure`, which is set in this case as well and would show the wrong alert.
    if (notNewer) {
        qCInfo(logger, "Update not installed: the download isn't newer than build %lld",
               currentBuild());
        co_await showAlert(QStringLiteral("The update isn't ready yet"),
                           QStringLiteral("The website is still offering the version you have. If "
                                          "a new build was just uploaded, try again in a few "
                                          "minutes."),
                           false);
        co_return;
    }
    if (failure) {
        qCCritical(logger, "Update failed: %s", qUtf8Printable(*failure));
        co_await showAlert(QStringLiteral("quonk couldn't update itself"),
                           *failure + QStringLiteral("\n\nYou can download the new version from ") +
                               archiveAddress() + u'.',
                           true);
        co_return;
    }
    // The work directory now holds the old bundle.
    QDir(workDirectory).removeRecursively();
    // Saved only once the swap has succeeded, and before relaunch(), which may end this process.
    Prefs::set(QString::fromLatin1(Prefs::Key::updatedToBuild), build);
    co_await relaunch(location);
}

// Returns the path of an unpacked, verified and newer bundle whose work directory the caller must
// then remove. On an exception, both the archive and the work directory are removed here.
QCoro::Task<QString> Updater::download() {
    const QString address = archiveAddress();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw UpdateError::badAddress(address);
    // A build without a key installs nothing, so there is nothing to fetch.
    if (m_setup.publicKey.isEmpty())
        throw UpdateError::notQuonk();

    QTemporaryFile archive(QDir::tempPath() + QStringLiteral("/quonk-update-XXXXXX.zip"));
    if (!archive.open())
        throw UpdateError::system(archive.errorString());
    co_await UpdateDownload::fetch(url, &archive);
    // Writes out what is still buffered, as the verifier and the unpacker open the file by name.
    // The file itself stays until `archive` is destroyed.
    archive.close();

    QBuffer signature;
    signature.open(QIODevice::WriteOnly);
    try {
        co_await UpdateDownload::fetch(QUrl(address + QStringLiteral(".sig")), &signature,
                                       UpdateSignature::size);
    } catch (const UpdateError&) {
        // A missing signature or one over 64 bytes becomes an empty one, which verifyFile()
        // rejects for its size, so the user sees notQuonk() and not an HTTP status. Other
        // exceptions pass through.
        signature.buffer().clear();
    }
    // Runs on a pool thread, as it reads the whole archive. It comes before unpacking, so no entry
    // of an unverified archive is written to disk.
    const bool genuine = co_await QtConcurrent::run(
        &UpdateSignature::verifyFile, archive.fileName(), signature.buffer(), m_setup.publicKey);
    if (!genuine)
        throw UpdateError::notQuonk();

    // Next to the bundle, so that the swap stays within one file system.
    const QString location = AppInfo::bundlePath();
    QTemporaryDir created(QFileInfo(location).path() + QStringLiteral("/.quonk-update-XXXXXX"));
    if (!created.isValid())
        throw UpdateError::system(created.errorString());
    // From here `work` does the removing; QTemporaryDir would delete the new bundle even on
    // success.
    created.setAutoRemove(false);
    WorkDirectory work(created.path());

    const bool unpacked =
        co_await QtConcurrent::run(&UpdateArchive::unpack, archive.fileName(), created.path());
    if (!unpacked)
        throw UpdateError::unzip();

    const QString newBundle = created.path() + QStringLiteral("/quonk.app");
    const QFileInfo bundle(newBundle);
    // A link named quonk.app isn't accepted as a bundle, since the swap would move the link and
    // not the folder behind it.
    const auto newInfo =
        bundle.isDir() && !bundle.isSymLink() ? BundleInfo::read(newBundle) : std::nullopt;
    const auto runningInfo = BundleInfo::read(location);
    const auto identifier = [](const std::optional<BundleInfo>& info) {
        return info ? info->identifier : std::nullopt;
    };
    if (identifier(newInfo) != identifier(runningInfo))
        throw UpdateError::notQuonk();
    // Compares the build inside the archive, not the one the service named. If the service says 43
    // but the archive still holds 42, a running 42 ends here. A bundle without readable info
    // counts as build 0.
    if ((newInfo ? newInfo->build : 0) <= currentBuild())
        throw UpdateError::notNewer();
    // Only now does the directory outlive this coroutine; install() removes it after the swap.
    work.keep();
    co_return newBundle;
}

QCoro::Task<> Updater::relaunch(QString bundlePath) {
    // The new bundle is already in place, so a failure here only means that the user has to
    // restart by hand.
    const auto failure = m_setup.restart(bundlePath);
    if (!failure)
        co_return;
    qCCritical(logger, "Couldn't restart after updating: %s", qUtf8Printable(*failure));
    co_await showAlert(QStringLiteral("quonk was updated"),
                       QStringLiteral("Quit quonk and open it again to start the new version."),
                       true);
}

std::optional<QString> Updater::restartThroughShell(QString bundlePath) {
    // The path reaches the script as $0, never as part of the script's text.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; "
                                          "exec \"$0/bin/quonk\"")
                               .arg(QCoreApplication::applicationPid());
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({QStringLiteral("-c"), script, bundlePath});
    if (!shell.startDetached())
        return shell.errorString();
    // Queued, so that this function returns before the application quits. It is reached only when
    // the shell has started; otherwise quonk keeps running.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return std::nullopt;
}
