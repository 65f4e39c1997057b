#include "core/arc_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "core/line_raster.h"
#include "core/pen.h"
#include "core/row_shrink.h"
#include "core/word_rows.h"

namespace bowmeter {

namespace {

// A box's mean is taken over its middle row only: a thumbnail made on the side of a batch must cost little
// next to the measurement, and on a 3-megapixel picture this reads one row in eight. Upright detail is
// averaged; lying detail finer than a box is sampled, not averaged (stripes one row high may come out all
// light or all dark), which a thumbnail can afford: the marks, its point, are drawn anew.
void Shrink(const WorkingImage& picture, RgbPicture& thumbnail) {
    const int width = picture.Width();
    RowShrinker shrinker(width, thumbnail.width);
    // The colour table's words once for the picture, not once a row.
    const IndexWords indexWords = picture.Depth() == 8 ? WordsOfTable(picture.Colors()) : IndexWords{};
    const auto rowBytes = static_cast<std::size_t>(thumbnail.width) * 3;
    for (int ty = 0; ty < thumbnail.height; ++ty) {
        const auto top =
            static_cast<int>(static_cast<std::int64_t>(ty) * picture.Height() / thumbnail.height);
        const auto next =
            static_cast<int>(static_cast<std::int64_t>(ty + 1) * picture.Height() / thumbnail.height);
        const int y = top + (next - top) / 2;
        std::uint8_t* out = thumbnail.rgb.data() + static_cast<std::size_t>(ty) * rowBytes;
        switch (picture.Depth()) {
            case 32:
                shrinker.ShrinkFrom(picture.Row(y), out);  // the row's own words
                break;
            case 8:
                IndexedToWords(picture.Row(y), width, indexWords, shrinker.Row());
                shrinker.Shrink(out);
                break;
            default:
                picture.CopyToRgb32(shrinker.Row(), 0, 0, y, width, 1);
                shrinker.Shrink(out);
        }
    }
}

// Draws on the thumbnail in picture coordinates.
class ThumbnailMarks {
  public:
    ThumbnailMarks(RgbPicture& thumbnail, int pictureWidth, int pictureHeight)
        : thumbnail_(thumbnail),
          columns_(ThumbnailIndices(pictureWidth, thumbnail.width)),
          rows_(ThumbnailIndices(pictureHeight, thumbnail.height)) {}

    // The thumbnail pixel a picture pixel falls in (a chain holds thousands of points: looked up, not
    // divided).
    [[nodiscard]] Point Map(int x, int y) const {
        return {Index(columns_, x, thumbnail_.width), Index(rows_, y, thumbnail_.height)};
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
    // A position's index from the table, or for one outside the picture (none is) by the division.
    static int Index(const std::vector<int>& indices, int position, int thumbnailLength) {
        if (position >= 0 && static_cast<std::size_t>(position) < indices.size()) {
            return indices[static_cast<std::size_t>(position)];
        }
        return static_cast<int>(static_cast<std::int64_t>(position) * thumbnailLength /
                                static_cast<std::int64_t>(indices.size()));
    }

    // For each of `length` picture positions, the one of `thumbnailLength` it falls in: i * t / length.
    static std::vector<int> ThumbnailIndices(int length, int thumbnailLength) {
        std::vector<int> indices(static_cast<std::size_t>(length));
        int index = 0;
        std::int64_t next = length;  // (index + 1) * length: where position i * t reaches the next index
        for (int i = 0; i < length; ++i) {
            while (static_cast<std::int64_t>(i) * thumbnailLength >= next) {
                ++index;
                next += length;
            }
            indices[static_cast<std::size_t>(i)] = index;
        }
        return indices;
    }

    RgbPicture& thumbnail_;
    std::vector<int> columns_;
    std::vector<int> rows_;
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

int LargeThumbnailSide(int width, int height) {
    const int side = std::min(kLargeThumbnailSide, std::max(width, height) / 4);
    return 2 * side >= 3 * kThumbnailSide ? side : 0;
}

RgbPicture MakeArcThumbnail(const WorkingImage& picture, const ArcMeasurement& measurement,
                            std::span<const Point> chain, int side) {
    RgbPicture thumbnail;
    if (picture.IsNull()) {
        return thumbnail;
    }
    const ThumbnailSize size = ThumbnailSizeOf(picture.Width(), picture.Height(), side);
    thumbnail.width = size.width;
    thumbnail.height = size.height;
    thumbnail.rgb.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    Shrink(picture, thumbnail);

    ThumbnailMarks marks(thumbnail, picture.Width(), picture.Height());
    // Neighbouring chain points mostly fall in one thumbnail pixel: each is painted once a run.
    Point painted{-1, -1};
    for (const Point p : chain) {
        if (const Point at = marks.Map(p.x, p.y); at.x != painted.x || at.y != painted.y) {
            marks.Dot(at, kYellow);
            painted = at;
        }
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
