#pragma once
// A small copy of a marked picture for a page that shows many at once: the picture shrunk, and the marks
// drawn again at the small scale so that they stay visible instead of being averaged away.

#include <cstdint>
#include <span>
#include <vector>

#include "core/arc_measurement.h"
#include "core/drawing_surface.h"
#include "core/working_image.h"

namespace bowmeter {

// The longest side of a thumbnail, and the width of the marks drawn on it.
inline constexpr int kThumbnailSide = 256;
inline constexpr int kThumbnailMarkWidth = 2;
// The longest side that the larger thumbnail of a page's enlarged view may have.
inline constexpr int kLargeThumbnailSide = 1024;

// 8-bit RGB, three bytes a pixel (red first), rows top to bottom with no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The thumbnail size of a picture: the picture's own size when its longest side is at most `side`,
// otherwise scaled so that the longest side is `side` (each side at least 1, the other rounded).
struct ThumbnailSize {
    int width = 0;
    int height = 0;
};
ThumbnailSize ThumbnailSizeOf(int width, int height, int side = kThumbnailSide);

// The longest side of the larger thumbnail for a picture: a quarter of the picture's longest side, at
// most kLargeThumbnailSide; 0 (none) where that is less than one and a half times kThumbnailSide. A
// quarter keeps its cost a few percent of the measurement's, as it reads one row in four and keeps a
// sixteenth of the pixels; the enlarged view of a smaller picture shows the thumbnail itself.
int LargeThumbnailSide(int width, int height);

// Paints a kThumbnailMarkWidth square of `color` with its top-left corner at thumbnail pixel (x, y),
// clipped to the thumbnail: how every mark is drawn at the small scale.
void PaintMarkDot(RgbPicture& thumbnail, std::int64_t x, std::int64_t y, ColorRef color);

// Shrinks `picture` (the picture Process marked, not empty) to ThumbnailSizeOf its size and `side`: each
// thumbnail pixel is close to the mean of the pixels on the middle row of its box (RowShrinker), so that a
// large picture is read in part only. Then the marks are drawn over it, each point mapped to the thumbnail
// pixel it falls in and painted as a kThumbnailMarkWidth square: the chain (the linked pixels, as MeasureArc
// gives them) in yellow, the rise line in blue, and the chord dashed in red (dashes and gaps as long as the
// picture's, counted in thumbnail pixels; the gaps show what lies below).
RgbPicture MakeArcThumbnail(const WorkingImage& picture, const ArcMeasurement& measurement,
                            std::span<const Point> chain, int side = kThumbnailSide);

}  // namespace bowmeter
