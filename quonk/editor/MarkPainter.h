#pragma once

class QPainter;
struct Mark;

// How a mark looks, painted in the capture's pixels: the same code draws the
// editor's view and the picture that is uploaded.
namespace MarkPainter {

void paint(QPainter& painter, const Mark& mark);

} // namespace MarkPainter
