#pragma once

#include "quonk/platform/RecordingSource.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"

// Frames read from the X server over MIT-SHM on a connection of their own,
// so a recording and a screenshot never wait for each other.
class XcbRecordingSource : public RecordingSource {
public:
    QCoro::Task<std::optional<QRect>> pick(Pick pick) override;
    // Read at once: a shared-memory copy takes a few milliseconds.
    QFuture<QImage> frame(QRect rect) override;

private:
    XcbScreenshotTool m_tool;
};
