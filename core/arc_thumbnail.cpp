#include "core/arc_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "core/line_raster.h"
#include "core/pen.h"
#include "core/pixel_formats.h"

namespace bowmeter {

namespace {

// A box's mean is taken over its middle row only: a thumbnail made on the side of a batch must cost little
// next to the measurement, and on a 3-megapixel picture this reads one row in eight. Upright detail is
// averaged whole; lying detail finer than a box is sampled, not averaged (stripes one row high may come
// out all light or all dark), which a thumbnail can afford: the marks, its point, are drawn anew.

// The first source index of box i when `source` items go into `boxes` boxes.
int BoxStart(std::int64_t i, int source, int boxes) { return static_cast<int>(i * source / boxes); }

template <class Format>
void Shrink(const WorkingImage& picture, RgbPicture& thumbnail) {
    const int width = picture.Width();
    const int height = picture.Height();
    const ColorTable& table = picture.Colors();
    const auto boxes = static_cast<std::size_t>(thumbnail.width);
    std::vector<int> columnStart(boxes + 1);
    for (std::size_t box = 0; box <= boxes; ++box) {
        columnStart[box] = BoxStart(static_cast<std::int64_t>(box), width, thumbnail.width);
    }
    // A box's mean is its sum times 2^24 / width, rounded: one division a box for the whole picture, as a
    // division (or a call to round) per channel would cost as much as the sums. The sum is at most 255 times
    // the width, so the product stays below 2^32 and the result within half a level of the exact mean.
    std::vector<std::uint64_t> perPixel(boxes);
    for (std::size_t box = 0; box < boxes; ++box) {
        const auto width = static_cast<std::uint64_t>(columnStart[box + 1] - columnStart[box]);
        perPixel[box] = ((std::uint64_t{1} << 24) + width / 2) / width;
    }
    const auto mean = [](std::uint64_t sum, std::uint64_t scale) {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sum * scale + (1U << 23)) >> 24));
    };
    for (int ty = 0; ty < thumbnail.height; ++ty) {
        const int top = BoxStart(ty, height, thumbnail.height);
        const int rows = BoxStart(ty + 1, height, thumbnail.height) - top;
        const std::uint8_t* row = picture.Row(top + rows / 2);
        std::uint8_t* out = thumbnail.rgb.data() + static_cast<std::size_t>(ty) * boxes * 3;
        for (std::size_t box = 0; box < boxes; ++box) {
            // Summed in registers box by box: adding pixel by pixel into memory would make each pixel
            // wait for the previous one's store.
            std::uint32_t red = 0;
            std::uint32_t green = 0;
            std::uint32_t blue = 0;
            for (int x = columnStart[box]; x < columnStart[box + 1]; ++x) {
                const ColorRef c = Format::Read(row, x, table);
                red += RedOf(c);
                green += GreenOf(c);
                blue += BlueOf(c);
            }
            out[box * 3] = mean(red, perPixel[box]);
            out[box * 3 + 1] = mean(green, perPixel[box]);
            out[box * 3 + 2] = mean(blue, perPixel[box]);
        }
    }
}

// Draws on the thumbnail in picture coordinates.
class ThumbnailMarks {
  public:
    ThumbnailMarks(RgbPicture& thumbnail, int pictureWidth, int pictureHeight)
        : thumbnail_(thumbnail), pictureWidth_(pictureWidth), pictureHeight_(pictureHeight) {}

    // The thumbnail pixel a picture pixel falls in.
    [[nodiscard]] Point Map(int x, int y) const {
        return {static_cast<int>(static_cast<std::int64_t>(x) * thumbnail_.width / pictureWidth_),
                static_cast<int>(static_cast<std::int64_t>(y) * thumbnail_.height / pictureHeight_)};
    }

    // A square of the mark width with its top left corner at thumbnail pixel p, clipped to the thumbnail.
    void Dot(Point p, ColorRef color) { PaintMarkDot(thumbnail_, p.x, p.y, color); }

    // The line between two picture points at thumbnail scale, its end point included; dashed when asked.
    void Line(Point from, Point to, ColorRef color, bool dashed) {
        const Point a = Map(from.x, from.y);
        const Point b = Map(to.x, to.y);
        long long step = 0;
        const auto plot = [&](std::int64_t x, std::int64_t y) {
            if (!dashed || step % (kDashLength + kGapLength) < kDashLength) {
                Dot({static_cast<int>(x), static_cast<int>(y)}, color);
            }
            ++step;
        };
        RasterLine(a.x, a.y, b.x, b.y, plot);
        plot(b.x, b.y);
    }

  private:
    RgbPicture& thumbnail_;
    int pictureWidth_;
    int pictureHeight_;
};

}  // namespace

void PaintMarkDot(RgbPicture& thumbnail, std::int64_t x0, std::int64_t y0, ColorRef color) {
    for (std::int64_t y = y0; y < y0 + kThumbnailMarkWidth; ++y) {
        for (std::int64_t x = x0; x < x0 + kThumbnailMarkWidth; ++x) {
            if (x < 0 || y < 0 || x >= thumbnail.width || y >= thumbnail.height) {
                continue;
            }
            std::uint8_t* pixel =
                thumbnail.rgb.data() + (static_cast<std::size_t>(y) * thumbnail.width + x) * 3;
            pixel[0] = RedOf(color);
            pixel[1] = GreenOf(color);
            pixel[2] = BlueOf(color);
        }
    }
}

ThumbnailSize ThumbnailSizeOf(int width, int height, int side) {
    const int longest = std::max(width, height);
    if (longest <= side) {
        return {width, height};
    }
    const auto scaled = [&](int length) {
        return std::max(1, static_cast<int>(std::lround(static_cast<double>(length) * side / longest)));
    };
    return {scaled(width), scaled(height)};
}

RgbPicture MakeArcThumbnail(const WorkingImage& picture, const ArcMeasurement& measurement,
                            std::span<const Point> chain) {
    RgbPicture thumbnail;
    if (picture.IsNull()) {
        return thumbnail;
    }
    const ThumbnailSize size = ThumbnailSizeOf(picture.Width(), picture.Height());
    thumbnail.width = size.width;
    thumbnail.height = size.height;
    thumbnail.rgb.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    VisitPixelFormat(picture.Depth(), [&](auto format) { Shrink<decltype(format)>(picture, thumbnail); });

    ThumbnailMarks marks(thumbnail, picture.Width(), picture.Height());
    for (const Point p : chain) {
        marks.Dot(marks.Map(p.x, p.y), kYellow);
    }
    if (measurement.firstX < 0) {
        return thumbnail;  // nothing was found, so nothing was drawn
    }
    const Point first{measurement.firstX, measurement.firstY};
    marks.Line({measurement.extremeX, measurement.firstY}, {measurement.extremeX, measurement.extremeY},
               kBlue, false);
    marks.Line(first, {measurement.lastX, measurement.lastY}, kRed, true);
    return thumbnail;
}

}  // namespace bowmeter
