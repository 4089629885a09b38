#include "quonk/menubar/StatusMenu.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/LocalUploadMenu.h"
#include "quonk/menubar/MenuBarIcon.h"
#include "quonk/menubar/RecentUploads.h"
#include "quonk/menubar/TrayPanel.h"
#include "quonk/menubar/UnsentMenu.h"
#include "quonk/menubar/UploadMenu.h"
#include "quonk/menubar/UploadToMenu.h"
#include "quonk/platform/Clipboard.h"
#include "quonk/shortcuts/HotkeyManager.h"
#include "quonk/upload/LocalRecentUploads.h"
#include "quonk/upload/UploadManager.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

qreal pixelRatio() {
    return qApp->devicePixelRatio();
}

// Only keys named by one ASCII character are hinted; the shortcut still works
// globally for the others.
std::optional<QKeySequence> keyHint(const Shortcut& shortcut) {
    // "4" gets a hint, while "F5", "Num0" and the arrow for Return do not, being longer than one
    // character or outside ASCII.
    const QString name = Shortcut::names().value(shortcut.keyCode);
    if (name.size() != 1 || name.at(0).unicode() > 0x7e || name.at(0).unicode() < 0x21)
        return std::nullopt;
    const std::optional<QKeyCombination> key = shortcut.keyCombination();
    return key ? std::optional<QKeySequence>(QKeySequence(*key)) : std::nullopt;
}

} // namespace

StatusMenu& StatusMenu::shared() {
    static StatusMenu* menu = new StatusMenu;
    return *menu;
}

StatusMenu::StatusMenu()
    : m_menu(new QMenu), m_recentHeading(new QAction(QStringLiteral("Recent Uploads"), this)),
      m_cancelItem(new QAction(QStringLiteral("Cancel Upload"), this)),
      m_unsentMenu(new UnsentMenu(m_menu)), m_uploadToMenu(new UploadToMenu(m_menu)) {
    m_recentHeading->setEnabled(false);
    m_cancelItem->setVisible(false);
    m_iconReset.setSingleShot(true);
    m_iconReset.setInterval(2000);
    connect(&m_iconReset, &QTimer::timeout, this, &StatusMenu::resetIcon);
    m_panel = TrayPanel::guessed();
    // An XEmbed tray docks the icon a moment after it is shown; then the panel
    // beside it can be read.
    m_panelProbe.setInterval(500);
    connect(&m_panelProbe, &QTimer::timeout, this, &StatusMenu::readPanel);
    // The key hints follow the stored shortcuts, or the desktop's keys where
    // it holds them; the check mark of "Disable quonking" is read when the
    // menu opens.
    connect(&Prefs::changes(), &PrefsChanges::changed, this, [this](const QString& key) {
        if (key.startsWith(QLatin1String("hotkey.")))
            updateShortcuts();
    });
    connect(&HotkeyManager::shared(), &HotkeyManager::boundKeysChanged, this,
            &StatusMenu::updateShortcuts);
    build();
}

void StatusMenu::setUp(Clipboard* clipboard) {
    m_clipboard = clipboard;
}

QAction* StatusMenu::addCommand(const QString& title, const QString& iconName) {
    QAction* action = m_menu->addAction(title);
    if (!iconName.isEmpty())
        m_themedIcons.append({action, iconName});
    return action;
}

void StatusMenu::loadThemedIcons() {
    for (const auto& [action, name] : std::exchange(m_themedIcons, {}))
        action->setIcon(QIcon::fromTheme(name));
}

