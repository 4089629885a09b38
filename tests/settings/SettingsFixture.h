/*
 * Sets up what a settings window needs to run in a test and records what the window does with it.
 * The constructor changes process-wide state, namely the preferences, the shared session and the
 * link opener, so two fixtures can't be alive at once without disturbing each other. services()
 * hands the window pointers to the fakes and callbacks that bump the counters, which a test reads
 * afterwards. The free helpers at the end find a control by its object name and click it.
 */
#pragma once

#include "AwaitTask.h"
#include "MemoryLoginItem.h"
#include "MemorySecretStore.h"
#include "RecordingHotkeyControl.h"
#include "RecordingLinkOpener.h"
#include "ScriptedAlertPresenter.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/settings/SettingsServices.h"

#include <QTest>
#include <QTimer>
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
    bool shortcutsPending = false;
    // Context object of the connection and the timer below. Declared last, it is destroyed first,
    // which cuts both off before the counters they write go away.
    QObject observer;

    SettingsFixture() {
        Prefs::registerDefaults();
        // Preferences outlive a fixture, so values left by an earlier one go first. The service
        // address is among the removed keys and has to be set after this.
        clearPrefs();
        // Nothing listens there: background re-checks fail at once, on loopback.
        Prefs::set(Prefs::Key::apiURL, QStringLiteral("http://127.0.0.1:9"));
        Session::shared().setUp(&store, nullptr, std::chrono::milliseconds(0));
        AppInfo::setLinkOpener(&links);
        // What an observer of the preferences sees: one update for the writes
        // of one event-loop turn.
        QObject::connect(&Prefs::changes(), &PrefsChanges::changed, &observer,
                         [this](const QString& key) {
                             if (!key.startsWith(QLatin1String("hotkey.")) || shortcutsPending)
                                 return;
                             ++shortcutsChanged;
                             shortcutsPending = true;
                             QTimer::singleShot(0, &observer, [this] { shortcutsPending = false; });
                         });
    }
    ~SettingsFixture() {
        // The session holds a pointer to the store member, so the logout must finish while that
        // member still exists.
        awaitTask(Session::shared().logOut());
        AppInfo::setLinkOpener(nullptr);
    }

    // The result points into this fixture and its callbacks capture this, so the fixture must
    // outlive any window built from it.
    SettingsServices services() {
        SettingsServices services;
        services.alerts = &alerts;
        services.loginItem = &loginItem;
        services.hotkeys = &hotkeys;
        services.beep = [this] { ++beeps; };
        services.screenAccess = [this] { return screenAccess; };
        services.openScreenSettings = [this] { ++screenSettingsOpened; };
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
    // Six pixels from the left edge, at half height, lands on the indicator of a check box or
    // radio button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

template <typename T> T* child(QWidget* window, const QString& name) {
    T* found = window->findChild<T*>(name);
    // Aborts the run, so callers use the result without a null check.
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}
