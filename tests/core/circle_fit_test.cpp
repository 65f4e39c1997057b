#include "core/circle_fit.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/pictures/random_sequence.h"

namespace bowmeter {
namespace {

constexpr double kPi = std::numbers::pi;

// Points on (or about) an arc of a circle: `count` points evenly over `arcDeg` degrees, each moved along
// its radius across a band `spread` wide (evenly, as a thick strip's pixels fill it) and by noise of about
// `noise` pixels; a share `outliers` of them replaced by points far off the circle.
struct ArcPoints {
    const char* name;
    double radius;
    double arcDeg;
    double spread;
    double noise;
    double outliers;
    double tolerance;  // the radius must come out within this share of the true one
};

std::vector<FitPoint> PointsOf(const ArcPoints& c) {
    RandomSequence random(7);
    const auto uniform = [&] { return static_cast<double>(random.Next() % 1000000) / 1000000.0 - 0.5; };
    std::vector<FitPoint> points;
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        const double a = (-c.arcDeg / 2 + c.arcDeg * i / (count - 1)) * kPi / 180 - kPi / 2;
        const double across = std::fmod(i * 0.6180339887498949, 1.0) - 0.5;
        double r = c.radius + c.spread * across + c.noise * (uniform() + uniform() + uniform());
        if (i % 100 < static_cast<int>(c.outliers * 100)) {
            r += 40 + 200 * (uniform() + 0.5);  // dust and a ruler beside the strip
        }
        points.push_back({1000 + r * std::cos(a), 3000 + r * std::sin(a)});
    }
    return points;
}

class CircleFitOnArcs : public ::testing::TestWithParam<ArcPoints> {};

TEST_P(CircleFitOnArcs, RobustFitFindsTheRadius) {
    const ArcPoints& c = GetParam();
    const std::vector<FitPoint> points = PointsOf(c);
    const std::optional<Circle> taubin = FitCircleTaubin(points);
    ASSERT_TRUE(taubin.has_value());
    const CurveFit fit = FitCurveRobust(points, CurveThroughCircle(*taubin, points));
    ASSERT_NE(fit.curve.curvature, 0.0);
    EXPECT_NEAR(1 / fit.curve.curvature, c.radius, c.tolerance * c.radius);
    // The centre comes out where it is, on the normal's side.
    const FitPoint n = fit.curve.NormalAt(0);
    EXPECT_NEAR(fit.curve.anchor.x + n.x / fit.curve.curvature, 1000, c.tolerance * c.radius + 0.5);
    EXPECT_NEAR(fit.curve.anchor.y + n.y / fit.curve.curvature, 3000, c.tolerance * c.radius + 0.5);
    if (c.outliers == 0 && c.spread == 0) {
        EXPECT_LT(fit.rms, 1.0 * c.noise + 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arcs, CircleFitOnArcs,
    ::testing::Values(ArcPoints{"Exact", 800, 60, 0, 0, 0, 1e-9},
                      ArcPoints{"ExactHalfCircle", 500, 180, 0, 0, 0, 1e-9},
                      ArcPoints{"ExactShortArc", 3000, 10, 0, 0, 0, 1e-7},
                      ArcPoints{"Noisy", 800, 60, 0, 0.5, 0, 0.002},
                      ArcPoints{"NoisyShortArc", 3000, 10, 0, 0.3, 0, 0.02},
                      // A thick, shallow strip: its pixels spread 60 px across a 10 degree arc, where an
                      // algebraic fit of the simplest kind pulls the radius far in.
                      ArcPoints{"ThickShallowStrip", 3000, 10, 60, 0, 0, 0.01},
                      ArcPoints{"WithOutliers", 800, 90, 0, 0.3, 0.15, 0.002}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CircleFit, PointsOnALineGiveNoTaubinCircleOrAStraightCurve) {
    std::vector<FitPoint> line;
    line.reserve(100);
    for (int i = 0; i < 100; ++i) {
        line.push_back({10.0 + i, 20.0 + 0.5 * i});
    }
    const std::optional<Circle> taubin = FitCircleTaubin(line);
    // Either no circle, or one so large that it is a line over the points' extent.
    if (taubin) {
        EXPECT_GT(taubin->radius, 1e6);
    }
    const CurveFit fit = FitCurveRobust(line, CurveThroughLine(line));
    EXPECT_NEAR(fit.curve.curvature, 0.0, 1e-9);
    EXPECT_NEAR(std::tan(fit.curve.angle), 0.5, 1e-9);
    EXPECT_LT(fit.rms, 1e-9);
}

TEST(CircleFit, TooFewPointsGiveNoCircle) {
    const std::vector<FitPoint> two = {{0, 0}, {1, 1}};
    EXPECT_FALSE(FitCircleTaubin(two).has_value());
}

// The curve model's arc lengths and distances agree with the circle it describes.
TEST(CurveModel, PointsAtArcLengthsLieOnTheCircleAtTheirDistance) {
    const CurveModel curve{{100, 50}, 0.3, 1.0 / 400};
    for (const double s : {-900.0, -10.0, 0.0, 250.0, 1100.0}) {
        const FitPoint p = curve.PointAt(s);
        EXPECT_NEAR(curve.DistanceOf(p), 0.0, 1e-9) << s;
        EXPECT_NEAR(curve.ArcPositionOf(p), s, 1e-7) << s;
        const FitPoint n = curve.NormalAt(s);
        // A step toward the centre is a negative distance of the same size.
        EXPECT_NEAR(curve.DistanceOf({p.x + 3 * n.x, p.y + 3 * n.y}), -3.0, 1e-9) << s;
    }
}

}  // namespace
}  // namespace bowmeter
