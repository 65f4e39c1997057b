#include "core/fit_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/arc_measurement.h"
#include "core/color.h"
#include "core/line_raster.h"
#include "core/pen.h"

namespace bowmeter {

namespace {

// Draws on the thumbnail in the picture's coordinates, where pixel (x, y) covers x - 0.5 .. x + 0.5.
class FitMarks {
  public:
    FitMarks(RgbPicture& thumbnail, int pictureWidth, int pictureHeight)
        : thumbnail_(thumbnail),
          scaleX_(static_cast<double>(thumbnail.width) / pictureWidth),
          scaleY_(static_cast<double>(thumbnail.height) / pictureHeight) {}

    // The thumbnail pixel a point of the picture falls in; points far outside are held just outside, so
    // that a line toward them keeps its direction near the thumbnail without overflowing.
    [[nodiscard]] std::int64_t MapX(double x) const { return Mapped((x + 0.5) * scaleX_, thumbnail_.width); }
    [[nodiscard]] std::int64_t MapY(double y) const { return Mapped((y + 0.5) * scaleY_, thumbnail_.height); }

    // The line between two points of the picture at thumbnail scale, its end point included. The dash
    // pattern runs on from `step`, so that a line drawn in pieces is dashed as one.
    void Line(FitPoint from, FitPoint to, ColorRef color, bool dashed, long long& step) {
        const std::int64_t x1 = MapX(to.x);
        const std::int64_t y1 = MapY(to.y);
        const auto plot = [&](std::int64_t x, std::int64_t y) {
            if (!dashed || step % (kDashLength + kGapLength) < kDashLength) {
                Dot(x, y, color);
            }
            ++step;
        };
        RasterLine(MapX(from.x), MapY(from.y), x1, y1, plot);
        plot(x1, y1);
    }

    void Line(FitPoint from, FitPoint to, ColorRef color, bool dashed) {
        long long step = 0;
        Line(from, to, color, dashed, step);
    }

    // Thumbnail pixels per picture pixel, the larger of the two directions' (they differ by rounding).
    [[nodiscard]] double PixelScale() const { return std::max(scaleX_, scaleY_); }

  private:
    static std::int64_t Mapped(double position, int side) {
        return static_cast<std::int64_t>(std::floor(std::clamp(position, -2.0 * side - 2, 3.0 * side + 2)));
    }

    void Dot(std::int64_t x, std::int64_t y, ColorRef color) { PaintMarkDot(thumbnail_, x, y, color); }

    RgbPicture& thumbnail_;
    double scaleX_;
    double scaleY_;
};

// The fitted centreline in pieces about two thumbnail pixels long, so that it follows the circle to the
// pixel.
void DrawCentreline(FitMarks& marks, const FitMeasurement& m) {
    const std::vector<FitPoint> points = CentrelinePoints(m, 2.0 / marks.PixelScale());
    long long step = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        marks.Line(points[i - 1], points[i], kYellow, false, step);
    }
}

}  // namespace

RgbPicture MakeFitThumbnail(const WorkingImage& picture, const FitMeasurement& measurement, int side) {
    // The chain's thumbnail of a measurement that found nothing is the picture shrunk, with no mark.
    RgbPicture thumbnail = MakeArcThumbnail(picture, ArcMeasurement{}, {}, side);
    const auto finite = [](FitPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (picture.IsNull() || !measurement.found || !finite(measurement.start) || !finite(measurement.end) ||
        !finite(measurement.middle)) {
        return thumbnail;
    }
    FitMarks marks(thumbnail, picture.Width(), picture.Height());
    DrawCentreline(marks, measurement);
    const FitPoint chordMiddle{(measurement.start.x + measurement.end.x) / 2.0,
                               (measurement.start.y + measurement.end.y) / 2.0};
    marks.Line(chordMiddle, measurement.middle, kBlue, false);
    marks.Line(measurement.start, measurement.end, kRed, true);
    return thumbnail;
}

}  // namespace bowmeter
