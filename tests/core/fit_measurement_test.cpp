#include "core/fit_measurement.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/drawn_strip.h"

namespace bowmeter {
namespace {

using testing::DrawnGround;
using testing::DrawnStrip;

struct FitCase {
    const char* name;
    int width;
    int height;
    DrawnStrip strip;
    DrawnGround ground;
    ArcDirection direction;
    bool withRulerAndLabel;
};

class FitOnDrawnStrips : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOnDrawnStrips, BendAndRadiusWithinOnePercent) {
    const FitCase& c = GetParam();
    WorkingImage image;
    ASSERT_TRUE(image.Create(c.width, c.height, 24));
    testing::DrawStrip(image, c.strip, c.ground);
    if (c.withRulerAndLabel) {
        testing::AddBlock(image, 0, c.height - 40, c.width, c.height - 10,
                          60);                           // a ruler along the bottom edge
        testing::AddBlock(image, 40, 40, 160, 100, 20);  // a label in a corner
    }
    const FitMeasurement m = FitArc(image);
    ASSERT_TRUE(m.found);
    const double bend = testing::TrueBend(c.strip);
    EXPECT_NEAR(m.bendValue, bend, 0.01 * bend);
    EXPECT_NEAR(m.radius, c.strip.radius, 0.01 * c.strip.radius);
    EXPECT_NEAR(m.thickness, c.strip.thickness, 0.25 * c.strip.thickness + 0.5);
    EXPECT_EQ(m.direction, c.direction);
    EXPECT_TRUE(m.warnings.Empty()) << m.warnings.Joined(", ");
    EXPECT_LT(m.fitRms, 0.3);
    // 4000 x sagitta / chord, as the bend is defined.
    EXPECT_NEAR(m.bendValue, 4000 * m.sagitta / m.chord, 1e-3 * bend);
}

INSTANTIATE_TEST_SUITE_P(
    Strips, FitOnDrawnStrips,
    ::testing::Values(
        FitCase{"ArcOnWhite", 900, 600, {450, 900, 700, 240, 300, 0, 6, 30}, {}, ArcDirection::Up, false},
        FitCase{"BendsDown", 900, 600, {450, -300, 700, 60, 120, 0, 6, 30}, {}, ArcDirection::Down, false},
        FitCase{"Tilted", 900, 600, {450, 900, 700, 245, 305, 0, 6, 30}, {}, ArcDirection::Up, false},
        FitCase{"ThickAndShallow",
                1000,
                500,
                {500, 3200, 3000, 265, 275, 0, 40, 40},
                {},
                ArcDirection::Up,
                false},
        FitCase{"ThinWire", 900, 600, {450, 900, 700, 240, 300, 0, 1.5, 40}, {}, ArcDirection::Up, false},
        FitCase{"HalfCircle", 900, 600, {450, 520, 350, 180, 360, 0, 8, 30}, {}, ArcDirection::Up, false},
        FitCase{"UnevenLight",
                900,
                600,
                {450, 900, 700, 240, 300, 0, 6, 40},
                {250, -0.15},
                ArcDirection::Up,
                false},
        FitCase{"RulerAndLabel", 900, 600, {450, 900, 700, 240, 300, 0, 6, 30}, {}, ArcDirection::Up, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitArc, StraightStripGivesZeroAndAnInfiniteRadius) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(800, 400, 24));
    testing::DrawStrip(image, DrawnStrip{400, 200, 0, -8, 0, 600, 5, 30});
    const FitMeasurement m = FitArc(image);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.bendValue, 0.0F);
    EXPECT_TRUE(std::isinf(m.radius));
    EXPECT_NEAR(m.chord, 600, 3);
    EXPECT_NEAR(m.tiltDeg, 8, 0.1);  // drawn at -8 degrees with y down: rising to the right
    EXPECT_TRUE(m.warnings.Empty()) << m.warnings.Joined(", ");
}

// Pictures with nothing to measure, or nothing sound: a result with a warning, or "no arc", never a
// number that looks sound.
struct BadCase {
    const char* name;
    int width;
    int height;
    int groundLevel;
    bool fullCircle;
    bool crossing;
    MeasurementWarning warning;
    MeasurementWarning orWarning;  // or this one instead
};

