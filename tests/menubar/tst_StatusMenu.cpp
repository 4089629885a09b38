// The tray menu, its icon and the recent uploads, offscreen, with the
// service played by a scripted server.
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/MenuBarIcon.h"
#include "quonk/menubar/RecentUploads.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/menubar/UnsentMenu.h"
#include "quonk/menubar/UploadMenu.h"
#include "quonk/platform/BoundKeys.h"
#include "quonk/shell/Actions.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shortcuts/HotkeyManager.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

namespace {

QByteArray historyReply(int count, const QString& firstName = QStringLiteral("shot.png")) {
    QByteArray reply("0\n");
    for (int i = 1; i <= count; ++i) {
        const QString name = i == 1 ? firstName : QStringLiteral("file%1.txt").arg(i);
        reply += QStringLiteral("%1,2024-03-0%2 10:00,http://q.test/u%1,%3,%4,100\n")
                     .arg(i)
                     .arg(i % 9)
                     .arg(name)
                     .arg(i * 10)
                     .toUtf8();
    }
    return reply;
}

// Separators become "-", so comparing one list checks the order and the grouping together. Hidden
// actions are listed too.
QStringList texts(const QList<QAction*>& actions) {
    QStringList result;
    for (const QAction* action : actions)
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// Matches the end of the target and counts over the server's whole request list, so tests compare
// running totals such as 1 and then 2.
int requestsTo(const ScriptedServer& server, const char* operation) {
    return int(std::count_if(server.requests.cbegin(), server.requests.cend(),
                             [&](const auto& r) { return r.target.endsWith(operation); }));
}

} // namespace

class tst_StatusMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void itemsInOrder();
    void shortcutHints_data();
    void shortcutHints();
    void desktopKeyHints();
    void disableSwitch();
    void progressSteps_data();
    void progressSteps();
    void sameStepKeepsTheImage();
    void flashAndReset();
    void recordingShowsItsLength();
    void arrowDrawing();
    void iconStandsOutOnThePanel_data();
    void iconStandsOutOnThePanel();
    void recentUploads();
    void uploadDates_data();
    void uploadDates();
    void historyFollowsTheLogin();
    void logoutWhileTheHistoryIsOnItsWay();
    void thumbnailOnce();
    void deleteAndCopy();

private:
    UploadFixture f;
    StatusMenu& menu = StatusMenu::shared();
    // The server's handler reads these three when a request comes in, so a test can change an
    // answer between two requests. An empty thumbnail is answered with status 500 and an empty
    // deleteReply with 503.
    QByteArray history;
    QByteArray thumbnail;
    QByteArray deleteReply;
    // The next history request logs out before it is answered.
    bool logOutBeforeAnswering = false;
};

void tst_StatusMenu::initTestCase() {
    f.server = std::make_unique<ScriptedServer>(
        [this](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
            if (request.target.endsWith("/api/hist")) {
                if (std::exchange(logOutBeforeAnswering, false))
                    Session::shared().logOut();
                return ScriptedServer::reply(200, history);
            }
            if (request.target.endsWith("/api/thumb"))
                return thumbnail.isEmpty() ? ScriptedServer::reply(500)
                                           : ScriptedServer::reply(200, thumbnail);
            if (request.target.endsWith("/api/del"))
                return deleteReply.isEmpty() ? ScriptedServer::reply(503)
                                             : ScriptedServer::reply(200, deleteReply);
            return ScriptedServer::reply(200, "0,http://q.test/a,1,10");
        });
    // The menu's commands, as the application wires them.
    Actions::setUp(&f.clipboard, nullptr, nullptr, &f.prompter);
    connect(&menu, &StatusMenu::actionChosen, this,
            [](HotkeyAction action) { Actions::run(action, true); });
    menu.install();
}

// The server's address is stored before the login, and the history is filled before it too,
// because a login can fetch the history at once.
void tst_StatusMenu::init() {
    f.reset();
    Prefs::set(Prefs::Key::apiURL, f.server->url());
    history = historyReply(2);
    thumbnail.clear();
    deleteReply.clear();
    f.logIn();
}

