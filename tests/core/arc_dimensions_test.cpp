#include "core/arc_dimensions.h"

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

// A circle of `radius` drawn as a one-pixel curve over the angles from -halfAngle to +halfAngle around its
// top, the picture's margin keeping it inside; then measured as Process measures it.
ArcMeasurement MeasureDrawnArc(int radius, double halfAngleDegrees) {
    constexpr int kMargin = 12;
    const double halfAngle = halfAngleDegrees * std::numbers::pi / 180.0;
    const int width = 2 * radius + 2 * kMargin;
    const int height = radius + 2 * kMargin;
    WorkingImage image;
    testing::MakeWhitePicture(image, width, height, 24);
    const double cx = radius + kMargin;
    const double cy = radius + kMargin;
    {
        const SurfaceLease surface(image);
        // Steps of a quarter of a pixel along the curve: no gaps.
        const auto steps = static_cast<int>(std::ceil(2.0 * halfAngle * radius / 0.25));
        for (int i = 0; i <= steps; ++i) {
            const double angle = -halfAngle + 2.0 * halfAngle * i / steps;
            surface->SetPixel(static_cast<int>(std::lround(cx + radius * std::sin(angle))),
                              static_cast<int>(std::lround(cy - radius * std::cos(angle))), kBlack);
        }
    }
    return MeasureArc(image);
}

// Arcs of 120 and 150 degrees: the rise is counted in whole rows, and on flatter arcs half a row of rise
// moves R by more than a pixel (by chord^2 / (8 rise^2) - 1/2 pixels per row), so they are not held to it.
// Steeper ones are not followed by the column scan to their ends.
class RadiusOfDrawnCircles : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P(RadiusOfDrawnCircles, IsTheCirclesRadiusWithinOnePixel) {
    const auto [radius, halfAngle] = GetParam();
    const ArcMeasurement m = MeasureDrawnArc(radius, halfAngle);
    ASSERT_GT(RiseOf(m), 0);
    EXPECT_NEAR(RadiusOf(m), radius, 1.0) << "chord " << m.chordLength << ", rise " << RiseOf(m);
}

INSTANTIATE_TEST_SUITE_P(RadiiAndArcs, RadiusOfDrawnCircles,
                         ::testing::Combine(::testing::Values(15, 40, 100, 250, 600, 1000),
                                            ::testing::Values(60.0, 75.0)),
                         [](const auto& info) {
                             return "radius" + std::to_string(std::get<0>(info.param)) + "_halfAngle" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

// The worked example: chord sqrt(404), rise 6, so R = (404 / 4 + 36) / 12 = 137 / 12.
ArcMeasurement WorkedExample() {
    ArcMeasurement m;
    m.firstX = 10;
    m.firstY = 20;
    m.lastX = 30;
    m.lastY = 22;
    m.extremeX = 20;
    m.extremeY = 28;
    m.chordLength = std::sqrt(404.0F);
    m.bendValue = BendValueOf(RiseOf(m), m.chordLength);
    return m;
}

TEST(RadiusOf, FollowsTheSagittaFormula) { EXPECT_NEAR(RadiusOf(WorkedExample()), 137.0 / 12.0, 1e-5); }

TEST(RadiusOf, IsNoNumberForAStraightChainOrNoChain) {
    ArcMeasurement straight = WorkedExample();
    straight.extremeY = straight.lastY;
    straight.bendValue = BendValueOf(0, straight.chordLength);
    EXPECT_TRUE(std::isnan(RadiusOf(straight)));
    EXPECT_TRUE(std::isnan(RadiusOf(ArcMeasurement{})));  // fewer than two points: bend is no number
    ArcMeasurement onePoint;
    onePoint.bendValue = BendValueOf(0, 0.0F);
    EXPECT_TRUE(std::isnan(RadiusOf(onePoint)));
}

TEST(InMillimetres, DividesEachLengthByTheScale) {
    const ArcMeasurement m = WorkedExample();
    const ArcLengthsMm mm = InMillimetres(m, 2.5);
    EXPECT_FLOAT_EQ(mm.chord, std::sqrt(404.0F) / 2.5F);
    EXPECT_FLOAT_EQ(mm.rise, 6.0F / 2.5F);
    EXPECT_FLOAT_EQ(mm.radius, static_cast<float>(137.0 / 12.0 / 2.5));
}

TEST(InMillimetres, KeepsNoNumberWhereThereIsNone) {
    ArcMeasurement none;
    none.bendValue = BendValueOf(0, 0.0F);
    const ArcLengthsMm mm = InMillimetres(none, 3.0);
    EXPECT_TRUE(std::isnan(mm.chord));
    EXPECT_TRUE(std::isnan(mm.rise));
    EXPECT_TRUE(std::isnan(mm.radius));
    ArcMeasurement straight = WorkedExample();
    straight.extremeY = straight.lastY;
    EXPECT_TRUE(std::isnan(InMillimetres(straight, 3.0).radius));
    EXPECT_FLOAT_EQ(InMillimetres(straight, 4.0).rise, 0.0F);
}

}  // namespace
}  // namespace bowmeter
