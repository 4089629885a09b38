// Recording with the quonk program on Xvfb against a real quonk-server: a
// square moves across a window of this test, `quonk --action record-area`
// and a drag with xdotool pick the window's area, and the clip that the stop
// uploads is checked with ffprobe and ffmpeg: codec, size, length, frames,
// and that the square moved. Escape before the start records nothing; a full
// disk stops the recording, says so, and keeps what was written.
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "PrivateMount.h"
#include "QuonkKit/QuonkClient.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"
#include "quonk/core/AppInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

const QString program = QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk");
// Where the moving square is, in X pixels.
const QRect area(100, 100, 320, 240);

// A yellow square crossing a dark blue window, 6 px every 33 ms.
class MovingPattern : public QWidget {
public:
    MovingPattern() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setGeometry(area);
        m_timer.callOnTimeout(this, [this] {
            m_step = (m_step + 6) % (width() - 60);
            update();
        });
        m_timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(20, 30, 90));
        painter.fillRect(m_step, 90, 60, 60, QColor(250, 210, 30));
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

bool xdotool(const QString& commands) {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), QStringLiteral("xdotool ") + commands}) == 0;
}

bool selectionShown() {
    return xdotool(QStringLiteral("search --class '^quonk-selection$' >/dev/null"));
}

QString recordingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quonk/recordings");
}

QStringList recordings() {
    return QDir(recordingsFolder()).entryList(QDir::Files);
}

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

// Frame `index` of the clip, decoded by ffmpeg.
QImage frameOf(const QString& clip, int index, const QString& folder) {
    const QString png = folder + QStringLiteral("/frame%1.png").arg(index);
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-i", clip, "-vf",
                       QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v", "1", png});
    return QImage(png);
}

// The left edge of the yellow square in a frame's middle row; -1 when absent.
int squareAt(const QImage& frame) {
    const int y = 120;
    for (int x = 0; x < frame.width(); ++x) {
        const QColor pixel = frame.pixelColor(x, y);
        if (pixel.red() > 180 && pixel.green() > 150 && pixel.blue() < 110)
            return x;
    }
    return -1;
}

} // namespace

class tst_QuonkRecording : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsAnAreaAndUploadsIt_data();
    void recordsAnAreaAndUploadsIt();
    void escapeBeforeTheStartRecordsNothing();
    void aFullDiskKeepsWhatWasRecorded();
    void cleanupTestCase();

private:
    void startQuonk(const QProcessEnvironment& environment);
    void dragOverTheArea();
    QStringList historyNames();

    ServerProcess server;
    QString apiKey;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    QTemporaryDir copies;
    MovingPattern pattern;
};

void tst_QuonkRecording::initTestCase() {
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
    startQuonk(QProcessEnvironment::systemEnvironment());
}

void tst_QuonkRecording::startQuonk(const QProcessEnvironment& environment) {
    quonk.setProcessChannelMode(QProcess::ForwardedChannels);
    quonk.setProcessEnvironment(environment);
    quonk.start(program, {});
    QVERIFY(quonk.waitForStarted());
    // Up once it answers an action over D-Bus instead of starting itself.
    QTRY_VERIFY_WITH_TIMEOUT(
        QProcess::execute(QStringLiteral("sh"),
                          {"-c", "xdotool search --onlyvisible --class quonk >/dev/null"}) == 0,
        20000);
}

void tst_QuonkRecording::dragOverTheArea() {
    QTRY_VERIFY_WITH_TIMEOUT(selectionShown(), 10000);
    // A moment more for its pointer and keyboard grabs.
    QTest::qWait(300);
    // Both end points are in the area.
    QVERIFY(xdotool(QStringLiteral("mousemove %1 %2 sleep 0.1 mousedown 1 sleep 0.1 mousemove "
                                   "%3 %4 sleep 0.1 mouseup 1")
                        .arg(area.left())
                        .arg(area.top())
                        .arg(area.right())
                        .arg(area.bottom())));
}

QStringList tst_QuonkRecording::historyNames() {
    QStringList names;
    for (const HistoryItem& item : awaitTask(AppInfo::makeClient(server.url()).history(apiKey)))
        names << item.fileName;
    return names;
}

void tst_QuonkRecording::recordsAnAreaAndUploadsIt_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("rate");
    QTest::newRow("mp4, stop-recording") << Prefs::recordFormatMp4 << "stop-recording"
                                         << "mp4"
                                         << "h264" << 30;
    QTest::newRow("mp4, the same action again") << Prefs::recordFormatMp4 << "record-area"
                                                << "mp4"
                                                << "h264" << 30;
    QTest::newRow("gif") << Prefs::recordFormatGif << "stop-recording"
                         << "gif"
                         << "gif" << 15;
}

