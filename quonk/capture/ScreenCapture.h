#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <optional>

class ScreenshotTool;

// Screenshots through the screenshot tool; one capture at a time. Main
// thread only.
namespace ScreenCapture {

enum class Mode { area, window, desktop };

// Once at start-up.
void setTool(ScreenshotTool* tool);

// PNG bytes, or none when the user cancelled, the tool failed or another
// capture is still open.
QCoro::Task<std::optional<QByteArray>> capture(Mode mode);

} // namespace ScreenCapture
