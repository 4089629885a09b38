#pragma once

#include "quonk/platform/DisplayLayout.h"
#include "quonk/platform/Screenshot.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QRect>
#include <optional>

// Takes pictures of the screen. Rectangles are in device pixels of the whole
// screen (the X root window). No picture: the user cancelled or the tool failed.
class ScreenshotTool {
public:
    virtual ~ScreenshotTool() = default;

    // Interactive: the user drags a rectangle or clicks a window; Escape cancels.
    virtual QCoro::Task<std::optional<Screenshot>> area() = 0;
    // Interactive: the user clicks a window (without its frame's shadow).
    virtual QCoro::Task<std::optional<Screenshot>> window() = 0;
    // One rectangle, usually a display; a null rectangle is the whole screen.
    virtual QCoro::Task<std::optional<Screenshot>> display(QRect geometry) = 0;
    // One picture per rectangle, in order; a null image for one that failed.
    virtual QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) = 0;
    // Where the displays are in the tool's pixels, when the tool knows better
    // than Qt: on X11 every display is part of one framebuffer, which Qt's
    // scale factors do not change. None: Qt's screens as they are.
    virtual std::optional<DisplayLayout> displayLayout() { return std::nullopt; }
};
