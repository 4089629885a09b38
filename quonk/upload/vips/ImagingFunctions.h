#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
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
    // None once the JPEG reaches sizeToBeat, which may drop while it is written.
    std::optional<QByteArray> (*jpeg)(const QImage& pixels,
                                      const std::atomic<qsizetype>& sizeToBeat);
    // No JPEG that `jpeg` writes of a picture this size is smaller.
    qsizetype (*smallestJpeg)(QSize size);
};

// The pixel formats `jpeg` reads as they lie in memory.
inline bool jpegTakes(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// The module's one entry point.
extern "C" const ImagingFunctions* quonkImagingFunctions();