void tst_StatusMenu::itemsInOrder() {
    QCOMPARE(texts(menu.menu()->actions()), QStringList({"quonk v" + AppInfo::version(),
                                                         "My Account",
                                                         "-",
                                                         "Recent Uploads",
                                                         "-",
                                                         "Capture Window…",
                                                         "Capture Desktop",
                                                         "Capture Area…",
                                                         "Capture Area and Edit…",
                                                         "Capture Window and Edit…",
                                                         "Capture Desktop and Edit…",
                                                         "Edit Last Capture…",
                                                         "Record Area…",
                                                         "Record Screen",
                                                         "Record Window…",
                                                         "Stop Recording",
                                                         "Upload Clipboard",
                                                         "Upload File…",
                                                         "Upload To",
                                                         "-",
                                                         "Disable quonking",
                                                         "Settings…",
                                                         "Check for Updates…",
                                                         "-",
                                                         "Unsent Uploads (0)",
                                                         "Cancel Upload",
                                                         "Quit quonk"}));
    const QAction* title = menu.menu()->actions().first();
    QVERIFY(!title->isEnabled());
    QVERIFY(title->font().bold());
    QVERIFY(!menu.menu()->actions().at(3)->isEnabled());
    QVERIFY(!menu.cancelItem()->isVisible());
    // Shown only while something waits.
    QVERIFY(!menu.unsentMenu()->menuAction()->isVisible());
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk"));

    // A second install makes no second tray icon.
    QSystemTrayIcon* icon = menu.trayIcon();
    menu.install();
    QCOMPARE(menu.trayIcon(), icon);
    QCOMPARE(menu.findChildren<QSystemTrayIcon*>().size(), 1);
}

// A null `stored` leaves the default shortcut in place, while an empty one is stored and means the
// shortcut was removed. The last three rows expect an empty key sequence, which is a menu entry
// without a hint.
void tst_StatusMenu::shortcutHints_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QKeySequence>("hint");
    const auto key = [](Qt::KeyboardModifiers modifiers, Qt::Key k) {
        return QKeySequence(QKeyCombination(modifiers, k));
    };
    const auto optShiftCmd = Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
    QTest::newRow("default area Meta+Alt+Shift+4")
        << int(HotkeyAction::captureArea) << QString() << key(optShiftCmd, Qt::Key_4);
    QTest::newRow("default file Meta+Alt+Shift+U")
        << int(HotkeyAction::uploadFile) << QString() << key(optShiftCmd, Qt::Key_U);
    QTest::newRow("default toggle Ctrl+Alt+P")
        << int(HotkeyAction::toggle) << QString()
        << key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_P);
    QTest::newRow("F5: no hint") << int(HotkeyAction::captureArea) << "96:256" << QKeySequence();
    QTest::newRow("space: no hint") << int(HotkeyAction::captureArea) << "49:256" << QKeySequence();
    QTest::newRow("removed: no hint") << int(HotkeyAction::uploadFile) << "" << QKeySequence();
}

void tst_StatusMenu::shortcutHints() {
    QFETCH(int, action);
    QFETCH(QString, stored);
    QFETCH(QKeySequence, hint);
    const auto which = HotkeyAction(action);
    // Only a null string skips the store; the empty string of the "removed" row has to get
    // through.
    if (!stored.isNull())
        Prefs::setShortcut(Shortcut::fromStorage(stored), which);
    menu.updateShortcuts();
    QCOMPARE(menu.item(which)->shortcut(), hint);
    // The menu is shared, so the defaults go back into the store and into the hints before the
    // next row runs.
    Prefs::resetShortcuts();
    menu.updateShortcuts();
}