void StatusMenu::build() {
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        loadThemedIcons();
        m_isOpen = true;
        updateDisabledState();
    });
    connect(m_menu, &QMenu::aboutToHide, this, [this] { m_isOpen = false; });

    QAction* title = m_menu->addAction(QStringLiteral("quonk v") + AppInfo::version());
    title->setEnabled(false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    connect(addCommand(QStringLiteral("My Account"), {}), &QAction::triggered, this,
            [] { Session::shared().openMyAccount(); });
    m_menu->addSeparator();
    m_menu->addAction(m_recentHeading);
    m_menu->addSeparator();

    for (const HotkeyAction action : HotkeyActions::inTrayOrder()) {
        const HotkeyActionInfo& info = HotkeyActions::info(action);
        // The switch stands apart from the commands, and its check mark follows
        // the preference, not the click.
        if (action == HotkeyAction::toggle)
            m_menu->addSeparator();
        QAction* item = addCommand(info.menuTitle, info.icon);
        item->setCheckable(action == HotkeyAction::toggle);
        connect(item, &QAction::triggered, this, [this, action] { emit actionChosen(action); });
        m_shortcutItems.insert(action, item);
        if (action == HotkeyAction::uploadFile)
            m_menu->addMenu(m_uploadToMenu);
    }
    connect(addCommand(QStringLiteral("Settings…"), {}), &QAction::triggered, this,
            &StatusMenu::settingsChosen);
    connect(addCommand(QStringLiteral("Check for Updates…"), {}), &QAction::triggered, this,
            &StatusMenu::updateCheckChosen);
    m_menu->addSeparator();

    m_menu->addAction(m_unsentMenu->menuAction());
    m_menu->addAction(m_cancelItem);
    connect(addCommand(QStringLiteral("Quit quonk"), {}), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });

    updateShortcuts();
    updateDisabledState();
}

void StatusMenu::observe(UploadManager& uploads) {
    // Links run both ways between the manager, this object and the cancel item, so all three pairs
    // are cut; otherwise a second call would leave the old manager driving the icon.
    if (m_uploads) {
        disconnect(m_uploads, nullptr, this, nullptr);
        disconnect(m_uploads, nullptr, m_cancelItem, nullptr);
        disconnect(m_cancelItem, nullptr, m_uploads, nullptr);
    }
    m_uploads = &uploads;
    m_unsentMenu->observe(uploads);
    connect(m_cancelItem, &QAction::triggered, &uploads, &UploadManager::cancel);
    connect(&uploads, &UploadManager::runningChanged, m_cancelItem, &QAction::setVisible);
    connect(&uploads, &UploadManager::attemptStarted, this, &StatusMenu::beginProgress);
    connect(&uploads, &UploadManager::progressed, this, &StatusMenu::setProgress);
    // A success also changes the history, so the list is fetched again; a failure or a cancel
    // leaves it alone.
    connect(&uploads, &UploadManager::succeeded, this, [this] {
        flash(true);
        refreshHistory();
    });
    connect(&uploads, &UploadManager::failed, this, [this] { flash(false); });
    connect(&uploads, &UploadManager::cancelled, this, &StatusMenu::resetIcon);
}

void StatusMenu::observe(LocalRecentUploads& local) {
    if (m_local)
        disconnect(m_local, nullptr, this, nullptr);
    m_local = &local;
    connect(&local, &LocalRecentUploads::changed, this, &StatusMenu::showRecent);
    showRecent();
}

void StatusMenu::install() {
    if (m_trayIcon)
        return;
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_menu);
    m_themedHost = TrayPanel::hostDrawsThemedIcons();
    m_trayIcon->setIcon(image(IconState::idle));
    m_trayIcon->setToolTip(m_toolTip);
    // A left click opens the menu too, as a menu-bar item does.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    m_menu->popup(QCursor::pos());
            });
    connect(&Session::shared(), &Session::sessionChanged, this, &StatusMenu::sessionChanged);
    m_trayIcon->show();
    QTimer::singleShot(std::chrono::seconds(1), this, &StatusMenu::loadThemedIcons);
    m_panelProbes = 0;
    m_panelProbe.start();
}

void StatusMenu::readPanel() {
    // The tray may paint its panel after docking the icon: keep looking for a while.
    if (++m_panelProbes >= 20)
        m_panelProbe.stop();
    const std::optional<QColor> panel = m_trayIcon ? TrayPanel::sampled(*m_trayIcon) : std::nullopt;
    if (!panel || *panel == m_panel)
        return;
    m_panel = *panel;
    // Redraws the current state with the same tooltip, so a new panel colour does not disturb a
    // running progress display.
    setIcon(m_iconState, image(m_iconState), m_toolTip);
}

