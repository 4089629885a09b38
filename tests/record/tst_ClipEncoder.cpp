#include "PrivateMount.h"
#include "quonk/record/ClipEncoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A light square crossing a dark frame, one step a frame.
QImage pattern(QSize size, int index) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(QColor(20, 30, 60));
    QPainter painter(&frame);
    painter.fillRect((index * 8) % (size.width() - 40), size.height() / 3, 40, 40,
                     QColor(250, 200, 40));
    return frame;
}

// ffprobe's view of the clip's one video stream.
QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {};
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonObject stream = all.value(u"streams").toArray().first().toObject();
    stream.insert(u"format", all.value(u"format"));
    return stream;
}

} // namespace

class TestClipEncoder : public QObject {
    Q_OBJECT
private slots:
    void writesAPlayableClip_data();
    void writesAPlayableClip();
    void aFailureKeepsWhatWasWritten_data();
    void aFailureKeepsWhatWasWritten();
    void aFullQueueDropsFrames();
};

void TestClipEncoder::writesAPlayableClip_data() {
    QTest::addColumn<ClipSettings::Format>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("written");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("pixels");
    QTest::newRow("mp4") << ClipSettings::Format::mp4 << 30 << QSize(320, 240) << QSize(320, 240)
                         << "h264"
                         << "yuv420p";
    QTest::newRow("mp4 of odd sides")
        << ClipSettings::Format::mp4 << 30 << QSize(201, 99) << QSize(200, 98) << "h264"
        << "yuv420p";
    QTest::newRow("gif") << ClipSettings::Format::gif << 15 << QSize(160, 120) << QSize(160, 120)
                         << "gif"
                         << "bgra";
}

void TestClipEncoder::writesAPlayableClip() {
    QFETCH(ClipSettings::Format, format);
    QFETCH(int, rate);
    QFETCH(QSize, size);
    QFETCH(QSize, written);
    QFETCH(QString, codec);
    QFETCH(QString, pixels);
    QTemporaryDir folder;
    ClipSettings settings;
    settings.format = format;
    settings.path = folder.filePath(QStringLiteral("clip"));
    settings.size = size;
    settings.framesPerSecond = rate;
    constexpr int seconds = 2;
    {
        ClipEncoder encoder(settings);
        for (int i = 0; i < rate * seconds; ++i) {
            // Backpressure, not drops: this test waits for the encoder.
            while (!encoder.push(pattern(size, i), i))
                QTest::qWait(5);
        }
        const ClipEncoder::Result result = encoder.finish();
        QVERIFY2(!result.failure, qPrintable(result.failure.value_or(QString())));
        QCOMPARE(result.frames, rate * seconds);
    }
    const QJsonObject stream = probe(settings.path);
    QCOMPARE(stream.value(u"codec_name").toString(), codec);
    QCOMPARE(stream.value(u"width").toInt(), written.width());
    QCOMPARE(stream.value(u"height").toInt(), written.height());
    QCOMPARE(stream.value(u"pix_fmt").toString(), pixels);
    QCOMPARE(stream.value(u"nb_read_frames").toString().toInt(), rate * seconds);
    const double duration =
        stream.value(u"format").toObject().value(u"duration").toString().toDouble();
    QVERIFY2(qAbs(duration - seconds) <= seconds * 0.1, qPrintable(QString::number(duration)));
    // Nothing of the GIF's first pass is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("clip")});
}

void TestClipEncoder::aFailureKeepsWhatWasWritten_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<qint64>("diskBytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("fileKept");
    QTest::newRow("missing encoder")
        << "no-such-h264" << qint64(0) << "The H.264 encoder (no-such-h264) is not available"
        << false;
    QTest::newRow("full disk") << "libx264" << qint64(96 * 1024) << "The disk is full" << true;
}

void TestClipEncoder::aFailureKeepsWhatWasWritten() {
    QFETCH(QString, encoder);
    QFETCH(qint64, diskBytes);
    QFETCH(QString, message);
    QFETCH(bool, fileKept);
    QTemporaryDir folder;
    std::optional<PrivateMount> disk;
    if (diskBytes > 0) {
        disk.emplace(folder.path(), diskBytes);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->error()));
    }
    ClipSettings settings;
    settings.path = folder.filePath(QStringLiteral("clip.mp4"));
    settings.size = QSize(640, 480);
    settings.h264Encoder = encoder;
    ClipEncoder clip(settings);
    // Noise does not compress, so the small disk fills within a few frames.
    QImage noise(settings.size, QImage::Format_RGB32);
    for (int i = 0; i < 300 && !clip.failure(); ++i) {
        for (int y = 0; y < noise.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                row[x] = 0xff000000u | quint32(std::rand());
        }
        while (!clip.push(noise, i) && !clip.failure())
            QTest::qWait(5);
    }
    const ClipEncoder::Result result = clip.finish();
    QCOMPARE(result.failure.value_or(QString()), message);
    QCOMPARE(QFileInfo(settings.path).size() > 0, fileKept);
}

void TestClipEncoder::aFullQueueDropsFrames() {
    QTemporaryDir folder;
    ClipSettings settings;
    settings.path = folder.filePath(QStringLiteral("clip.mp4"));
    settings.size = QSize(1280, 720);
    const QImage frame = pattern(settings.size, 0);
    // Room for two frames: pushing far faster than x264 encodes must drop.
    ClipEncoder encoder(settings, frame.sizeInBytes() * 2);
    int taken = 0;
    for (int i = 0; i < 200; ++i)
        taken += encoder.push(pattern(settings.size, i), i) ? 1 : 0;
    const ClipEncoder::Result result = encoder.finish();
    QVERIFY(!result.failure);
    QVERIFY2(taken < 200, qPrintable(QString::number(taken)));
    QCOMPARE(result.frames, taken);
}

QTEST_GUILESS_MAIN(TestClipEncoder)
#include "tst_ClipEncoder.moc"