void tst_StatusMenu::desktopKeyHints() {
    // Where the desktop holds the keys, the hints are its keys, whatever is
    // stored, and follow its changes.
    BoundKeys desktop;
    // Keys are set under the action's name, and the menu picks up those of "capture-desktop" as
    // soon as the manager is set up with this object.
    desktop.set(QStringLiteral("capture-desktop"), QKeySequence("Meta+Shift+3"));
    HotkeyManager::shared().setUp({nullptr, &desktop});
    QCOMPARE(menu.item(HotkeyAction::captureDesktop)->shortcut(), QKeySequence("Meta+Shift+3"));
    // Nothing is bound for this action yet, so it shows no hint, not even its stored default,
    // Meta+Alt+Shift+4.
    QCOMPARE(menu.item(HotkeyAction::captureArea)->shortcut(), QKeySequence());
    // No updateShortcuts() follows: the change has to reach the menu by itself.
    desktop.set(QStringLiteral("capture-area"), QKeySequence("F9"));
    QCOMPARE(menu.item(HotkeyAction::captureArea)->shortcut(), QKeySequence("F9"));
    // A stored shortcut must not show through for an action the desktop has not bound.
    Prefs::setShortcut(Shortcut::fromStorage(QStringLiteral("0:256")), HotkeyAction::toggle);
    QCOMPARE(menu.item(HotkeyAction::toggle)->shortcut(), QKeySequence());
    Prefs::resetShortcuts();

    // `desktop` is a local object, so the manager is set up without it before the function ends.
    // The hints then come from the stored shortcuts again.
    HotkeyManager::shared().setUp({});
    QCOMPARE(menu.item(HotkeyAction::captureArea)->shortcut(), QKeySequence("Meta+Alt+Shift+4"));
}

void tst_StatusMenu::disableSwitch() {
    QAction* toggle = menu.item(HotkeyAction::toggle);
    // Changing the preference alone leaves the check mark as it was; the menu reads it when it is
    // about to open. The signals are emitted by hand because no menu really opens here.
    Prefs::set(Prefs::Key::uploadsDisabled, true);
    QVERIFY(!toggle->isChecked());
    emit menu.menu()->aboutToShow();
    QVERIFY(menu.isOpen());
    QVERIFY(toggle->isChecked());
    emit menu.menu()->aboutToHide();
    QVERIFY(!menu.isOpen());

    // The command works without a login and says what changed.
    awaitTask(Session::shared().logOut());
    // The preference is still true, so the first trigger enables uploads and clears the mark, and
    // the second disables them and sets it. The notifications must come in that order.
    toggle->trigger();
    QVERIFY(!toggle->isChecked());
    QVERIFY(!Prefs::boolValue(Prefs::Key::uploadsDisabled));
    toggle->trigger();
    QVERIFY(toggle->isChecked());
    QCOMPARE(f.notifications(),
             QStringList({"quonk was enabled! / Shortcut keys will now be accepted.",
                          "quonk was disabled! / Shortcut keys will no longer be accepted."}));
    Prefs::remove(Prefs::Key::uploadsDisabled);
}

// The step is the fraction times 20, rounded down and kept within 0 to 20: 0.4251 gives 8.502 and
// so step 8, and 0.049 gives 0.98 and so step 0. The tool tip shows the fraction without limits,
// hence 170.00% and -20.00%.
void tst_StatusMenu::progressSteps_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("0.049") << 0.049 << 0 << "quonk: Uploading (4.90%)";
    QTest::newRow("0.05") << 0.05 << 1 << "quonk: Uploading (5.00%)";
    QTest::newRow("0.4251") << 0.4251 << 8 << "quonk: Uploading (42.51%)";
    QTest::newRow("1.0") << 1.0 << 20 << "quonk: Uploading (100.00%)";
    QTest::newRow("1.7") << 1.7 << 20 << "quonk: Uploading (170.00%)";
    QTest::newRow("-0.2") << -0.2 << 0 << "quonk: Uploading (-20.00%)";
    // Not a number: ignored, the start of the attempt stays.
    QTest::newRow("NaN") << std::nan("") << 0 << "quonk: Uploading (0.00%)";
}

void tst_StatusMenu::progressSteps() {
    QFETCH(double, fraction);
    QFETCH(int, step);
    QFETCH(QString, toolTip);
    // Sets the tool tip to 0.00% first, which is what the NaN row expects to find unchanged.
    menu.beginProgress();
    menu.setProgress(fraction);
    QCOMPARE(menu.lastProgressStep(), step);
    QCOMPARE(menu.toolTip(), toolTip);
    QCOMPARE(menu.trayIcon()->toolTip(), toolTip);
    QCOMPARE(menu.iconState(), StatusMenu::IconState::progress);
    menu.resetIcon();
}