QIcon StatusMenu::image(IconState state) const {
    if (state == IconState::idle && m_themedHost) {
        if (const std::optional<QIcon> symbolic = TrayPanel::symbolicIcon())
            return *symbolic;
    }
    const int step = state == IconState::progress ? std::max(m_lastProgressStep, 0) : 0;
    return m_icons.icon(int(state) * 32 + step, m_panel, pixelRatio(), [this, state, step] {
        switch (state) {
        case IconState::idle:
            return MenuBarIcon::idle(m_panel, pixelRatio());
        case IconState::progress:
            return MenuBarIcon::progress(step / 20.0, m_panel, pixelRatio());
        case IconState::complete:
            return MenuBarIcon::complete(m_panel, pixelRatio());
        case IconState::failed:
            return MenuBarIcon::failed(m_panel, pixelRatio());
        case IconState::recording:
            return MenuBarIcon::recording(m_panel, pixelRatio());
        }
        Q_UNREACHABLE();
    });
}

void StatusMenu::closeMenu() {
    m_menu->hide();
}

void StatusMenu::updateShortcuts() {
    const HotkeyManager& hotkeys = HotkeyManager::shared();
    for (auto it = m_shortcutItems.cbegin(); it != m_shortcutItems.cend(); ++it) {
        // When the desktop holds the keys, its binding is shown and the stored shortcut is
        // ignored.
        if (hotkeys.desktopHoldsKeys()) {
            it.value()->setShortcut(hotkeys.boundKey(it.key()));
            continue;
        }
        const std::optional<Shortcut> shortcut = Prefs::shortcut(it.key());
        const std::optional<QKeySequence> hint = shortcut ? keyHint(*shortcut) : std::nullopt;
        it.value()->setShortcut(hint.value_or(QKeySequence()));
    }
}

void StatusMenu::updateDisabledState() {
    if (QAction* toggle = m_shortcutItems.value(HotkeyAction::toggle))
        toggle->setChecked(Prefs::boolValue(Prefs::Key::uploadsDisabled));
}

void StatusMenu::setIcon(IconState state, const QIcon& icon, const QString& toolTip) {
    // Recorded even without a tray icon, so install() can pick up the tooltip and readPanel() can
    // redraw the state.
    m_iconState = state;
    m_toolTip = toolTip;
    if (m_trayIcon) {
        m_trayIcon->setIcon(icon);
        m_trayIcon->setToolTip(toolTip);
    }
}

void StatusMenu::beginProgress() {
    // Stops the two-second reset of an earlier result, which would otherwise put the idle icon
    // over the new progress.
    m_iconReset.stop();
    m_showingProgress = true;
    // No real step is -1, so setProgress(0) sees a change and draws the empty arrow at once.
    m_lastProgressStep = -1;
    setProgress(0);
}

void StatusMenu::setProgress(double fraction) {
    // A fraction that is not a number is not shown at all.
    if (!m_showingProgress || std::isnan(fraction))
        return;
    const int step = MenuBarIcon::step(fraction);
    const QString toolTip = MenuBarIcon::progressToolTip(fraction);
    if (step != m_lastProgressStep) {
        // Stored before image() is called, because image() reads it. Going from 0.43 to 0.44 stays
        // at step 8, so only the tooltip changes and no icon is drawn.
        m_lastProgressStep = step;
        setIcon(IconState::progress, image(IconState::progress), toolTip);
        return;
    }
    m_toolTip = toolTip;
    if (m_trayIcon)
        m_trayIcon->setToolTip(toolTip);
}

void StatusMenu::flash(bool success) {
    // Progress reports that arrive after the result are ignored from here on, so they can't paint
    // over it.
    m_showingProgress = false;
    if (success)
        setIcon(IconState::complete, image(IconState::complete),
                QStringLiteral("quonk: upload complete!"));
    else
        setIcon(IconState::failed, image(IconState::failed),
                QStringLiteral("quonk: upload failed"));
    m_iconReset.start();
}

void StatusMenu::showRecording(std::optional<std::chrono::milliseconds> elapsed) {
    if (!elapsed) {
        resetIcon();
        return;
    }
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
    const QString time =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
    m_iconReset.stop();
    setIcon(IconState::recording, image(IconState::recording),
            QStringLiteral("quonk: recording ") + time);
}

// Reached from the timer and from a cancelled upload; stopping the timer matters for the second,
// which may come while a reset is still pending.
void StatusMenu::resetIcon() {
    m_iconReset.stop();
    m_showingProgress = false;
    m_lastProgressStep = -1;
    setIcon(IconState::idle, image(IconState::idle), QStringLiteral("quonk"));
    // The panel may have changed with the desktop's theme since.
    if (m_trayIcon && !m_panelProbe.isActive())
        readPanel();
}

