#include "quonk/shell/AppDelegate.h"

#include "quonk/capture/ScreenCapture.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/AccountPrompter.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/LoggingAccountPrompter.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/menubar/UnsentMenu.h"
#include "quonk/menubar/UploadToMenu.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/shell/Actions.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shell/EditorActions.h"
#include "quonk/shell/RecordActions.h"
#include "quonk/shortcuts/HotkeyManager.h"
#include "quonk/update/Updater.h"
#include "quonk/upload/LocalRecentUploads.h"
#include "quonk/upload/UnsentReminder.h"
#include "quonk/upload/UploadCompletion.h"
#include "quonk/upload/UploadManager.h"
#include "quonk/upload/UploaderImport.h"

#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <malloc.h>
#include <utility>

namespace {

void releaseFreedMemory() {
    malloc_trim(0);
}

// Without a tray host (GNOME without its AppIndicator extension) the icon is
// nowhere: say once how to reach quonk.
void tellHowToReachWithoutTray() {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    qCInfo(logger, "No tray on this desktop: starting quonk again opens its settings");
    if (Prefs::boolValue(Prefs::Key::toldHowToReachWithoutTray))
        return;
    Prefs::set(Prefs::Key::toldHowToReachWithoutTray, true);
    Notifier::shared().show(QStringLiteral("quonk is running"),
                            QStringLiteral("This desktop shows no tray icon. Start quonk again, "
                                           "or run \"quonk --action settings\", to open its "
                                           "settings."));
}

AccountPrompter* orLogging(AccountPrompter* prompter) {
    static LoggingAccountPrompter logging;
    return prompter ? prompter : &logging;
}

} // namespace

AppDelegate::AppDelegate(AppSeams seams, QObject* parent) : QObject(parent), m_seams(seams) {
    m_seams.prompter = orLogging(m_seams.prompter);
}

void AppDelegate::willFinishLaunching() {
    Prefs::registerDefaults();
    // The sink is in place at once; its availability check finishes later.
    detach(&Notifier::shared(), "Checking the notification service",
           Notifier::shared().setUp(m_seams.notifications, m_seams.sound));
    if (const std::optional<QString> problem = Prefs::fileProblem()) {
        qCCritical(logger, "Couldn't read the preferences: %s", qUtf8Printable(*problem));
        Notifier::shared().show(QStringLiteral("An error occurred"),
                                QStringLiteral("quonk couldn't read its settings (") + *problem +
                                    QStringLiteral("), so it uses the defaults for them."));
    }
    Session::shared().setUp(m_seams.secrets, m_seams.prompter);
    AppInfo::setLinkOpener(m_seams.links);
    UploadManager::shared().setUp({m_seams.prompter, m_seams.alerts});
    new UploadCompletion(UploadManager::shared(), m_seams.clipboard, this);
    StatusMenu::shared().setUp(m_seams.clipboard);
    StatusMenu::shared().observe(UploadManager::shared());
    StatusMenu::shared().observe(
        *new LocalRecentUploads(UploadManager::shared(), LocalUploadStore(), this));
    StatusMenu::shared().unsentMenu()->setUp(m_seams.links);
    m_reminder = new UnsentReminder(UploadManager::shared(), this);
    Actions::setUp(m_seams.clipboard, m_seams.alerts, m_seams.files, m_seams.prompter);
    Actions::setUpCapture(m_seams.prompter);
    Actions::setUpRecording(m_seams.recording, m_seams.prompter);
    ScreenCapture::setUp(
        {m_seams.screenshots, m_seams.screenAccess, m_seams.alerts, m_seams.focusedOutput});
    HotkeyManager::shared().setUp({m_seams.hotkeys, m_seams.boundKeys});
    connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed, this, &Actions::hotkeyPressed);
    Updater::Setup update;
    update.alerts = m_seams.alerts;
    update.uploadsRunning = [] { return UploadManager::shared().isRunning(); };
    Updater::shared().setUp(std::move(update));
    SettingsServices settings;
    settings.alerts = m_seams.alerts;
    settings.loginItem = m_seams.loginItem;
    settings.hotkeys = &HotkeyManager::shared();
    settings.screenAccess = &ScreenPermission::isGranted;
    settings.openScreenSettings = &ScreenPermission::openSettings;
    settings.refreshHistory = [] { StatusMenu::shared().refreshHistory(); };
    settings.desktopKeys = m_seams.desktopKeys;
    SettingsWindowController::setUp(std::move(settings));
}

QCoro::Task<> AppDelegate::didFinishLaunching() {
    StatusMenu& menu = StatusMenu::shared();
    menu.install();
    connect(&menu, &StatusMenu::settingsChosen, this, [] { SettingsWindowController::show(); });
    connect(&menu, &StatusMenu::updateCheckChosen, this, [] {
        detach(&Updater::shared(), "Checking for updates", Updater::shared().check(true));
    });
    connect(&menu, &StatusMenu::actionChosen, this,
            [](HotkeyAction action) { Actions::run(action, true); });
    connect(&menu, &StatusMenu::editChosen, this, [this](const QString& link) {
        detach(this, "Editing a recent upload", Actions::editUpload(link));
    });
    connect(menu.uploadToMenu(), &UploadToMenu::importChosen, this, [this](const QString& path) {
        detach(this, "Importing a custom uploader",
               UploaderImport::importFile(m_seams.alerts, path));
    });
    tellHowToReachWithoutTray();
    HotkeyManager::shared().startAndReport();
    Updater::shared().start();
    // The keyring may still be starting; the icon does not wait for it.
    co_await Session::shared().restore();
    if (Session::shared().isLoggedIn()) {
        StatusMenu::shared().refreshHistory();
        detach(&Session::shared(), "Checking the saved login",
               Session::shared().verifyStoredLogin());
        m_reminder->offerAtStart();
    } else {
        m_seams.prompter->showAccountTab();
    }
    m_launched = true;
    if (!m_waiting.isEmpty())
        open(std::exchange(m_waiting, {}));
    // The allocator keeps what start-up and uploads freed, on every thread's
    // heap; a tray that mostly waits hands it back. Start-up's requests are
    // answered well within the delay.
    QTimer::singleShot(std::chrono::seconds(2), this, &releaseFreedMemory);
    connect(&UploadManager::shared(), &UploadManager::runningChanged, this, [](bool running) {
        if (!running)
            releaseFreedMemory();
    });
}

void AppDelegate::reopen() {
    SettingsWindowController::show();
}

void AppDelegate::open(QList<QUrl> files) {
    if (!m_launched) {
        m_waiting += files;
        return;
    }
    QStringList paths;
    for (const QUrl& url : files) {
        if (!url.isLocalFile())
            continue;
        if (UploaderImport::isUploaderFile(url.toLocalFile()))
            detach(this, "Importing a custom uploader",
                   UploaderImport::importFile(m_seams.alerts, url.toLocalFile()));
        else
            paths << url.toLocalFile();
    }
    UploadManager::shared().uploadFiles(paths);
}

void AppDelegate::willTerminate() {
    HotkeyManager::shared().unregisterAll();
    Updater::shared().stop();
}
