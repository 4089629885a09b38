#include "quonk/record/Recorder.h"

#include "quonk/core/Log.h"
#include "quonk/record/ClipEncoder.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/stat.h>

using namespace std::chrono;

Recorder::Recorder(RecordingSource* source, QObject* parent) : QObject(parent), m_source(source) {
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.callOnTimeout(this, &Recorder::readFrame);
    m_seconds.setInterval(seconds(1));
    m_seconds.callOnTimeout(this, [this] { emit ticked(elapsed()); });
    m_stop.setSingleShot(true);
    m_stop.setInterval(0);
}

Recorder::~Recorder() = default;

QString Recorder::folder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/quonk/recordings");
    if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        return {};
    return path;
}

milliseconds Recorder::elapsed() const {
    return m_encoder ? milliseconds(m_clock.elapsed()) : milliseconds(0);
}

QCoro::Task<> Recorder::record(RecordingSource::Pick pick, Options options) {
    if (m_busy)
        co_return;
    m_busy = true;
    const std::optional<QRect> rect = co_await m_source->pick(pick);
    const QString folder = Recorder::folder();
    if (!rect || rect->width() < 2 || rect->height() < 2 || folder.isEmpty()) {
        m_busy = false;
        if (rect && folder.isEmpty())
            emit failed(QStringLiteral("There is no folder to record into."), {});
        co_return;
    }
    // A full disk or a size limit then fails the write instead of ending quonk.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool gif = options.format == ClipSettings::Format::gif;
    m_rect = *rect;
    m_framesPerSecond = std::clamp(options.framesPerSecond, 1, gif ? gifFramesPerSecond : 60);
    m_limit = options.limit;
    ClipSettings settings;
    settings.format = options.format;
    settings.path = folder + QStringLiteral("/quonk-") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces) +
                    (gif ? QStringLiteral(".gif") : QStringLiteral(".mp4"));
    settings.size = m_rect.size();
    settings.framesPerSecond = m_framesPerSecond;
    m_encoder = std::make_unique<ClipEncoder>(settings);
    m_lastTick = -1;
    m_dropped = 0;
    m_readFailed = false;
    m_reading = false;
    m_clock.start();
    readFrame();
    m_frames.start(milliseconds(1000 / m_framesPerSecond));
    m_seconds.start();
    qCInfo(logger, "Recording %dx%d at %d,%d, %d frames a second, as %s", m_rect.width(),
           m_rect.height(), m_rect.x(), m_rect.y(), m_framesPerSecond, gif ? "GIF" : "MP4");
    emit started();

    co_await qCoro(&m_stop, &QTimer::timeout);
    m_frames.stop();
    m_seconds.stop();
    Stats stats;
    stats.length = milliseconds(m_clock.elapsed());
    stats.dropped = m_dropped;
    QElapsedTimer finishing;
    finishing.start();
    // The encoder stays owned here until its thread has closed the file.
    std::shared_ptr<ClipEncoder> encoder(m_encoder.release());
    QFuture<ClipEncoder::Result> closing =
        QtConcurrent::run([encoder] { return encoder->finish(); });
    const ClipEncoder::Result result = co_await closing;
    stats.frames = result.frames;
    stats.finishing = milliseconds(finishing.elapsed());
    m_busy = false;
    qCInfo(logger,
           "Recorded %lld frames in %lld ms, %lld dropped (%.1f%%); the clip was ready %lld ms "
           "after the stop",
           stats.frames, qlonglong(stats.length.count()), stats.dropped,
           stats.frames + stats.dropped > 0 ? 100.0 * stats.dropped / (stats.frames + stats.dropped)
                                            : 0.0,
           qlonglong(stats.finishing.count()));
    emit ended();
    const bool fileThere = QFile::exists(settings.path) && QFileInfo(settings.path).size() > 0;
    if (result.failure) {
        qCWarning(logger, "The recording failed: %s", qUtf8Printable(*result.failure));
        if (result.frames == 0 && !fileThere) {
            emit failed(*result.failure + u'.', {});
        } else {
            emit failed(*result.failure + QStringLiteral(". What was recorded is kept in ") +
                            settings.path,
                        settings.path);
        }
        co_return;
    }
    if (result.frames == 0) {
        QFile::remove(settings.path);
        emit failed(QStringLiteral("The recording ended before its first frame."), {});
        co_return;
    }
    emit finished(settings.path, gif ? QStringLiteral("gif") : QStringLiteral("mp4"), stats);
}

void Recorder::stop() {
    if (m_encoder)
        m_stop.start();
}

void Recorder::readFrame() {
    if (!m_encoder || m_stop.isActive())
        return;
    if (m_encoder->failure() || milliseconds(m_clock.elapsed()) >= m_limit) {
        m_stop.start();
        return;
    }
    const qint64 tick =
        qint64(std::llround(double(m_clock.nsecsElapsed()) * m_framesPerSecond / 1e9));
    // The timer came early: this frame's slot is taken.
    if (tick <= m_lastTick)
        return;
    m_lastTick = tick;
    // The source is still reading the last one: this slot goes without.
    if (m_reading) {
        ++m_dropped;
        return;
    }
    m_reading = true;
    m_source->frame(m_rect).then(this, [this, tick](QImage frame) {
        m_reading = false;
        take(std::move(frame), tick);
    });
}

void Recorder::take(QImage frame, qint64 tick) {
    if (!m_encoder || m_stop.isActive())
        return;
    if (frame.isNull()) {
        if (!m_readFailed)
            qCWarning(logger, "Couldn't read a frame of the recording");
        m_readFailed = true;
        ++m_dropped;
        return;
    }
    if (!m_encoder->push(std::move(frame), tick))
        ++m_dropped;
}
