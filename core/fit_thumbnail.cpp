#include "core/fit_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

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

double AngleOf(const FitMeasurement& m, FitPoint p) { return std::atan2(p.y - m.centerY, p.x - m.centerX); }

// The angle from `from` to `to` turning counterclockwise (in the picture's coordinates), 0 to 2 pi.
double TurnBetween(double from, double to) {
    constexpr double kFull = 2.0 * std::numbers::pi;
    const double turn = std::fmod(to - from, kFull);
    return turn < 0 ? turn + kFull : turn;
}

// The fitted centreline from start through middle to end, as short straight pieces. A strip so nearly
// straight that its circle's points lose their precision is drawn as its chord, which it all but is.
void DrawCentreline(FitMarks& marks, const FitMeasurement& m) {
    const bool straight = !std::isfinite(m.radius) || !(m.sagitta > 0.0) || m.radius > 1e6 * (m.chord + 1.0);
    if (straight) {
        marks.Line(m.start, m.end, kYellow, false);
        return;
    }
    const double startAngle = AngleOf(m, m.start);
    const double toEnd = TurnBetween(startAngle, AngleOf(m, m.end));
    const double toMiddle = TurnBetween(startAngle, AngleOf(m, m.middle));
    // The way round that passes the middle: counterclockwise when the middle comes before the end.
    const double sweep = toMiddle <= toEnd ? toEnd : toEnd - 2.0 * std::numbers::pi;
    // Pieces about two thumbnail pixels long, so that the polygon follows the circle to the pixel.
    const double length = std::abs(sweep) * m.radius * marks.PixelScale();
    const int pieces = static_cast<int>(std::clamp(std::ceil(length / 2.0), 1.0, 4096.0));
    FitPoint previous = m.start;
    long long step = 0;
    for (int i = 1; i <= pieces; ++i) {
        const double angle = startAngle + sweep * i / pieces;
        const FitPoint next = i == pieces ? m.end
                                          : FitPoint{m.centerX + m.radius * std::cos(angle),
                                                     m.centerY + m.radius * std::sin(angle)};
        marks.Line(previous, next, kYellow, false, step);
        previous = next;
    }
}

}  // namespace

RgbPicture MakeFitThumbnail(const WorkingImage& picture, const FitMeasurement& measurement) {
    // The chain's thumbnail of a measurement that found nothing is the picture shrunk, with no mark.
    RgbPicture thumbnail = MakeArcThumbnail(picture, ArcMeasurement{}, {});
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
