#pragma once
// Fitting a circle (or, in the limit, a line) to points: Taubin's algebraic fit for a start, then a
// robust geometric fit, which minimises the points' true distances from the curve. Kåsa's fit, the
// simplest, is not used: on a short, thick arc it pulls the radius far too small.

#include <optional>
#include <span>
#include <vector>

#include "core/fit_point.h"

namespace bowmeter {

struct Circle {
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
};

// Taubin's fit (after Chernov's formulation) of the points, each with its weight when `weights` is not
// empty. Nothing for fewer than three points, points on one line, or a radius that does not come out
// finite.
std::optional<Circle> FitCircleTaubin(std::span<const FitPoint> points, std::span<const double> weights = {});

// A circle or a line described from one of its points, so that a straight strip needs no centre at
// infinity: through `anchor`, heading `angle` (radians, image coordinates with y down) there, bending by
// `curvature` (1 / radius, 0 for a line; positive when the centre lies to the left of the heading, on the
// side of Normal(0)). Arc length s runs from the anchor along the heading.
struct CurveModel {
    FitPoint anchor;
    double angle = 0.0;
    double curvature = 0.0;

    [[nodiscard]] FitPoint PointAt(double s) const;
    // The unit normal at arc length s, toward the centre for a positive curvature.
    [[nodiscard]] FitPoint NormalAt(double s) const;
    // Signed distance of p from the curve, negative on the normal's side.
    [[nodiscard]] double DistanceOf(FitPoint p) const;
    // The arc length of the curve's point nearest p (in -pi / |curvature| .. pi / |curvature|).
    [[nodiscard]] double ArcPositionOf(FitPoint p) const;
};

// The model of a Taubin circle, anchored at the middle of the points' angular range around its centre.
CurveModel CurveThroughCircle(const Circle& circle, std::span<const FitPoint> points);
// The model of the points' principal line, anchored at their mean.
CurveModel CurveThroughLine(std::span<const FitPoint> points);

struct CurveFit {
    CurveModel curve;
    std::vector<double> weights;  // each point's final robust weight, 0 for an outlier
    double rms = 0.0;             // RMS distance of the points of weight > 0
    double curvatureError = 0.0;  // the curvature's standard error
    double inlierShare = 0.0;     // share of the points with weight > 0
};

// Geometric fit of the curve to the points by Gauss-Newton with damping, reweighting the points by
// Tukey's biweight of their distances (scale from the median distance, at least `minScale` pixels), so
// that dust, a crossing strip or a bad stretch of the centreline counts for nothing.
CurveFit FitCurveRobust(std::span<const FitPoint> points, const CurveModel& start, double minScale = 0.25);

}  // namespace bowmeter
