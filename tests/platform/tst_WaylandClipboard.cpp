// A real headless sway's clipboard: the link set from the background through
// wl-copy and read back by another program, or through the toolkit while a
// quonk window has the focus; what other programs copied, read from the
// background through wl-paste.
#include "AwaitTask.h"
#include "LogCapture.h"
#include "MemoryClipboard.h"

#include "quonk/platform/wayland/CopyTextWindow.h"
#include "quonk/platform/wayland/WaylandClipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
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

void offer(const QByteArray& data, const QString& type) {
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type});
    copy.write(data);
    copy.closeWriteChannel();
    QVERIFY(copy.waitForFinished(5000));
    QCOMPARE(copy.exitCode(), 0);
}

QByteArray pngBytes() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class tst_WaylandClipboard : public QObject {
    Q_OBJECT
private slots:
    void fromTheBackground();
    void missingWlCopy();
    void refusedCopyByHand();
    void readsFromTheBackground_data();
    void readsFromTheBackground();
    void fromAFocusedWindow();
};

void tst_WaylandClipboard::fromTheBackground() {
    MemoryClipboard toolkit;
    WaylandClipboard clipboard(toolkit);
    QVERIFY(!QGuiApplication::focusWindow());
    clipboard.setText(QStringLiteral("http://127.0.0.1:8917/first"));
    QTRY_COMPARE(wlPaste(), QStringLiteral("http://127.0.0.1:8917/first"));
    // Offered as text under every name programs ask for, XWayland's too.
    QProcess types;
    types.start(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    QVERIFY(types.waitForFinished(5000));
    const QStringList offered =
        QString::fromUtf8(types.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const char* type :
         {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"})
        QVERIFY2(offered.contains(QLatin1String(type)), type);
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
    QVERIFY(awaitTask(clipboard.copyText(QStringLiteral("lost"))).contains(u"wl-clipboard"));
}

void tst_WaylandClipboard::refusedCopyByHand() {
    MemoryClipboard toolkit;
    // wl-copy ends with 1 where the desktop refuses, e.g. on GNOME.
    WaylandClipboard clipboard(toolkit, QStringLiteral("false"));
    LogCapture log;
    QCOMPARE(awaitTask(clipboard.copyText(QStringLiteral("http://127.0.0.1:8917/refused"))),
             QStringLiteral("The desktop did not let quonk put the link on the clipboard."));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().text.contains(QStringLiteral("not on the clipboard")),
             qPrintable(log.lines.first().text));

    clipboard.copyByHand(QStringLiteral("http://127.0.0.1:8917/refused"));
    CopyTextWindow* window = nullptr;
    QTRY_VERIFY(window = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<CopyTextWindow*>(widget); found && found->isVisible())
                return found;
        return static_cast<CopyTextWindow*>(nullptr);
    }());
    QCOMPARE(window->text(), QStringLiteral("http://127.0.0.1:8917/refused"));
    QPointer<CopyTextWindow> open(window);
    QPushButton* copy = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Copy Link"))
            copy = button;
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(toolkit.text(), QStringLiteral("http://127.0.0.1:8917/refused"));
    QTRY_VERIFY(!open);
}

void tst_WaylandClipboard::readsFromTheBackground_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("png");
    QTest::newRow("text") << QByteArray("grüße") << "text/plain;charset=utf-8"
                          << "grüße" << 0 << false;
    QTest::newRow("a picture") << pngBytes() << "image/png" << QString() << 0 << true;
    // wl-copy offers a textual type as plain text too, as file managers do.
    const QByteArray uris(
        "# copied\r\nfile:///tmp/a.png\r\nhttps://example.com/b\r\nfile:///tmp/c%20d.txt\r\n");
    QTest::newRow("files, a remote one left out")
        << uris << "text/uri-list" << QString::fromUtf8(uris) << 2 << false;
}

void tst_WaylandClipboard::readsFromTheBackground() {
    QFETCH(QByteArray, data);
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, files);
    QFETCH(bool, png);
    offer(data, type);
    MemoryClipboard toolkit;
    WaylandClipboard clipboard(toolkit);
    QCOMPARE(clipboard.text().value_or(QString()), text);
    QCOMPARE(clipboard.fileUrls().size(), files);
    if (files)
        QCOMPARE(clipboard.fileUrls().last().toLocalFile(), QStringLiteral("/tmp/c d.txt"));
    QCOMPARE(clipboard.png().has_value(), png);
    QCOMPARE(clipboard.image().has_value(), png);
    if (png) {
        QCOMPARE(*clipboard.png(), data);
        QCOMPARE(clipboard.image()->size(), QSize(7, 5));
    }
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
