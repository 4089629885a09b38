#pragma once

#include "quonk/settings/DesktopKeys.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <optional>

class AccountPrompter;
class AlertPresenter;
class BoundKeys;
class Clipboard;
class FileChooser;
class FocusedOutput;
class HotkeyBackend;
class LinkOpener;
class LoginItemService;
class RecordingSource;
class NotificationSink;
class ScreenAccess;
class ScreenshotTool;
class SecretStore;
class SoundPlayer;
class UnsentReminder;

// The desktop as the application reaches it: DesktopSeams makes the real
// ones, tests their own.
struct AppSeams {
    SecretStore* secrets = nullptr;
    NotificationSink* notifications = nullptr;
    SoundPlayer* sound = nullptr;
    Clipboard* clipboard = nullptr;
    AlertPresenter* alerts = nullptr;
    FileChooser* files = nullptr;
    HotkeyBackend* hotkeys = nullptr;
    ScreenshotTool* screenshots = nullptr;
    ScreenAccess* screenAccess = nullptr;
    // Absent: no link is opened.
    LinkOpener* links = nullptr;
    // The settings window's Account tab; absent: the prompts are logged.
    AccountPrompter* prompter = nullptr;
    LoginItemService* loginItem = nullptr;
    // Where the desktop holds the global shortcuts; absent: quonk grabs them.
    std::optional<DesktopKeys> desktopKeys = std::nullopt;
    // There: the keys the desktop binds to quonk's actions, which the tray
    // and the Key Bindings tab show.
    BoundKeys* boundKeys = nullptr;
    // Where Qt cannot place the pointer: the display the desktop says is in use.
    FocusedOutput* focusedOutput = nullptr;
    // Absent: this desktop cannot be recorded.
    RecordingSource* recording = nullptr;
};

// The composition root: gives every coordinator its seams, connects the
// observers to what they observe, starts the application in its fixed order
// and answers the few events that reach the application as a whole.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppSeams seams, QObject* parent = nullptr);

    // Defaults first, then notifications, every coordinator's set-up and the
    // observers.
    void willFinishLaunching();
    // The tray icon, the global shortcuts, the update schedule, then the
    // stored login: recent uploads and the offer to retry what was not sent,
    // or the Account tab.
    QCoro::Task<> didFinishLaunching();
    // quonk started again without files: the settings window.
    void reopen();
    // Files opened with the application are uploaded without asking; files
    // that arrive while quonk is still starting wait for the stored login.
    void open(QList<QUrl> files);
    // No global shortcut stays grabbed after quonk, and no update check
    // starts while it quits.
    void willTerminate();

private:
    AppSeams m_seams;
    UnsentReminder* m_reminder = nullptr;
    bool m_launched = false;
    QList<QUrl> m_waiting;
};