void tst_QuonkRecording::recordsAnAreaAndUploadsIt() {
    QFETCH(int, format);
    QFETCH(QString, stop);
    QFETCH(QString, extension);
    QFETCH(QString, codec);
    QFETCH(int, rate);
    Prefs::set(Prefs::Key::recordFormat, format);
    const QString before = clipboardText();
    const int uploads = int(historyNames().size());
    QCOMPARE(QProcess::execute(program, {"--action", "record-area"}), 0);
    QElapsedTimer recording;
    dragOverTheArea();
    recording.start();
    QTest::qWait(3000);
    QCOMPARE(QProcess::execute(program, {"--action", stop}), 0);
    const double length = recording.elapsed() / 1000.0;

    QTRY_VERIFY_WITH_TIMEOUT(clipboardText() != before && clipboardText().startsWith(server.url()),
                             20000);
    const QStringList names = historyNames();
    QCOMPARE(names.size(), uploads + 1);
    const QString name = names.first();
    QVERIFY2(name.startsWith(QStringLiteral("rec (")) && name.endsWith(u'.' + extension),
             qPrintable(name));
    // The local copy is what was uploaded.
    const QString clip = copies.filePath(name);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(clip), 5000);
    QVERIFY(recordings().isEmpty());

    const QJsonObject stream = probe(clip);
    QCOMPARE(stream.value(u"codec_name").toString(), codec);
    QCOMPARE(stream.value(u"width").toInt(), area.width());
    QCOMPARE(stream.value(u"height").toInt(), area.height());
    const double duration = stream.value(u"duration").toString().toDouble();
    QVERIFY2(qAbs(duration - length) <= length * 0.1,
             qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(duration).arg(length)));
    const int frames = stream.value(u"nb_read_frames").toString().toInt();
    QVERIFY2(qAbs(frames - duration * rate) <= duration * rate * 0.1,
             qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames).arg(duration)));

    const QImage first = frameOf(clip, 0, copies.path());
    const QImage later = frameOf(clip, rate, copies.path());
    QCOMPARE(first.size(), area.size());
    const int from = squareAt(first);
    const int to = squareAt(later);
    QVERIFY2(from >= 0 && to >= 0 && from != to,
             qPrintable(QStringLiteral("the square at %1, then %2").arg(from).arg(to)));
}

void tst_QuonkRecording::escapeBeforeTheStartRecordsNothing() {
    const int uploads = int(historyNames().size());
    QCOMPARE(QProcess::execute(program, {"--action", "record-area"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(selectionShown(), 10000);
    QTest::qWait(300);
    QVERIFY(xdotool(QStringLiteral("key Escape")));
    QTRY_VERIFY(!selectionShown());
    // Nothing runs that a stop could end.
    QCOMPARE(QProcess::execute(program, {"--action", "stop-recording"}), 0);
    QTest::qWait(1000);
    QVERIFY(recordings().isEmpty());
    QCOMPARE(historyNames().size(), uploads);
}

void tst_QuonkRecording::aFullDiskKeepsWhatWasRecorded() {
    QuonkProgram::stop(quonk);
    QVERIFY(QDir().mkpath(recordingsFolder()));
    PrivateMount disk(recordingsFolder(), 8 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    startQuonk(QProcessEnvironment::systemEnvironment());
    Prefs::set(Prefs::Key::recordFormat, Prefs::recordFormatMp4);
    const int uploads = int(historyNames().size());
    QCOMPARE(QProcess::execute(program, {"--action", "record-area"}), 0);
    dragOverTheArea();
    QTRY_VERIFY_WITH_TIMEOUT(
        daemon.shown().join(u'\n').contains(
            QStringLiteral("Recording failed | The disk is full. What was recorded is kept in ") +
            recordingsFolder()),
        30000);
    const QStringList kept = recordings();
    QCOMPARE(kept.size(), 1);
    QVERIFY(QFileInfo(recordingsFolder() + u'/' + kept.first()).size() > 0);
    QCOMPARE(historyNames().size(), uploads);
    QuonkProgram::stop(quonk);
}

void tst_QuonkRecording::cleanupTestCase() {
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_QuonkRecording)
#include "tst_QuonkRecording.moc"
