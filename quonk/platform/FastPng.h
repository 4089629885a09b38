#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// PNG of a screenshot, written for speed: a 4K screen in a fraction of the
// time Qt's writer takes, and smaller than Qt's fastest setting. The screen's
// own pixel formats are written here; others go through Qt. Not on the GUI
// thread for a large picture.
namespace FastPng {

std::optional<QByteArray> encode(const QImage& image);

} // namespace FastPng
