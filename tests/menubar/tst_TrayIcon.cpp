// The tray icon on a real X server with a tray host: visible, and its menu
// opens under a real click with every item. The open menu is kept as a picture.
#include "quonk/core/Prefs.h"
#include "quonk/menubar/MenuBarIcon.h"
#include "quonk/menubar/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

void xdotool(const QStringList& args) {
    QProcess::execute(QStringLiteral("xdotool"), args);
}

} // namespace

class tst_TrayIcon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void iconIsShownInTheTray();
    void rightClickOpensTheMenu();
    void leftClickOpensItToo();
};

void tst_TrayIcon::initTestCase() {
    Prefs::registerDefaults();
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    StatusMenu::shared().install();
}

void tst_TrayIcon::iconIsShownInTheTray() {
    QSystemTrayIcon* tray = StatusMenu::shared().trayIcon();
    // The tray host docks the icon in its panel at the top right.
    QTRY_VERIFY_WITH_TIMEOUT(
        tray->geometry().width() > 0 && tray->geometry().x() > 0 &&
            QGuiApplication::primaryScreen()->geometry().contains(tray->geometry()),
        10000);
    const QRect place = tray->geometry();
    QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(place),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())));
    // The arrow is drawn: the icon's square is not one plain colour. Painting
    // may lag on a loaded machine, so the screen is read again until it shows.
    const auto shot = [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    const auto colours = [&] {
        const QImage icon = shot().copy(place);
        QSet<QRgb> found;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                found.insert(icon.pixel(x, y));
        return found.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(colours() > 2, 10000);
    shot().save(qEnvironmentVariable("QUONK_ARTIFACTS") + QStringLiteral("/tray-icon.png"));

    // The arrow stands out on this tray's panel, whatever the application's palette says.
    const QColor panel = shot().copy(place).pixelColor(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(StatusMenu::shared().panel(), panel, 15000);
    const auto readable = [&] {
        const QImage drawn = shot().copy(place);
        int count = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                count += MenuBarIcon::contrast(drawn.pixelColor(x, y), panel) >= 3.0;
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readable() >= 20, 10000);
    shot().copy(place).save(qEnvironmentVariable("QUONK_ARTIFACTS") +
                            QStringLiteral("/tray-icon-drawn.png"));
}

void tst_TrayIcon::rightClickOpensTheMenu() {
    QMenu* menu = StatusMenu::shared().menu();
    const QPoint centre = StatusMenu::shared().trayIcon()->geometry().center();
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "3"});
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 5000);
    QVERIFY(StatusMenu::shared().isOpen());
    QStringList shown;
    for (const QAction* action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            shown << action->text();
    }
    QCOMPARE(shown, QStringList({menu->actions().first()->text(),
                                 "My Account",
                                 "Recent Uploads",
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
                                 "Disable quonking",
                                 "Settings…",
                                 "Check for Updates…",
                                 "Quit quonk"}));
    QTest::qWait(300);
    const QString artifacts = qEnvironmentVariable("QUONK_ARTIFACTS");
    const QString file = artifacts + QStringLiteral("/tray-menu.png");
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(file));
    QVERIFY(QFileInfo(file).size() > 0);

    StatusMenu::shared().closeMenu();
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(!StatusMenu::shared().isOpen());
}

void tst_TrayIcon::leftClickOpensItToo() {
    QMenu* menu = StatusMenu::shared().menu();
    const QPoint centre = StatusMenu::shared().trayIcon()->geometry().center();
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 5000);
    xdotool({"key", "Escape"});
    QTRY_VERIFY(!menu->isVisible());
}

QTEST_MAIN(tst_TrayIcon)
#include "tst_TrayIcon.moc"
