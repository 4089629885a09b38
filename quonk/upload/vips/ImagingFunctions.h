#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// A picture turned into an accepted format.
struct ConvertedImage {
    QByteArray data;
    // "jpg" or "png".
    QString fileExtension;
};

// What the image module offers. libvips and the many format libraries it
// brings cost the tray several MiB from the start, so quonk loads the module
// (quonk-vips.so) when the first picture needs it and calls it through this table.
struct ImagingFunctions {
    std::optional<ConvertedImage> (*convertImage)(const QByteArray& data);
    std::optional<QByteArray> (*jpegIfSmaller)(const QByteArray& png);
    std::optional<QByteArray> (*jpeg)(const QImage& pixels);
    // No JPEG that `jpeg` writes of a picture this size is smaller.
    qsizetype (*smallestJpeg)(QSize size);
};

// The module's one entry point.
extern "C" const ImagingFunctions* quonkImagingFunctions();