void tst_StatusMenu::sameStepKeepsTheImage() {
    menu.beginProgress();
    menu.setProgress(0.51);
    const qint64 image = menu.trayIcon()->icon().cacheKey();
    menu.setProgress(0.54);
    QCOMPARE(menu.trayIcon()->icon().cacheKey(), image);
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk: Uploading (54.00%)"));
    QCOMPARE(menu.lastProgressStep(), 10);
    menu.flash(true);
    const qint64 complete = menu.trayIcon()->icon().cacheKey();
    menu.resetIcon();
    QCOMPARE(menu.lastProgressStep(), -1);
    // The next upload shows the very same pictures: a tray host keeps its scaled
    // copies by the icon's identity, so new ones would pile up in its cache.
    menu.beginProgress();
    menu.setProgress(0.52);
    QCOMPARE(menu.trayIcon()->icon().cacheKey(), image);
    menu.flash(true);
    QCOMPARE(menu.trayIcon()->icon().cacheKey(), complete);
    menu.resetIcon();
}

void tst_StatusMenu::recordingShowsItsLength() {
    menu.showRecording(std::chrono::milliseconds(0));
    QCOMPARE(menu.iconState(), StatusMenu::IconState::recording);
    QCOMPARE(menu.trayIcon()->toolTip(), QStringLiteral("quonk: recording 0:00"));
    menu.showRecording(std::chrono::milliseconds(75'400));
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk: recording 1:15"));
    menu.showRecording(std::nullopt);
    QCOMPARE(menu.iconState(), StatusMenu::IconState::idle);
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk"));
}

void tst_StatusMenu::flashAndReset() {
    // Late progress reports after the result change nothing.
    menu.beginProgress();
    menu.flash(false);
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk: upload failed"));
    menu.setProgress(0.5);
    QCOMPARE(menu.iconState(), StatusMenu::IconState::failed);
    // The failed state ends by itself; the limit of 4 s leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(menu.iconState(), StatusMenu::IconState::idle, 4000);
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk"));

    // A new attempt during the green flash keeps its progress after the 2 s.
    menu.flash(true);
    QCOMPARE(menu.toolTip(), QStringLiteral("quonk: upload complete!"));
    menu.beginProgress();
    menu.setProgress(0.3);
    // Waits past the 2 s of the flash, so a reset left over from it would have struck by now. 0.3
    // times 20 gives step 6.
    QTest::qWait(2300);
    QCOMPARE(menu.iconState(), StatusMenu::IconState::progress);
    QCOMPARE(menu.lastProgressStep(), 6);
    menu.resetIcon();
}

void tst_StatusMenu::arrowDrawing() {
    const QRectF square(0, 0, MenuBarIcon::size, MenuBarIcon::size);
    const QPainterPath path = MenuBarIcon::arrow(square);
    // The arrow has to stay 1.5 clear of every edge, which leaves a box 15 wide in an 18 wide
    // square. The two points below are given as parts of that box.
    QVERIFY(square.adjusted(1.5, 1.5, -1.5, -1.5).contains(path.boundingRect()));
    // Inside the arrow, one point on its left and one on its right.
    const QPointF left(1.5 + 15 * 0.3, 1.5 + 15 * 0.55);
    const QPointF right(1.5 + 15 * 0.78, 1.5 + 15 * 0.4);
    QVERIFY(path.contains(left) && path.contains(right));

    // At twice the pixel density, half filled: the left is ink, the right is open.
    const QImage half =
        MenuBarIcon::progress(0.5, Qt::white, 2.0).pixmap(QSize(18, 18), 2.0).toImage();
    QCOMPARE(half.size(), QSize(36, 36));
    // The points are doubled to reach device pixels: left (6, 9.75) becomes (12, 20) and right
    // (13.2, 7.5) becomes (26, 15). Half the width is 18, so they lie on either side of the fill's
    // edge.
    QCOMPARE(qAlpha(half.pixel((left * 2).toPoint())), 255);
    QCOMPARE(qAlpha(half.pixel((right * 2).toPoint())), 0);

    // The right point was open at half progress, so finding the green there shows that the
    // finished arrow is filled.
    const QImage green = MenuBarIcon::complete(Qt::white, 1.0).pixmap(18, 18).toImage();
    QCOMPARE(green.pixel(right.toPoint()), QColor::fromRgbF(0.55f, 0.85f, 0.13f).rgba());
}

void tst_StatusMenu::iconStandsOutOnThePanel_data() {
    QTest::addColumn<QColor>("panel");
    QTest::addColumn<int>("state");
    const QList<std::pair<const char*, QColor>> panels{
        {"black top bar", QColor(0x00, 0x00, 0x00)}, {"dark grey", QColor(0x33, 0x33, 0x33)},
        {"Breeze Dark", QColor(0x31, 0x36, 0x3b)},   {"mid grey", QColor(0x80, 0x80, 0x80)},
        {"Breeze", QColor(0xef, 0xf0, 0xf1)},        {"white", QColor(0xff, 0xff, 0xff)}};
    const QList<std::pair<const char*, StatusMenu::IconState>> states{
        {"idle", StatusMenu::IconState::idle},
        {"progress", StatusMenu::IconState::progress},
        {"complete", StatusMenu::IconState::complete},
        {"failed", StatusMenu::IconState::failed},
        {"recording", StatusMenu::IconState::recording}};
    for (const auto& [panelName, colour] : panels) {
        for (const auto& [stateName, state] : states)
            QTest::addRow("%s, %s", panelName, stateName) << colour << int(state);
    }
}

void tst_StatusMenu::iconStandsOutOnThePanel() {
    QFETCH(QColor, panel);
    QFETCH(int, state);
    const qreal ratio = 2.0;
    QIcon icon;
    switch (StatusMenu::IconState(state)) {
    case StatusMenu::IconState::idle:
        icon = MenuBarIcon::idle(panel, ratio);
        break;
    case StatusMenu::IconState::progress:
        icon = MenuBarIcon::progress(0.5, panel, ratio);
        break;
    case StatusMenu::IconState::complete:
        icon = MenuBarIcon::complete(panel, ratio);
        break;
    case StatusMenu::IconState::failed:
        icon = MenuBarIcon::failed(panel, ratio);
        break;
    case StatusMenu::IconState::recording:
        icon = MenuBarIcon::recording(panel, ratio);
        break;
    }
    // The icon as the panel shows it, read along the arrow's outline.
    QImage shown(QSize(MenuBarIcon::size, MenuBarIcon::size) * ratio, QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(MenuBarIcon::size, MenuBarIcon::size), ratio));
    painter.end();
    const QPainterPath outline =
        MenuBarIcon::arrow(QRectF(0, 0, MenuBarIcon::size, MenuBarIcon::size));
    int readable = 0;
    const int samples = 100;
    for (int i = 0; i < samples; ++i) {
        const QPoint at = (outline.pointAtPercent(i / double(samples)) * ratio).toPoint();
        if (MenuBarIcon::contrast(shown.pixelColor(at), panel) >= 3.0)
            ++readable;
    }
    QVERIFY2(readable >= samples * 9 / 10, qPrintable(QString::number(readable)));
}

void tst_StatusMenu::recentUploads() {
    const QString name48 = QString(44, u'a') + QStringLiteral(".png");
    menu.showHistory(HistoryItem::parseList(QString::fromUtf8(historyReply(8, name48))));
    const QList<QAction*> all = menu.menu()->actions();
    const qsizetype heading = all.indexOf(all.at(3));
    QCOMPARE(menu.recentItems().size(), 5);
    QCOMPARE(all.mid(heading + 1, 5), menu.recentItems());
    QCOMPARE(texts(menu.recentItems()),
             QStringList({name48, "file2.txt", "file3.txt", "file4.txt", "file5.txt"}));
    for (QAction* item : menu.recentItems())
        QVERIFY(!item->icon().isNull());

    const auto* submenu = qobject_cast<UploadMenu*>(menu.recentItems().at(1)->menu());
    QVERIFY(submenu);
    QCOMPARE(texts(submenu->actions()),
             QStringList({"Uploaded: " + RecentUploads::localTime("2024-03-02 10:00"), "Views: 20",
                          "Open in browser", "Copy link to clipboard", "-", "Delete"}));
    QVERIFY(!submenu->actions().at(0)->isEnabled());
    submenu->actions().at(2)->trigger();
    QCOMPARE(f.opener.opened, QList<QUrl>{QUrl("http://q.test/u2")});
    // A picture can be edited into a new upload; the menu only names its link.
    const auto* picture = qobject_cast<UploadMenu*>(menu.recentItems().at(0)->menu());
    QCOMPARE(texts(picture->actions()).mid(2),
             QStringList({"Open in browser", "Copy link to clipboard", "Edit…", "-", "Delete"}));
    QSignalSpy edits(&menu, &StatusMenu::editChosen);
    picture->actions().at(4)->trigger();
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first().first().toString(), QStringLiteral("http://q.test/u1"));

    // Characters as the user sees them: "é" written as two code points counts once.
    const QString accent = QStringLiteral("e\u0301");
    QCOMPARE(RecentUploads::title(name48), name48);
    QCOMPARE(RecentUploads::title(name48 + "x"), QString(44, u'a') + ".…");
    QCOMPARE(RecentUploads::title(QString(48, u'x').replace(0, 1, accent)),
             QString(48, u'x').replace(0, 1, accent));
    QCOMPARE(RecentUploads::title(QString(49, u'x').replace(0, 1, accent)),
             accent + QString(44, u'x') + "…");
    QVERIFY(!RecentUploads::fileIcon(QStringLiteral("README")).isNull());
}

