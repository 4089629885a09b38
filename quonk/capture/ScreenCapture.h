#pragma once

#include "quonk/platform/Screenshot.h"

#include <QCoroTask>
#include <optional>

class AlertPresenter;
class FocusedOutput;
class ScreenAccess;
class ScreenshotTool;

// Screenshots through the screenshot tool; one capture at a time. Main
// thread only.
namespace ScreenCapture {

enum class Mode { area, window, desktop };

struct Setup {
    ScreenshotTool* tool = nullptr;
    // Whether the desktop lets quonk capture, and where its explanation is
    // shown (ScreenPermission); absent: always allowed.
    ScreenAccess* access = nullptr;
    AlertPresenter* alerts = nullptr;
    // Where Qt cannot place the pointer (Wayland): the display in use for
    // "the screen with the mouse pointer". Absent: the screen under the pointer.
    FocusedOutput* focusedOutput = nullptr;
};

// Once at start-up.
void setUp(Setup setup);

// The picture (a tool's PNG in SDR, or the pixels), or none when the user
// cancelled, the tool failed or another capture is still open.
QCoro::Task<std::optional<Screenshot>> capture(Mode mode);

} // namespace ScreenCapture
