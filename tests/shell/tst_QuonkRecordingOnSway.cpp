// Recording with the quonk program on a headless sway: the screen, read
// through the screencopy protocol while a bar of this test's window moves,
// stopped with the tray's Stop Recording, is uploaded as an MP4 of the
// output's size and length that shows the move.
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkKit/QuonkClient.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"
#include "TrayMenu.h"
#include "quonk/core/AppInfo.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

const QString program = QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk");

// A tall yellow bar crossing the window, 8 px every 33 ms; sway tiles the
// window over the output.
class MovingPattern : public QWidget {
public:
    MovingPattern() {
        m_timer.callOnTimeout(this, [this] {
            m_step = (m_step + 8) % std::max(width() - 80, 1);
            update();
        });
        m_timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(20, 30, 90));
        painter.fillRect(m_step, 0, 80, height(), QColor(250, 210, 30));
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_streams",
                                              "-show_format", "-of", "json", path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {};
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonObject stream = all.value(u"streams").toArray().first().toObject();
    stream.insert(u"duration", all.value(u"format").toObject().value(u"duration"));
    return stream;
}

QImage frameOf(const QString& clip, int index, const QString& folder) {
    const QString png = folder + QStringLiteral("/frame%1.png").arg(index);
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-i", clip, "-vf",
                       QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v", "1", png});
    return QImage(png);
}

// The left edge of the yellow bar along a frame's middle row; -1 when absent.
int barAt(const QImage& frame) {
    const int y = frame.height() / 2;
    for (int x = 0; x < frame.width(); ++x) {
        const QColor pixel = frame.pixelColor(x, y);
        if (pixel.red() > 180 && pixel.green() > 150 && pixel.blue() < 110)
            return x;
    }
    return -1;
}

} // namespace

class tst_QuonkRecordingOnSway : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsTheScreen();
    void cleanupTestCase();

private:
    QStringList historyNames();

    ServerProcess server;
    QString apiKey;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    QTemporaryDir copies;
    MovingPattern pattern;
};

void tst_QuonkRecordingOnSway::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    apiKey = server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, server.url()));
    Prefs::set(Prefs::Key::saveCopy, true);
    Prefs::set(Prefs::Key::saveFolder, copies.path());
    pattern.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pattern));
    quonk.setProcessChannelMode(QProcess::ForwardedChannels);
    quonk.start(program, {});
    QVERIFY(quonk.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("in.quonk.Quonk")),
                             20000);
}

QStringList tst_QuonkRecordingOnSway::historyNames() {
    QStringList names;
    for (const HistoryItem& item : awaitTask(AppInfo::makeClient(server.url()).history(apiKey)))
        names << item.fileName;
    return names;
}

void tst_QuonkRecordingOnSway::recordsTheScreen() {
    TrayMenu tray;
    QVERIFY(tray.find());
    QElapsedTimer recording;
    recording.start();
    QCOMPARE(QProcess::execute(program, {"--action", "record-screen"}), 0);
    QTest::qWait(3000);
    const MenuNode root = tray.layout();
    const MenuNode* stop = root.find(QStringLiteral("Stop Recording"));
    QVERIFY(stop);
    const QDBusMessage clicked =
        tray.call(QStringLiteral("Event"),
                  {stop->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QVERIFY2(clicked.type() == QDBusMessage::ReplyMessage, qPrintable(clicked.errorMessage()));
    const double length = recording.elapsed() / 1000.0;

    QTRY_COMPARE_WITH_TIMEOUT(historyNames().size(), 1, 20000);
    const QString name = historyNames().first();
    QVERIFY2(name.startsWith(QStringLiteral("rec (")) && name.endsWith(QStringLiteral(".mp4")),
             qPrintable(name));
    const QString clip = copies.filePath(name);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(clip), 5000);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize output = screen->size() * screen->devicePixelRatio();
    const QJsonObject stream = probe(clip);
    QCOMPARE(stream.value(u"codec_name").toString(), QStringLiteral("h264"));
    QCOMPARE(stream.value(u"width").toInt(), output.width() & ~1);
    QCOMPARE(stream.value(u"height").toInt(), output.height() & ~1);
    const double duration = stream.value(u"duration").toString().toDouble();
    // Started by the action's hand-over, so a little shorter than the wait.
    QVERIFY2(duration <= length && duration >= length * 0.85,
             qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(duration).arg(length)));
    const int frames = stream.value(u"nb_read_frames").toString().toInt();
    QVERIFY2(qAbs(frames - duration * 30) <= duration * 30 * 0.1,
             qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames).arg(duration)));
    const int from = barAt(frameOf(clip, 0, copies.path()));
    const int to = barAt(frameOf(clip, 30, copies.path()));
    QVERIFY2(from >= 0 && to >= 0 && from != to,
             qPrintable(QStringLiteral("the bar at %1, then %2").arg(from).arg(to)));
}

void tst_QuonkRecordingOnSway::cleanupTestCase() {
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_QuonkRecordingOnSway)
#include "tst_QuonkRecordingOnSway.moc"