// A time without a zone is read as UTC and shown in the local zone and format: 10:00 is 11:00 in
// Berlin in March, and 02:30 on 1 July is 10:30 PM on 30 June in New York. A zone in the text wins
// over UTC, and text that is no time is shown as it is.
void tst_StatusMenu::uploadDates_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTC, US English") << QByteArray("UTC") << "en_US"
                                     << "2024-03-02 10:00:00"
                                     << "3/2/24 10:00 AM";
    QTest::newRow("Berlin, German") << QByteArray("Europe/Berlin") << "de_DE"
                                    << "2024-03-02 10:00:00"
                                    << "02.03.24 11:00";
    QTest::newRow("New York in summer, the day before") << QByteArray("America/New_York") << "en_US"
                                                        << "2024-07-01 02:30:00"
                                                        << "6/30/24 10:30 PM";
    QTest::newRow("without seconds") << QByteArray("Europe/Berlin") << "de_DE"
                                     << "2024-03-02 10:00"
                                     << "02.03.24 11:00";
    QTest::newRow("zone given") << QByteArray("Europe/Berlin") << "de_DE"
                                << "2024-03-02T10:00:00+01:00"
                                << "02.03.24 10:00";
    QTest::newRow("not a time") << QByteArray("Europe/Berlin") << "de_DE"
                                << "yesterday"
                                << "yesterday";
}

