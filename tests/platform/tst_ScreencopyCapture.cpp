// The in-process screen copy's own connection across a compositor restart:
// a second headless sway in the test's session is stopped and started again
// on the same socket while the connection is kept.
#include "quonk/platform/wayland/ScreencopyCapture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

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

private:
    // Starts a sway of the test's own and gives its socket; empty when none came.
    QByteArray startSway(QProcess& sway);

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

QTEST_GUILESS_MAIN(tst_ScreencopyCapture)
#include "tst_ScreencopyCapture.moc"
