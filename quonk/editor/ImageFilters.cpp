#include "quonk/editor/ImageFilters.h"

#include <array>
#include <vector>

namespace ImageFilters {

namespace {

QImage region(const QImage& picture, QRect area) {
    return picture.copy(area.intersected(picture.rect())).convertToFormat(QImage::Format_ARGB32);
}

void pixelateInPlace(QImage& image, int block) {
    const int width = image.width();
    const int height = image.height();
    for (int top = 0; top < height; top += block) {
        const int bottom = std::min(top + block, height);
        for (int left = 0; left < width; left += block) {
            const int right = std::min(left + block, width);
            std::array<quint64, 4> sums{};
            for (int y = top; y < bottom; ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = left; x < right; ++x) {
                    sums[0] += qRed(row[x]);
                    sums[1] += qGreen(row[x]);
                    sums[2] += qBlue(row[x]);
                    sums[3] += qAlpha(row[x]);
                }
            }
            const quint64 count = quint64(bottom - top) * quint64(right - left);
            const auto mean = [&](int channel) { return int((sums[channel] + count / 2) / count); };
            const QRgb colour = qRgba(mean(0), mean(1), mean(2), mean(3));
            for (int y = top; y < bottom; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(row + left, row + right, colour);
            }
        }
    }
}

// One pass of a box filter of 2·radius+1 pixels along rows (or, transposed,
// columns), with the edge pixels repeated past the border.
void boxPass(QImage& image, int radius, bool vertical) {
    const int length = vertical ? image.height() : image.width();
    const int lines = vertical ? image.width() : image.height();
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    std::vector<QRgb> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb& {
            return vertical ? pixels[i * stride + l] : pixels[l * stride + i];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        const auto pixel = [&](int i) { return line[size_t(std::clamp(i, 0, length - 1))]; };
        std::array<int, 4> sums{};
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = pixel(i);
            sums[0] += qRed(p);
            sums[1] += qGreen(p);
            sums[2] += qBlue(p);
            sums[3] += qAlpha(p);
        }
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba((sums[0] + radius) / window, (sums[1] + radius) / window,
                          (sums[2] + radius) / window, (sums[3] + radius) / window);
            const QRgb in = pixel(i + radius + 1);
            const QRgb out = pixel(i - radius);
            sums[0] += qRed(in) - qRed(out);
            sums[1] += qGreen(in) - qGreen(out);
            sums[2] += qBlue(in) - qBlue(out);
            sums[3] += qAlpha(in) - qAlpha(out);
        }
    }
}

} // namespace

QImage pixelate(const QImage& picture, QRect area, int block) {
    QImage image = region(picture, area);
    if (!image.isNull())
        pixelateInPlace(image, std::max(block, 1));
    return image;
}

QImage blur(const QImage& picture, QRect area) {
    QImage image = region(picture, area);
    if (image.isNull())
        return image;
    // A blur alone is a convolution with a known kernel, and a small one can be
    // undone (Wiener or Richardson-Lucy deconvolution) well enough to read text.
    // So the area is first reduced to the means of 16-pixel blocks, which throws
    // away every detail smaller than a block for good (many pictures give the
    // same means), and only then blurred, three box passes each way (close to a
    // Gaussian with a sigma of about 16 pixels) so that the blocks do not show.
    pixelateInPlace(image, blurBlock);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, blurBlock, false);
        boxPass(image, blurBlock, true);
    }
    return image;
}

} // namespace ImageFilters
