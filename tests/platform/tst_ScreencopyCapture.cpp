// The in-process screen copy against a second headless sway in the test's
// session: its connection across a compositor restart, on the same socket,
// and its kept buffers against pictures still held.
#include "quonk/platform/wayland/ScreencopyCapture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <unistd.h>

namespace {

// The Wayland sockets in the runtime folder, without their lock files.
QStringList sockets() {
    const QStringList names = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                                  .entryList({QStringLiteral("wayland-*")}, QDir::System);
    return names.filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
}

} // namespace

class tst_ScreencopyCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptAcrossRestart();
    void heldPictureKeepsItsPixels();

private:
    // Starts a sway of the test's own and gives its socket; empty when none came.
    QByteArray startSway(QProcess& sway);

    // Makes `sway`'s background one flat colour.
    static bool paint(const QProcess& sway, const char* colour);

    QTemporaryFile m_config;
};

void tst_ScreencopyCapture::initTestCase() {
    QVERIFY(m_config.open());
    m_config.write("xwayland disable\n");
    m_config.flush();
}

QByteArray tst_ScreencopyCapture::startSway(QProcess& sway) {
    const QStringList before = sockets();
    sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sway.setStandardOutputFile(QProcess::nullDevice());
    sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), m_config.fileName()});
    QStringList added;
    const bool started = QTest::qWaitFor(
        [&] {
            added = sockets();
            for (const QString& socket : before)
                added.removeAll(socket);
            return !added.isEmpty();
        },
        20000);
    return started ? added.first().toUtf8() : QByteArray();
}

void tst_ScreencopyCapture::keptAcrossRestart() {
    QProcess first;
    const QByteArray socket = startSway(first);
    QVERIFY(!socket.isEmpty());
    ScreencopyCapture capture(socket);
    const QList<QByteArray> output{QByteArrayLiteral("HEADLESS-1")};
    QList<ScreencopyCapture::Picture> pictures = capture.capture(output).result();
    QCOMPARE(pictures.size(), 1);
    QVERIFY2(!pictures.first().image.isNull(), qPrintable(pictures.first().error));

    first.terminate();
    QVERIFY(first.waitForFinished());
    QTRY_VERIFY(!sockets().contains(QString::fromUtf8(socket)));
    QProcess second;
    QCOMPARE(startSway(second), socket);
    // The kept connection is broken: the same capture makes a new one.
    pictures = capture.capture(output).result();
    QVERIFY2(!pictures.first().image.isNull(), qPrintable(pictures.first().error));

    second.terminate();
    QVERIFY(second.waitForFinished());
    pictures = capture.capture(output).result();
    QVERIFY(pictures.first().image.isNull());
    QVERIFY2(pictures.first().error.contains(QStringLiteral("no Wayland compositor")),
             qPrintable(pictures.first().error));
}

bool tst_ScreencopyCapture::paint(const QProcess& sway, const char* colour) {
    const QString ipc = QStringLiteral("%1/sway-ipc.%2.%3.sock")
                            .arg(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                            .arg(::getuid())
                            .arg(sway.processId());
    return QProcess::execute(QStringLiteral("swaymsg"),
                             {QStringLiteral("-s"), ipc, QStringLiteral("output"),
                              QStringLiteral("*"), QStringLiteral("bg"), QLatin1String(colour),
                              QStringLiteral("solid_color")}) == 0;
}

// The buffer a picture was copied into serves a later copy only once the
// picture is gone.
void tst_ScreencopyCapture::heldPictureKeepsItsPixels() {
    QProcess sway;
    const QByteArray socket = startSway(sway);
    QVERIFY(!socket.isEmpty());
    ScreencopyCapture capture(socket);
    const QList<QByteArray> output{QByteArrayLiteral("HEADLESS-1")};
    const auto centre = [&capture, &output] {
        const QImage image = capture.capture(output).result().first().image;
        return image.isNull() ? QColor() : image.pixelColor(image.rect().center());
    };
    QVERIFY(paint(sway, "#ff0000"));
    QTRY_COMPARE(centre(), QColor(Qt::red));
    QImage held = capture.capture(output).result().first().image;
    QCOMPARE(held.pixelColor(held.rect().center()), QColor(Qt::red));

    QVERIFY(paint(sway, "#00ff00"));
    QTRY_COMPARE(centre(), QColor(Qt::green));
    QCOMPARE(held.pixelColor(held.rect().center()), QColor(Qt::red));
    held = QImage();
    QVERIFY(paint(sway, "#0000ff"));
    QTRY_COMPARE(centre(), QColor(Qt::blue));

    sway.terminate();
    QVERIFY(sway.waitForFinished());
}

QTEST_GUILESS_MAIN(tst_ScreencopyCapture)
#include "tst_ScreencopyCapture.moc"