void tst_StatusMenu::uploadDates() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, locale);
    QFETCH(QString, timestamp);
    QFETCH(QString, shown);
    const QByteArray oldZone = qgetenv("TZ");
    // A default-constructed QLocale is the current default, so this keeps it for later.
    const QLocale oldLocale;
    qputenv("TZ", zone);
    // The C library reads TZ again only when told to.
    tzset();
    QLocale::setDefault(QLocale(locale));
    // The text is made here but compared only after zone and locale are set back, because a
    // failing QCOMPARE leaves the function at once.
    const QString text = RecentUploads::localTime(timestamp);
    QLocale::setDefault(oldLocale);
    qputenv("TZ", oldZone);
    tzset();
    // CLDR puts a narrow no-break space before AM and PM.
    QCOMPARE(QString(text).replace(QChar(0x202f), u' '), shown);
}

void tst_StatusMenu::historyFollowsTheLogin() {
    history = historyReply(3);
    menu.refreshHistory();
    QTRY_COMPARE(menu.recentItems().size(), 3);
    QCOMPARE(requestsTo(*f.server, "/api/hist"), 1);

    // A session change that keeps the key asks for nothing.
    emit Session::shared().sessionChanged();
    // An unwanted request can only be noticed by giving it time to arrive; the count is checked
    // after that.
    QTest::qWait(100);
    QCOMPARE(requestsTo(*f.server, "/api/hist"), 1);

    awaitTask(Session::shared().logOut());
    QVERIFY(menu.recentItems().isEmpty());
    QCOMPARE(texts(menu.menu()->actions()).mid(3, 2), QStringList({"Recent Uploads", "-"}));

    // No refreshHistory() here: the login itself has to bring the list back, as the second
    // request.
    f.logIn();
    QTRY_COMPARE(menu.recentItems().size(), 3);
    QCOMPARE(requestsTo(*f.server, "/api/hist"), 2);

    // A failed fetch keeps the list and only logs.
    LogCapture log;
    // Nothing is expected to listen on this port, so the fetch fails. init() stores the server's
    // address again for the next test.
    Prefs::set(Prefs::Key::apiURL, QStringLiteral("http://127.0.0.1:1"));
    menu.refreshHistory();
    QTRY_COMPARE(log.lines.size(), 1);
    QVERIFY(log.lines.at(0).text.startsWith("Couldn't fetch upload history: "));
    QCOMPARE(menu.recentItems().size(), 3);
}

