#pragma once

#include "QuonkKit/HistoryItem.h"
#include "quonk/core/HotkeyAction.h"
#include "quonk/menubar/TrayIconCache.h"

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>

class Clipboard;
class LocalRecentUploads;
class UnsentMenu;
class UploadToMenu;
class UploadManager;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon and its menu: the application's only permanent interface.
// Main thread only.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    static StatusMenu& shared();

    // Once at start-up: where "Copy link to clipboard" puts the link.
    void setUp(Clipboard* clipboard);
    // The icon, the cancel item and the recent uploads follow the queue.
    void observe(UploadManager& uploads);
    // Recent uploads to custom uploaders are listed among the service's, by
    // time, and deleted through `local`.
    void observe(LocalRecentUploads& local);
    // Puts the icon in the tray; a second call does nothing.
    void install();

    QMenu* menu() const { return m_menu; }
    bool isOpen() const { return m_isOpen; }
    // Closes the open menu, e.g. before a capture.
    void closeMenu();
    QAction* cancelItem() const { return m_cancelItem; }
    UnsentMenu* unsentMenu() const { return m_unsentMenu; }
    UploadToMenu* uploadToMenu() const { return m_uploadToMenu; }
    // The item of a command that has a global shortcut.
    QAction* item(HotkeyAction action) const { return m_shortcutItems.value(action); }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

    // The items show the current global shortcuts as key hints: on Wayland
    // the keys the desktop binds.
    void updateShortcuts();
    // The check mark of "Disable quonking".
    void updateDisabledState();

    // The icon: a new attempt, its progress, its result for 2 s, and rest.
    void beginProgress();
    void setProgress(double fraction);
    void flash(bool success);
    void resetIcon();
    // What the tray shows now; the icon is one of these states.
    enum class IconState { idle, progress, complete, failed, recording };
    // A recording under way and for how long so far; none: it ended.
    void showRecording(std::optional<std::chrono::milliseconds> elapsed);
    IconState iconState() const { return m_iconState; }
    int lastProgressStep() const { return m_lastProgressStep; }
    QString toolTip() const { return m_toolTip; }
    // The colour the icon is drawn to stand out on.
    QColor panel() const { return m_panel; }

    // Recent uploads: fetched again, or cleared when logged out.
    void refreshHistory();
    // The service's part of the recent uploads.
    void showHistory(QList<HistoryItem> items);
    const QList<QAction*>& recentItems() const { return m_recentItems; }
    void copyLink(const QString& link);
    QCoro::Task<> deleteUpload(qint64 id);

signals:
    // Commands that other subsystems carry out; start-up connects them.
    void actionChosen(HotkeyAction action);
    void settingsChosen();
    // "Edit…" on a recent upload that is a picture.
    void editChosen(const QString& link);
    void updateCheckChosen();

private:
    StatusMenu();
    void build();
    QAction* addCommand(const QString& title, const QString& iconName);
    void loadThemedIcons();
    void setIcon(IconState state, const QIcon& icon, const QString& toolTip);
    QIcon image(IconState state) const;
    void readPanel();
    void sessionChanged();
    // The service's and the local recent uploads, the newest few.
    void showRecent();
    QCoro::Task<> fetchHistory(QString apiKey);

    Clipboard* m_clipboard = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_menu;
    QAction* m_recentHeading;
    QAction* m_cancelItem;
    UnsentMenu* m_unsentMenu;
    UploadToMenu* m_uploadToMenu;
    QPointer<UploadManager> m_uploads;
    QHash<HotkeyAction, QAction*> m_shortcutItems;
    QList<QAction*> m_recentItems;
    QList<HistoryItem> m_history;
    QPointer<LocalRecentUploads> m_local;
    std::optional<QString> m_historyKey;
    bool m_isOpen = false;
    bool m_showingProgress = false;
    int m_lastProgressStep = -1;
    QTimer m_iconReset;
    QColor m_panel;
    mutable TrayIconCache m_icons;
    QTimer m_panelProbe;
    // Reading the icon theme costs a quarter of start-up: it waits until the
    // icon is docked or the menu first opens.
    QList<QPair<QAction*, QString>> m_themedIcons;
    int m_panelProbes = 0;
    // A StatusNotifier host colours the symbolic icon at rest itself.
    bool m_themedHost = false;
    IconState m_iconState = IconState::idle;
    QString m_toolTip = QStringLiteral("quonk");
};
