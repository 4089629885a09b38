// The link on a real headless sway's clipboard: set from the background
// through wl-copy and read back by another program, or through the toolkit
// while a quonk window has the focus.
#include "LogCapture.h"
#include "MemoryClipboard.h"

#include "quonk/platform/wayland/WaylandClipboard.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QTest>

namespace {

QString wlPaste() {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    if (!paste.waitForFinished(5000) || paste.exitCode() != 0)
        return {};
    return QString::fromUtf8(paste.readAllStandardOutput());
}

} // namespace

class tst_WaylandClipboard : public QObject {
    Q_OBJECT
private slots:
    void fromTheBackground();
    void missingWlCopy();
    void fromAFocusedWindow();
};

void tst_WaylandClipboard::fromTheBackground() {
    MemoryClipboard toolkit;
    WaylandClipboard clipboard(toolkit);
    QVERIFY(!QGuiApplication::focusWindow());
    clipboard.setText(QStringLiteral("http://127.0.0.1:8917/first"));
    QTRY_COMPARE(wlPaste(), QStringLiteral("http://127.0.0.1:8917/first"));
    // A second link replaces the first (wl-copy's previous process lets go).
    clipboard.setText(QStringLiteral("http://127.0.0.1:8917/ünïcode"));
    QTRY_COMPARE(wlPaste(), QStringLiteral("http://127.0.0.1:8917/ünïcode"));
    QCOMPARE(toolkit.writes, 0);
}

void tst_WaylandClipboard::missingWlCopy() {
    MemoryClipboard toolkit;
    WaylandClipboard clipboard(toolkit, QStringLiteral("quonk-no-wl-copy"));
    LogCapture log;
    clipboard.setText(QStringLiteral("lost"));
    QTRY_COMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().text.contains(QStringLiteral("install the wl-clipboard package")),
             qPrintable(log.lines.first().text));
    QCOMPARE(toolkit.writes, 0);
}

void tst_WaylandClipboard::fromAFocusedWindow() {
    MemoryClipboard toolkit;
    WaylandClipboard clipboard(toolkit);
    QRasterWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // sway gives a new window the keyboard focus once the seat has a keyboard:
    // wtype's virtual one, for as long as it types.
    QProcess wtype;
    wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("2000"),
                                          QStringLiteral("-k"), QStringLiteral("shift")});
    QTRY_VERIFY(QGuiApplication::focusWindow() == &window);
    clipboard.setText(QStringLiteral("http://127.0.0.1:8917/focused"));
    QCOMPARE(toolkit.writes, 1);
    QCOMPARE(toolkit.text(), QStringLiteral("http://127.0.0.1:8917/focused"));
    QTRY_COMPARE_WITH_TIMEOUT(wtype.state(), QProcess::NotRunning, 5000);
}

QTEST_MAIN(tst_WaylandClipboard)
#include "tst_WaylandClipboard.moc"
