// The marks of a fit, drawn as the chain's are: 1 px lines through the drawing surface.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/fit_measurement.h"

namespace bowmeter {

namespace {

// Pieces of about 4 px: on any radius the arc strays from them by far less than a pixel.
constexpr double kCentrelinePiece = 4.0;

Point Rounded(FitPoint p) { return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))}; }

// The centreline as a chain of short lines, close enough that it stays a circle to the pixel, started at
// the chord's first point and ended at its last.
void DrawCentreline(DrawingSurface& surface, const FitMeasurement& m) {
    const std::vector<FitPoint> points = CentrelinePoints(m, kCentrelinePiece);
    const Point first = Rounded(points.front());
    surface.MoveTo(first.x, first.y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point p = Rounded(points[i]);
        surface.LineTo(p.x, p.y);
    }
    const Point last = Rounded(points.back());
    surface.SetPixel(last.x, last.y, kYellow);
}

}  // namespace

void DrawFitMarks(WorkingImage& image, const FitMeasurement& m) {
    if (!m.found || image.IsNull()) {
        return;
    }
    SurfaceLease surface(image);
    const Pen previous = surface->SelectPen({PenStyle::Solid, kYellow});
    DrawCentreline(*surface, m);
    // The sagitta, from the chord's middle to the arc's middle.
    surface->SelectPen({PenStyle::Solid, kBlue});
    const Point chordMiddle = Rounded({(m.start.x + m.end.x) / 2, (m.start.y + m.end.y) / 2});
    const Point arcMiddle = Rounded(m.middle);
    surface->MoveTo(chordMiddle.x, chordMiddle.y);
    surface->LineTo(arcMiddle.x, arcMiddle.y);
    // The chord last, dashed, over the others where they cross, as the chain's chord is.
    surface->SelectPen({PenStyle::Dash, kRed});
    const Point first = Rounded(m.start);
    const Point last = Rounded(m.end);
    surface->MoveTo(first.x, first.y);
    surface->LineTo(last.x, last.y);
    surface->SelectPen(previous);
}

std::vector<FitPoint> CentrelinePoints(const FitMeasurement& m, double spacing) {
    if (!m.found) {
        return {};
    }
    if (!std::isfinite(m.radius) || m.radius > 1e6 * (m.chord + 1.0)) {
        return {m.start, m.end};
    }
    // The middle lies halfway round, so the way from start to end is twice the turn to the middle (arcs
    // of nearly a whole turn are no arc, so that half turn stays below half a circle).
    const auto angleOf = [&](FitPoint p) { return std::atan2(p.y - m.centerY, p.x - m.centerX); };
    const double start = angleOf(m.start);
    const double sweep = 2 * std::remainder(angleOf(m.middle) - start, 2 * std::numbers::pi);
    const int pieces =
        static_cast<int>(std::clamp(std::ceil(std::abs(sweep) * m.radius / spacing), 1.0, 65536.0));
    std::vector<FitPoint> points{m.start};
    for (int i = 1; i < pieces; ++i) {
        const double a = start + sweep * i / pieces;
        points.push_back({m.centerX + m.radius * std::cos(a), m.centerY + m.radius * std::sin(a)});
    }
    points.push_back(m.end);
    return points;
}

FitMeasurement MeasureArcByFit(WorkingImage& image) {
    FitMeasurement m = FitArc(image);
    DrawFitMarks(image, m);
    return m;
}

}  // namespace bowmeter
