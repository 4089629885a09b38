#pragma once

#include <QByteArray>
#include <QImage>

// A picture of the screen as a tool gives it: the PNG a tool wrote, or the
// pixels read from the screen, which are encoded once the upload knows which
// format it sends, so that they are encoded only once.
struct Screenshot {
    Screenshot(QByteArray png) : png(std::move(png)) {}
    Screenshot(QImage pixels) : pixels(std::move(pixels)) {}

    // Empty when the pixels hold the picture.
    QByteArray png;
    QImage pixels;
};
