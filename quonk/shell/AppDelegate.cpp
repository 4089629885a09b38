#include "quonk/shell/AppDelegate.h"

#include "quonk/menubar/StatusMenu.h"
#include "quonk/session/AccountPrompter.h"
#include "quonk/session/LoggingAccountPrompter.h"
#include "quonk/session/Prefs.h"
#include "quonk/session/Session.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/shell/Actions.h"
#include "quonk/shell/Notifier.h"
#include "quonk/upload/UploadManager.h"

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
    // The keyring may still be starting; the icon does not wait for it.
    co_await Session::shared().restore();
    if (Session::shared().isLoggedIn()) {
        StatusMenu::shared().refreshHistory();
        Session::shared().verifyStoredLogin();
    } else {
        m_seams.prompter->showAccountTab();
    }
}

void AppDelegate::reopen() {
    SettingsWindowController::show();
}

void AppDelegate::open(QList<QUrl> files) {
    QStringList paths;
    for (const QUrl& url : files) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    UploadManager::shared().uploadFiles(paths);
}
