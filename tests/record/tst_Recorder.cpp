#include "quonk/record/Recorder.h"

#include <QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// Frames of a rectangle that moves on with every read, or none at all.
class PatternSource : public RecordingSource {
public:
    bool cancelPick = false;
    bool broken = false;
    int reads = 0;

    QCoro::Task<std::optional<QRect>> pick(Pick) override {
        if (cancelPick)
            co_return std::nullopt;
        co_return QRect(10, 10, 96, 64);
    }

    QFuture<QImage> frame(QRect rect) override {
        ++reads;
        if (broken)
            return QtFuture::makeReadyFuture(QImage());
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        image.setPixelColor(reads % rect.width(), rect.height() / 2, Qt::yellow);
        return QtFuture::makeReadyFuture(image);
    }
};

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    void recordsUntilStopped_data();
    void recordsUntilStopped();
    void noFramesIsAFailureThatLeavesNoFile();
    void aCancelledPickRecordsNothing();
    void theLimitEndsTheRecording();
};

void TestRecorder::recordsUntilStopped_data() {
    QTest::addColumn<ClipSettings::Format>("format");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp4") << ClipSettings::Format::mp4 << 30 << 30 << "mp4";
    QTest::newRow("gif at no more than 15") << ClipSettings::Format::gif << 30 << 15 << "gif";
}

void TestRecorder::recordsUntilStopped() {
    QFETCH(ClipSettings::Format, format);
    QFETCH(int, asked);
    QFETCH(int, rate);
    QFETCH(QString, extension);
    PatternSource source;
    Recorder recorder(&source);
    QSignalSpy finished(&recorder, &Recorder::finished);
    QSignalSpy ended(&recorder, &Recorder::ended);
    QSignalSpy started(&recorder, &Recorder::started);
    Recorder::Options options;
    options.format = format;
    options.framesPerSecond = asked;
    QCoro::Task<> recording = recorder.record(RecordingSource::Pick::area, options);
    QTRY_COMPARE(started.size(), 1);
    QVERIFY(recorder.isRecording());
    QTest::qWait(1000);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(ended.size(), 1);
    QVERIFY(!recorder.isBusy());
    const QString path = finished.first().at(0).toString();
    QCOMPARE(finished.first().at(1).toString(), extension);
    const auto stats = finished.first().at(2).value<Recorder::Stats>();
    QVERIFY2(qAbs(stats.frames + stats.dropped - rate) <= rate / 5,
             qPrintable(QString::number(stats.frames)));
    QVERIFY(QFileInfo(path).size() > 0);
    QVERIFY(path.startsWith(Recorder::folder()));
    QFile::remove(path);
}

void TestRecorder::noFramesIsAFailureThatLeavesNoFile() {
    PatternSource source;
    source.broken = true;
    Recorder recorder(&source);
    QSignalSpy failed(&recorder, &Recorder::failed);
    QCoro::Task<> recording = recorder.record(RecordingSource::Pick::screen, {});
    QTRY_VERIFY(recorder.isRecording());
    QTest::qWait(200);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(failed.first().at(0).toString(),
             QStringLiteral("The recording ended before its first frame."));
    QCOMPARE(failed.first().at(1).toString(), QString());
    QVERIFY(source.reads > 1);
    QVERIFY(QDir(Recorder::folder()).isEmpty());
}

void TestRecorder::aCancelledPickRecordsNothing() {
    PatternSource source;
    source.cancelPick = true;
    Recorder recorder(&source);
    QSignalSpy started(&recorder, &Recorder::started);
    QSignalSpy failed(&recorder, &Recorder::failed);
    QCoro::Task<> recording = recorder.record(RecordingSource::Pick::area, {});
    QTRY_VERIFY(!recorder.isBusy());
    QCOMPARE(started.size(), 0);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(source.reads, 0);
}

void TestRecorder::theLimitEndsTheRecording() {
    PatternSource source;
    Recorder recorder(&source);
    QSignalSpy finished(&recorder, &Recorder::finished);
    Recorder::Options options;
    options.limit = std::chrono::milliseconds(500);
    QCoro::Task<> recording = recorder.record(RecordingSource::Pick::window, options);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    const auto stats = finished.first().at(2).value<Recorder::Stats>();
    QVERIFY(stats.length >= std::chrono::milliseconds(500));
    QVERIFY(stats.length < std::chrono::milliseconds(900));
    QFile::remove(finished.first().at(0).toString());
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_Recorder.moc"
