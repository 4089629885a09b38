#pragma once

#include "quonk/platform/RecordingSource.h"
#include "quonk/platform/wayland/ScreencopyCapture.h"

#include <QByteArray>

class FocusedOutput;

// Frames of one output of a wlroots compositor through its screencopy
// protocol, on a connection of their own, off the GUI thread; slurp picks an
// area, or one of the windows sway reports. A rectangle is in the device
// pixels of the output picked last, which holds all of it.
class ScreencopyRecordingSource : public RecordingSource {
public:
    // `focus`: which output is "the screen"; absent, the primary one.
    explicit ScreencopyRecordingSource(FocusedOutput* focus = nullptr);

    QCoro::Task<std::optional<QRect>> pick(Pick pick) override;
    QFuture<QImage> frame(QRect rect) override;

    // The rectangle of `logical` (layout units) in the device pixels of the
    // output with its centre, and that output's name; none when no output has it.
    static std::optional<std::pair<QByteArray, QRect>> onOutput(QRect logical);

private:
    QCoro::Task<std::optional<QRect>> slurp(QStringList arguments, QByteArray boxes);

    FocusedOutput* m_focus;
    QByteArray m_output;
    ScreencopyCapture m_capture;
};
