#include "quonk/shell/AppDelegate.h"

#include "quonk/capture/ScreenCapture.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/session/AccountPrompter.h"
#include "quonk/session/LoggingAccountPrompter.h"
#include "quonk/session/Prefs.h"
#include "quonk/session/Session.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/shell/Actions.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shell/Notifier.h"
#include "quonk/shortcuts/HotkeyManager.h"
#include "quonk/update/Updater.h"
#include "quonk/upload/UploadManager.h"

#include <utility>

namespace {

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
    Notifier::shared().setUp(m_seams.notifications, m_seams.sound);
    Session::shared().setUp(m_seams.secrets, m_seams.prompter);
    UploadManager::shared().setUp(m_seams.clipboard, m_seams.prompter);
    StatusMenu::shared().setUp(m_seams.clipboard);
    Actions::setUp(m_seams.clipboard, m_seams.alerts, m_seams.files, m_seams.prompter);
    Actions::setUpCapture(m_seams.prompter);
    ScreenCapture::setTool(m_seams.screenshots);
    ScreenPermission::setUp(m_seams.screenAccess, m_seams.alerts);
    HotkeyManager::shared().setUp(m_seams.hotkeys);
    Updater::Setup update;
    update.alerts = m_seams.alerts;
    update.uploadsRunning = [] { return UploadManager::shared().isRunning(); };
    Updater::shared().setUp(std::move(update));
    SettingsServices settings;
    settings.alerts = m_seams.alerts;
    settings.shortcutsChanged = [] { StatusMenu::shared().updateShortcuts(); };
    settings.refreshHistory = [] { StatusMenu::shared().refreshHistory(); };
    SettingsWindowController::setUp(std::move(settings));
}

QCoro::Task<> AppDelegate::didFinishLaunching() {
    StatusMenu& menu = StatusMenu::shared();
    menu.install();
    connect(&menu, &StatusMenu::settingsChosen, this, [] { SettingsWindowController::show(); });
    connect(&menu, &StatusMenu::updateCheckChosen, this, [] { Updater::shared().check(true); });
    connect(&menu, &StatusMenu::captureWindowChosen, this,
            [] { Actions::capture(ScreenCapture::Mode::window, true); });
    connect(&menu, &StatusMenu::captureDesktopChosen, this,
            [] { Actions::capture(ScreenCapture::Mode::desktop, true); });
    connect(&menu, &StatusMenu::captureAreaChosen, this,
            [] { Actions::capture(ScreenCapture::Mode::area, true); });
    HotkeyManager::shared().startAndReport();
    Updater::shared().start();
    // The keyring may still be starting; the icon does not wait for it.
    co_await Session::shared().restore();
    if (Session::shared().isLoggedIn()) {
        StatusMenu::shared().refreshHistory();
        Session::shared().verifyStoredLogin();
    } else {
        m_seams.prompter->showAccountTab();
    }
    m_launched = true;
    if (!m_waiting.isEmpty())
        open(std::exchange(m_waiting, {}));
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
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    UploadManager::shared().uploadFiles(paths);
}

void AppDelegate::willTerminate() {
    HotkeyManager::shared().unregisterAll();
}
