#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QRect>
#include <optional>

// Where a recording's frames come from. Rectangles are in the source's pixels.
class RecordingSource {
public:
    enum class Pick { area, window, screen };

    virtual ~RecordingSource() = default;

    // Interactive for an area or a window (Escape cancels); the screen is the
    // one with the pointer. None: cancelled, or no screen to record.
    virtual QCoro::Task<std::optional<QRect>> pick(Pick pick) = 0;
    // The rectangle as it is now, a picture of its own that the caller may
    // keep; null when it cannot be read. Asked for again only once it came.
    virtual QFuture<QImage> frame(QRect rect) = 0;
};
