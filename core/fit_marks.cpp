// The marks of a fit, drawn as the chain's are: 1 px lines through the drawing surface.
#include <cmath>

#include "core/fit_measurement.h"

namespace bowmeter {

namespace {

Point Rounded(FitPoint p) {
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}

// The centreline as a chain of short lines along the fitted circle, close enough that it stays a
// circle to the pixel. Its start is the chord's first point; the circle's points from the chord's ends.
void DrawCentreline(DrawingSurface& surface, const FitMeasurement& m) {
    const Point first = Rounded(m.start);
    surface.MoveTo(first.x, first.y);
    if (!std::isfinite(m.radius)) {
        const Point last = Rounded(m.end);
        surface.LineTo(last.x, last.y);
        surface.SetPixel(last.x, last.y, kYellow);
        return;
    }
    const double a0 = std::atan2(m.start.y - m.centerY, m.start.x - m.centerX);
    double a1 = std::atan2(m.end.y - m.centerY, m.end.x - m.centerX);
    // Go round the way that passes the arc's middle.
    const double am = std::atan2(m.middle.y - m.centerY, m.middle.x - m.centerX);
    const auto between = [](double from, double to, double angle) {
        const double twoPi = 2 * 3.14159265358979323846;
        const double span = std::fmod(to - from + 2 * twoPi, twoPi);
        return std::fmod(angle - from + 2 * twoPi, twoPi) <= span;
    };
    const double twoPi = 2 * 3.14159265358979323846;
    double turn = std::fmod(a1 - a0 + 2 * twoPi, twoPi);
    if (!between(a0, a1, am)) {
        turn -= twoPi;
    }
    a1 = a0 + turn;
    // Pieces of about 4 px: on any radius the arc strays from them by far less than a pixel.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(turn) * m.radius / 4)));
    for (int i = 1; i <= pieces; ++i) {
        const double a = a0 + (a1 - a0) * i / pieces;
        const Point p = i == pieces ? Rounded(m.end)
                                    : Rounded({m.centerX + m.radius * std::cos(a), m.centerY + m.radius * std::sin(a)});
        surface.LineTo(p.x, p.y);
    }
    const Point last = Rounded(m.end);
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

FitMeasurement MeasureArcByFit(WorkingImage& image) {
    FitMeasurement m = FitArc(image);
    DrawFitMarks(image, m);
    return m;
}

}  // namespace bowmeter
