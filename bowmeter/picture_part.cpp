/*
 * Renders one rectangle of a scaled picture into a new 32-bit image, by copying, reducing or
 * magnifying according to the scaled size. The rectangle is clipped to the scaled picture first,
 * so what follows works with coordinates inside it. A null image stands for nothing to show as
 * well as for a failed allocation.
 */
#include "bowmeter/picture_part.h"

#include <cstdint>

#include "core/view_reduction.h"

namespace bowmeter {

namespace {

std::uint32_t* Pixels(QImage& image) { return reinterpret_cast<std::uint32_t*>(image.bits()); }

// Each screen pixel takes the picture pixel it lies on (no smoothing: the pixels are what a magnified
// view is for).
void Magnify(const WorkingImage& image, QSize scaledSize, QRect part, QImage& out) {
    // Rounds down, so for a picture 100 wide shown 300 wide, columns 0 to 2 take pixel 0 and
    // column 299 takes pixel 99. The product is formed in 64 bits because it can exceed an int.
    const auto source = [](int v, int scaled, int size) {
        return static_cast<int>(static_cast<std::int64_t>(v) * size / scaled);
    };
    const int left = source(part.left(), scaledSize.width(), image.Width());
    const int top = source(part.top(), scaledSize.height(), image.Height());
    const int right = source(part.right(), scaledSize.width(), image.Width());
    const int bottom = source(part.bottom(), scaledSize.height(), image.Height());
    // QRect's right and bottom are the last pixels inside, hence the + 1. In the same example,
    // screen columns 150 to 299 need source columns 50 to 99, a buffer 50 wide.
    QImage pixels(right - left + 1, bottom - top + 1, QImage::Format_RGB32);
    if (pixels.isNull()) {
        // Hands the failure to the caller, which returns this image as it is.
        out = QImage();
        return;
    }
    image.CopyToRgb32(Pixels(pixels), pixels.bytesPerLine(), left, top, pixels.width(), pixels.height());
    for (int y = 0; y < part.height(); ++y) {
        // The buffer starts at the source row `top` and column `left`, so both are subtracted from
        // the picture's coordinates.
        const auto* from = reinterpret_cast<const std::uint32_t*>(
            pixels.constScanLine(source(part.top() + y, scaledSize.height(), image.Height()) - top));
        auto* to = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            to[x] = from[source(part.left() + x, scaledSize.width(), image.Width()) - left];
        }
    }
}

}  // namespace

QImage RenderPicturePart(const WorkingImage& image, QSize scaledSize, QRect part) {
    part = part.intersected(QRect(QPoint(0, 0), scaledSize));
    if (image.IsNull() || part.isEmpty()) {
        return {};
    }
    QImage out(part.size(), QImage::Format_RGB32);
    if (out.isNull()) {
        return {};
    }
    if (scaledSize == QSize(image.Width(), image.Height())) {
        image.CopyToRgb32(Pixels(out), out.bytesPerLine(), part.left(), part.top(), part.width(),
                          part.height());
    } else if (scaledSize.width() <= image.Width() && scaledSize.height() <= image.Height()) {
        // Taken only when neither side is larger than the picture's; one larger side is enough to
        // go to Magnify.
        ReduceForView(image, scaledSize.width(), scaledSize.height(),
                      {part.left(), part.top(), part.width(), part.height()}, Pixels(out),
                      out.bytesPerLine());
    } else {
        Magnify(image, scaledSize, part, out);
    }
    return out;
}

}  // namespace bowmeter
