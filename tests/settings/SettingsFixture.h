#pragma once

#include "AwaitTask.h"
#include "MemoryLoginItem.h"
#include "MemorySecretStore.h"
#include "RecordingHotkeyControl.h"
#include "RecordingLinkOpener.h"
#include "ScriptedAlertPresenter.h"
#include "quonk/session/Prefs.h"
#include "quonk/session/Session.h"
#include "quonk/settings/SettingsServices.h"
#include "quonk/shell/AppInfo.h"

#include <QTest>
#include <QWidget>

// The settings window's services as in-memory fakes, a session on a memory
// credential store, and an empty preference store.
struct SettingsFixture {
    MemorySecretStore store;
    RecordingLinkOpener links;
    ScriptedAlertPresenter alerts;
    MemoryLoginItem loginItem;
    RecordingHotkeyControl hotkeys;
    int beeps = 0;
    bool screenAccess = true;
    int screenSettingsOpened = 0;
    int shortcutsChanged = 0;
    int historyRefreshes = 0;

    SettingsFixture() {
        Prefs::registerDefaults();
        clearPrefs();
        // Nothing listens there: background re-checks fail at once, on loopback.
        Prefs::set(Prefs::Key::apiURL, QStringLiteral("http://127.0.0.1:9"));
        Session::shared().setUp(&store, nullptr, std::chrono::milliseconds(0));
        AppInfo::setLinkOpener(&links);
    }
    ~SettingsFixture() {
        awaitTask(Session::shared().logOut());
        AppInfo::setLinkOpener(nullptr);
    }

    SettingsServices services() {
        SettingsServices services;
        services.alerts = &alerts;
        services.loginItem = &loginItem;
        services.hotkeys = &hotkeys;
        services.beep = [this] { ++beeps; };
        services.screenAccess = [this] { return screenAccess; };
        services.openScreenSettings = [this] { ++screenSettingsOpened; };
        services.shortcutsChanged = [this] { ++shortcutsChanged; };
        services.refreshHistory = [this] { ++historyRefreshes; };
        return services;
    }

    static void clearPrefs() {
        for (const char* key :
             {Prefs::Key::copyLink, Prefs::Key::playSound, Prefs::Key::openBrowser,
              Prefs::Key::saveCopy, Prefs::Key::saveFolder, Prefs::Key::quality,
              Prefs::Key::desktopMode, Prefs::Key::apiURL, Prefs::Key::webURL, Prefs::Key::email,
              Prefs::Key::accountType, Prefs::Key::expiry, Prefs::Key::usage})
            Prefs::remove(QString::fromLatin1(key));
        Prefs::resetShortcuts();
    }

    static void logIn(const QString& key = QStringLiteral("key+/1"),
                      const QString& email = QStringLiteral("ann@example.com")) {
        AuthResult account;
        account.accountType = 1;
        account.apiKey = key;
        account.expiry = QStringLiteral("2031-05-01");
        account.usage = 1234567;
        awaitTask(Session::shared().store(account, email));
    }
};

// Check boxes and radio buttons take clicks on their indicator and text only.
inline void click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

template <typename T> T* child(QWidget* window, const QString& name) {
    T* found = window->findChild<T*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}