class FitOnBadPictures : public ::testing::TestWithParam<BadCase> {};

TEST_P(FitOnBadPictures, SaysWhatIsWrong) {
    const BadCase& c = GetParam();
    WorkingImage image;
    if (c.width > 0) {
        ASSERT_TRUE(image.Create(c.width, c.height, 24));
        testing::DrawStrip(image, DrawnStrip{0, 0, 0, 0, 0, 0, 0, 0},
                           DrawnGround{static_cast<double>(c.groundLevel)});
    }
    if (c.fullCircle) {
        testing::AddStrip(image, DrawnStrip{300, 300, 200, 0, 359.999, 0, 6, 30});
    }
    if (c.crossing) {
        testing::AddStrip(image, DrawnStrip{450, 900, 700, 240, 300, 0, 6, 30});
        // Bending the other way, it crosses the first twice.
        testing::AddStrip(image, DrawnStrip{450, -400, 700, 60, 120, 0, 6, 30});
    }
    const FitMeasurement m = FitArc(image);
    EXPECT_TRUE(m.warnings.Has(c.warning) || m.warnings.Has(c.orWarning)) << m.warnings.Joined(", ");
    if (m.warnings.Has(MeasurementWarning::NoArc)) {
        EXPECT_FALSE(m.found);
        EXPECT_TRUE(std::isnan(m.bendValue));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FitOnBadPictures,
    ::testing::Values(
        BadCase{"Empty", 0, 0, 0, false, false, MeasurementWarning::NoArc, MeasurementWarning::NoArc},
        BadCase{"OnePixel", 1, 1, 0, false, false, MeasurementWarning::NoArc, MeasurementWarning::NoArc},
        BadCase{"AllWhite", 300, 200, 255, false, false, MeasurementWarning::NoArc,
                MeasurementWarning::NoArc},
        // Grids of one block across, reduced copies one pixel wide.
        BadCase{"OneRow", 5000, 1, 250, false, false, MeasurementWarning::NoArc, MeasurementWarning::NoArc},
        BadCase{"OneColumn", 1, 5000, 250, false, false, MeasurementWarning::NoArc,
                MeasurementWarning::NoArc},
        BadCase{"AllDark", 300, 200, 10, false, false, MeasurementWarning::NoArc, MeasurementWarning::NoArc},
        BadCase{"FullCircle", 600, 600, 250, true, false, MeasurementWarning::NoArc,
                MeasurementWarning::NoArc},
        // Two strips crossing: one of them measured with a warning, or none.
        BadCase{"CrossingStrips", 900, 600, 250, false, true, MeasurementWarning::PoorFit,
                MeasurementWarning::NoArc}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureArcByFit, DrawsCentrelineSagittaAndChord) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(900, 600, 24));
    testing::DrawStrip(image, DrawnStrip{450, 900, 700, 240, 300, 0, 6, 30});
    const FitMeasurement m = MeasureArcByFit(image);
    ASSERT_TRUE(m.found);
    const auto at = [&](FitPoint p) {
        return image.GetPixel(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    };
    EXPECT_EQ(at(m.end), kYellow);
    EXPECT_EQ(at(m.start), kRed);  // the dashed chord starts with a dash, over the centreline
    // The sagitta runs from the chord's middle up to the arc's middle.
    const FitPoint chordMiddle{(m.start.x + m.end.x) / 2, (m.start.y + m.end.y) / 2};
    EXPECT_EQ(at({chordMiddle.x, (chordMiddle.y + m.middle.y) / 2}), kBlue);
    // A quarter of the way along, the centreline is yellow and the strip's edge beside it untouched.
    const double a = 255 * 3.14159265358979 / 180;
    EXPECT_EQ(at({450 + 700 * std::cos(a), 900 + 700 * std::sin(a)}), kYellow);
    EXPECT_EQ(at({450 + 710 * std::cos(a), 900 + 710 * std::sin(a)}), 0xFAFAFAU);
}

}  // namespace
}  // namespace bowmeter