void StatusMenu::refreshHistory() {
    // Remembers which key the list is for, so sessionChanged() can skip signals that leave the key
    // alone and fetchHistory() can tell a stale reply. Without a login the list is emptied.
    m_historyKey = Session::shared().apiKey();
    if (Session::shared().isLoggedIn() && m_historyKey) {
        detach(this, "Fetching the recent uploads", fetchHistory(*m_historyKey));
        return;
    }
    showHistory({});
}

// The key is taken by value, so the coroutine keeps its own copy across the await. On an error the
// list shown before stays.
QCoro::Task<> StatusMenu::fetchHistory(QString apiKey) {
    try {
        const QList<HistoryItem> items =
            co_await AppInfo::makeClient(Prefs::apiURL()).history(apiKey);
        // A logout or another login while the list was on its way wins.
        if (m_historyKey == apiKey && Session::shared().apiKey() == apiKey)
            showHistory(items);
    } catch (const ClientError& error) {
        qCCritical(logger, "Couldn't fetch upload history: %s",
                   qUtf8Printable(error.description()));
    }
}

void StatusMenu::sessionChanged() {
    if (Session::shared().apiKey() != m_historyKey)
        refreshHistory();
}

void StatusMenu::showHistory(QList<HistoryItem> items) {
    m_history = std::move(items);
    showRecent();
}

void StatusMenu::showRecent() {
    for (QAction* item : std::as_const(m_recentItems)) {
        m_menu->removeAction(item);
        // The item belongs to its submenu.
        item->menu()->deleteLater();
    }
    m_recentItems.clear();
    const QList<QAction*> actions = m_menu->actions();
    const qsizetype heading = actions.indexOf(m_recentHeading);
    QAction* before = actions.value(heading + 1);
    const QList<LocalUpload> local = m_local ? m_local->list() : QList<LocalUpload>();
    qsizetype service = 0;
    qsizetype kept = 0;
    while (m_recentItems.size() < RecentUploads::count &&
           (service < m_history.size() || kept < local.size())) {
        // Each list is newest first already: the two are merged by time.
        const bool localFirst =
            kept < local.size() &&
            (service == m_history.size() ||
             local[kept].time > RecentUploads::serviceTime(m_history[service].timestamp));
        QMenu* submenu;
        QString fileName;
        if (localFirst) {
            const LocalUpload& upload = local[kept++];
            auto* menu = new LocalUploadMenu(upload);
            connect(menu, &LocalUploadMenu::deleteChosen, this, [this](const QString& id) {
                if (m_local)
                    detach(m_local, "Deleting an upload", m_local->deleteUpload(id));
            });
            connect(menu, &LocalUploadMenu::editChosen, this, &StatusMenu::editChosen);
            submenu = menu;
            fileName = upload.fileName;
        } else {
            const HistoryItem& upload = m_history[service++];
            auto* menu = new UploadMenu(upload);
            connect(menu, &UploadMenu::editChosen, this, &StatusMenu::editChosen);
            submenu = menu;
            fileName = upload.fileName;
        }
        QAction* item = submenu->menuAction();
        item->setText(RecentUploads::title(fileName));
        item->setIcon(RecentUploads::fileIcon(fileName));
        m_menu->insertAction(before, item);
        m_recentItems.append(item);
    }
}

// Does nothing until setUp() has supplied a clipboard.
void StatusMenu::copyLink(const QString& link) {
    if (m_clipboard)
        m_clipboard->setText(link);
}

QCoro::Task<> StatusMenu::deleteUpload(qint64 id) {
    const std::optional<QString> key = Session::shared().apiKey();
    if (!key)
        co_return;
    try {
        // The reply is itself a history list, so the menu is refreshed without a second request.
        const QList<HistoryItem> items =
            co_await AppInfo::makeClient(Prefs::apiURL()).deleteUpload(*key, id);
        if (Session::shared().apiKey() == key)
            showHistory(items);
    } catch (const ClientError& error) {
        qCCritical(logger, "Couldn't delete upload %lld: %s", id,
                   qUtf8Printable(error.description()));
        Notifier::shared().show(
            QStringLiteral("An error occurred"),
            QStringLiteral(
                "Couldn't delete that upload. Please check your connection and try again."));
    }
}
