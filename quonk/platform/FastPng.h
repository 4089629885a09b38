#pragma once

#include <QByteArray>
#include <QImage>
#include <QThread>
#include <optional>

// PNG of a screenshot, written for speed: a 4K screen in a fraction of the
// time Qt's writer takes, and smaller than Qt's fastest setting. The screen's
// own pixel formats are written here; others go through Qt. A large picture
// is compressed in parts, one per core (`cores`), and long runs of rows that
// repeat the row above are written out without a search; not on the GUI thread.
namespace FastPng {

// Row y is the same as the one above it: such rows cost the PNG next to nothing.
bool repeatsAbove(const QImage& image, int y);

std::optional<QByteArray> encode(const QImage& image, int cores = QThread::idealThreadCount());

} // namespace FastPng