void tst_StatusMenu::logoutWhileTheHistoryIsOnItsWay() {
    menu.refreshHistory();
    // The list is filled first, so that finding it empty later is the work of the logout.
    QTRY_COMPARE(menu.recentItems().size(), 2);
    logOutBeforeAnswering = true;
    menu.refreshHistory();
    // The flag falls when the server handles the request, and the logout starts in that same
    // handler.
    QTRY_VERIFY(!logOutBeforeAnswering);
    QVERIFY(!Session::shared().isLoggedIn());
    // The answer for the old key arrives after the logout and is dropped.
    QTest::qWait(300);
    QVERIFY(menu.recentItems().isEmpty());
    QCOMPARE(texts(menu.menu()->actions()).mid(3, 2), QStringList({"Recent Uploads", "-"}));
    // Logged in again, with the list settled before the next test.
    f.logIn();
    QTRY_COMPARE(menu.recentItems().size(), 2);
}

void tst_StatusMenu::thumbnailOnce() {
    menu.showHistory(HistoryItem::parseList(QString::fromUtf8(historyReply(2))));
    auto* submenu = qobject_cast<UploadMenu*>(menu.recentItems().at(0)->menu());
    emit submenu->aboutToShow();
    emit submenu->aboutToShow();
    QTRY_COMPARE(requestsTo(*f.server, "/api/thumb"), 1);
    QTest::qWait(100);
    QCOMPARE(requestsTo(*f.server, "/api/thumb"), 1);
    QCOMPARE(submenu->actions().size(), 7);

    // A new list makes new submenus, which fetch again; this time a picture arrives.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The service sends the picture as Base64 text.
    thumbnail = png.toBase64();
    menu.showHistory(HistoryItem::parseList(QString::fromUtf8(historyReply(2))));
    submenu = qobject_cast<UploadMenu*>(menu.recentItems().at(0)->menu());
    emit submenu->aboutToShow();
    QTRY_COMPARE(submenu->actions().size(), 8);
    QCOMPARE(requestsTo(*f.server, "/api/thumb"), 2);
    QCOMPARE(submenu->actions().at(1)->text(),
             "Uploaded: " + RecentUploads::localTime("2024-03-01 10:00"));
}

void tst_StatusMenu::deleteAndCopy() {
    menu.showHistory(HistoryItem::parseList(QString::fromUtf8(historyReply(3))));
    auto* submenu = menu.recentItems().at(2)->menu();
    // In the submenu, position 3 is "Copy link to clipboard" and 5 is "Delete"; the separator at 4
    // counts. The third upload has the link ending in u3.
    submenu->actions().at(3)->trigger();
    QCOMPARE(f.clipboard.text(), QStringLiteral("http://q.test/u3"));

    // Unreachable: the list stays and the user is told.
    LogCapture log;
    // `deleteReply` is still empty, so the server answers with status 503.
    submenu->actions().at(5)->trigger();
    QTRY_COMPARE(f.notifications().size(), 1);
    QCOMPARE(f.notifications().first(),
             QStringLiteral("An error occurred / Couldn't delete that upload. Please check your "
                            "connection and try again."));
    QVERIFY(log.lines.at(0).text.startsWith("Couldn't delete upload 3: "));
    QCOMPARE(menu.recentItems().size(), 3);

    // The service's list after the deletion replaces the menu's.
    deleteReply = historyReply(2);
    // The failed attempt kept all three uploads, so the third is still there to delete. The reply
    // lists two, and the menu takes that list over.
    menu.recentItems().at(2)->menu()->actions().at(5)->trigger();
    QTRY_COMPARE(menu.recentItems().size(), 2);
}

// Creates the QApplication that the menu and the tray icon need, then runs the private slots in
// the order they are declared.
QTEST_MAIN(tst_StatusMenu)
#include "tst_StatusMenu.moc"
