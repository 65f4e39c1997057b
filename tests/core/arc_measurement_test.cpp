/*
 * Checks the arc measurement on small white pictures with a few painted pixels, both the numbers
 * returned and the marks drawn. MeasureArc draws its yellow, blue and red marks into the very
 * image it reads, so the tests paint first, measure once and then look at single pixels; a second
 * call on the same image sees the marks of the first. The cases pin the scan order (columns from
 * left to right, each from top to bottom), the reach of a link, the choice of the extreme point
 * and pictures with nothing to find. The bend formula is also tested by itself, with rises no test
 * picture could have.
 */
#include "core/arc_measurement.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/test_pictures.h"
#include "tests/support/marked_picture.h"

namespace bowmeter {
namespace {

using testing::ColorAt;
using testing::MakeWhitePicture;
using testing::PaintBlack;
using testing::WorkedExamplePoints;

// Depths whose pictures can hold black, white and the three mark colours exactly (indexed ones through
// the mark palette).
class ExactColorDepth : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Depths, ExactColorDepth, ::testing::Values(4, 8, 16, 24, 32), testing::DepthName);

// Neighbouring points are at most sqrt(50) apart, so all five link. The extreme point is the one
// furthest in rows from the first point, 28 - 20 = 8, but the rise in the bend value is counted
// from the last point: 28 - 22 = 6, and 6 * 4000 / 20.09975 = 1194.04.
TEST_P(ExactColorDepth, FivePointsGive1194) {
    WorkingImage image;
    MakeWhitePicture(image, 40, 35, GetParam());
    PaintBlack(image, WorkedExamplePoints());

    const ArcMeasurement m = MeasureArc(image);

    EXPECT_EQ(m.firstX, 10);
    EXPECT_EQ(m.firstY, 20);
    EXPECT_EQ(m.extremeX, 20);
    EXPECT_EQ(m.extremeY, 28);
    EXPECT_EQ(m.lastX, 30);
    EXPECT_EQ(m.lastY, 22);
    EXPECT_EQ(m.chordLength, static_cast<float>(std::sqrt(404.0)));
    EXPECT_FLOAT_EQ(m.chordLength, 20.09975F);
    EXPECT_NEAR(m.bendValue, 1194.04F, 0.01F);
    EXPECT_EQ(FormatBendValue(m.bendValue), "1194 mM");

    // Linked points are yellow; the blue rise line covers (20, 20) to (20, 27) and stops short of the
    // extreme point, except at (20, 21), where the chord, drawn after it, crosses it.
    EXPECT_EQ(ColorAt(image, 15, 25), kYellow);
    EXPECT_EQ(ColorAt(image, 25, 25), kYellow);
    for (int y = 20; y <= 27; ++y) {
        EXPECT_EQ(ColorAt(image, 20, y), y == 21 ? kRed : kBlue) << "y = " << y;
    }
    EXPECT_EQ(ColorAt(image, 20, 28), kYellow);
    // The rise line starts on the first point's row, 20, so the pixel above it stays background.
    EXPECT_EQ(ColorAt(image, 20, 19), kWhite);
    // The red chord starts on the first point and stops short of the last point, which stays yellow.
    EXPECT_EQ(ColorAt(image, 10, 20), kRed);
    EXPECT_EQ(ColorAt(image, 11, 20), kRed);
    EXPECT_EQ(ColorAt(image, 30, 22), kYellow);
}

// The stroke is three rows thick and climbs one row per column. Column 0 is met at its top pixel,
// (0,20), while column 10 is left at its bottom one, (10,12), so first and last point lie on
// different edges. The chord is sqrt(10^2 + 8^2) = 12.806 and the rise 12 - 10 = 2, which gives
// 8000 / 12.806 = 624.695; the text drops the fraction instead of rounding to 625.
TEST_P(ExactColorDepth, ThickStrokeGives624AndTurnsTheLastPointBlue) {
    WorkingImage image;
    MakeWhitePicture(image, 20, 30, GetParam());
    std::vector<Point> stroke;
    for (int c = 0; c <= 10; ++c) {
        for (int y = 20 - c; y <= 22 - c; ++y) {
            stroke.push_back({c, y});
        }
    }
    PaintBlack(image, stroke);

    const ArcMeasurement m = MeasureArc(image);

    EXPECT_EQ(m.firstX, 0);
    EXPECT_EQ(m.firstY, 20);
    EXPECT_EQ(m.extremeX, 10);
    EXPECT_EQ(m.extremeY, 10);
    EXPECT_EQ(m.lastX, 10);
    EXPECT_EQ(m.lastY, 12);
    EXPECT_FLOAT_EQ(m.chordLength, 12.806249F);
    EXPECT_NEAR(m.bendValue, 624.695F, 0.001F);
    EXPECT_EQ(FormatBendValue(m.bendValue), "624 mM");
    // The rise line runs in the extreme point's column from row 20 to row 11. The last point
    // shares that column, so the line covers it at row 12, and the chord stops short of it and
    // does not paint over the blue.
    for (int y = 11; y <= 20; ++y) {
        EXPECT_EQ(ColorAt(image, 10, y), kBlue) << "y = " << y;
    }
    EXPECT_EQ(ColorAt(image, 10, 10), kYellow);
}

// The second point is given as an offset from the first, so the squares of its two parts add up to
// the squared distance under test.
struct LinkCase {
    const char* name;
    Point second;
    bool links;
};

class LinkRadius : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkRadius, LinksAtSquaredDistance100AndNotBeyond) {
    const LinkCase& c = GetParam();
    WorkingImage image;
    MakeWhitePicture(image, 30, 30, 24);
    // Far enough from the edges for each offset to stay inside the 30 x 30 picture: 8 rows up is
    // row 4, 10 rows down is row 22.
    const Point first{5, 12};
    const Point second{first.x + c.second.x, first.y + c.second.y};
    PaintBlack(image, {first, second});

    const ArcMeasurement m = MeasureArc(image);

    EXPECT_EQ(m.firstX, first.x);
    EXPECT_EQ(m.firstY, first.y);
    // A point out of reach leaves the chain at one point, which is then first and last at once.
    const Point last = c.links ? second : first;
    EXPECT_EQ(m.lastX, last.x);
    EXPECT_EQ(m.lastY, last.y);
    EXPECT_EQ(ColorAt(image, second.x, second.y), c.links ? kYellow : kBlack);
}

// The limit is on the squared distance and includes 100: 6^2 + 8^2 = 100 links, while 10^2 + 1^2 =
// 101 does not. A limit on columns and rows taken separately would wrongly link the (10, 1) and
// (7, 8) pairs.
INSTANTIATE_TEST_SUITE_P(
    Pairs, LinkRadius,
    ::testing::Values(LinkCase{"Across10", {10, 0}, true}, LinkCase{"Down10", {0, 10}, true},
                      LinkCase{"Six8", {6, 8}, true}, LinkCase{"Six8Up", {6, -8}, true},
                      LinkCase{"Ten1Is101", {10, 1}, false}, LinkCase{"Seven8Is113", {7, 8}, false},
                      LinkCase{"Across11", {11, 0}, false}, LinkCase{"Down11", {0, 11}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureArc, FirstPointIsLeftUnpaintedUntilTheChordStartsOnIt) {
    // A lone point: no chain, no lines; it keeps its colour.
    WorkingImage image;
    MakeWhitePicture(image, 20, 20, 24);
    PaintBlack(image, {{4, 7}});
    ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(ColorAt(image, 4, 7), kBlack);
    EXPECT_EQ(m.lastX, 4);
    EXPECT_EQ(m.lastY, 7);
    EXPECT_EQ(FormatBendValue(m.bendValue), kNoArcText);

    // With a second point linked, the chord's first pixel (a dash) lands on it.
    PaintBlack(image, {{9, 7}});
    // The first call drew nothing, so this one starts from two plain black points five columns
    // apart.
    m = MeasureArc(image);
    EXPECT_EQ(m.firstX, 4);
    EXPECT_EQ(m.lastX, 9);
    EXPECT_EQ(ColorAt(image, 4, 7), kRed);
    EXPECT_EQ(ColorAt(image, 9, 7), kYellow);
    EXPECT_EQ(FormatBendValue(m.bendValue), "0 mM");  // a horizontal chain has no rise
}

struct TieCase {
    const char* name;
    std::vector<Point> points;  // the first one is the first point
    Point extreme;
};

class ExtremeTie : public ::testing::TestWithParam<TieCase> {};

// The points are met in scan order and a later one replaces the extreme when its distance in rows
// from the first point is equal, not just greater.
TEST_P(ExtremeTie, LaterPointWins) {
    const TieCase& c = GetParam();
    WorkingImage image;
    MakeWhitePicture(image, 30, 30, 24);
    PaintBlack(image, c.points);
    const ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(m.extremeX, c.extreme.x);
    EXPECT_EQ(m.extremeY, c.extreme.y);
}

// The first point is in row 10 each time and the tied points are 4 rows from it, above or below.
// In AcrossColumns (0,14) and (4,6) tie and the later column wins; (4,9) comes after both but is
// only 1 row away.
INSTANTIATE_TEST_SUITE_P(
    Ties, ExtremeTie,
    ::testing::Values(TieCase{"BelowThenAbove", {{0, 10}, {3, 14}, {6, 6}}, {6, 6}},
                      TieCase{"AboveThenBelow", {{0, 10}, {3, 6}, {6, 14}}, {6, 14}},
                      TieCase{"SameRowLaterColumn", {{0, 10}, {3, 14}, {6, 14}, {9, 12}}, {6, 14}},
                      TieCase{"AcrossColumns", {{0, 10}, {0, 14}, {4, 6}, {4, 9}}, {4, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureArc, SkipsIsolatedSpecksWithoutBreakingTheChain) {
    WorkingImage image;
    MakeWhitePicture(image, 60, 40, 24);
    std::vector<Point> line;
    // Columns 2, 6 and so on to 46, four apart and so well within reach of each other.
    for (int x = 2; x < 50; x += 4) {
        line.push_back({x, 20});
    }
    // Specks more than 10 from the chain, one in a column of the chain, one before its end.
    const std::vector<Point> specks = {{10, 2}, {18, 35}, {30, 31}};
    PaintBlack(image, line);
    PaintBlack(image, specks);

    const ArcMeasurement m = MeasureArc(image);

    EXPECT_EQ(m.firstX, 2);
    EXPECT_EQ(m.firstY, 20);
    EXPECT_EQ(m.lastX, 46);
    EXPECT_EQ(m.lastY, 20);
    for (const Point& p : specks) {
        EXPECT_EQ(ColorAt(image, p.x, p.y), kBlack) << p.x << ", " << p.y;
    }
}

TEST(MeasureArc, StopsLinkingWhereTheChainEnds) {
    WorkingImage image;
    MakeWhitePicture(image, 80, 20, 32);
    PaintBlack(image, {{1, 5}, {6, 6}, {11, 7}, {22, 7}, {25, 8}});  // a gap of 11 columns after (11, 7)
    const ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(m.lastX, 11);
    EXPECT_EQ(m.lastY, 7);
    // The last two points are close enough to link to each other, but no second chain is started,
    // so they keep their colour.
    EXPECT_EQ(ColorAt(image, 22, 7), kBlack);
    EXPECT_EQ(ColorAt(image, 25, 8), kBlack);
}

TEST(MeasureArc, CountsNearWhiteAsDark) {
    WorkingImage image;
    MakeWhitePicture(image, 20, 20, 24);
    // Each colour is a single step below white in one channel, which is already enough to be part
    // of the chain.
    testing::Paint(image, {{3, 3, 0xFEFFFF}, {8, 3, 0xFFFFFE}});
    const ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(m.firstX, 3);
    EXPECT_EQ(m.lastX, 8);
}

TEST(MeasureArc, SecondProcessTreatsMarksAsDarkAndGapsAsWhite) {
    WorkingImage image;
    MakeWhitePicture(image, 40, 35, 24);
    PaintBlack(image, WorkedExamplePoints());
    MeasureArc(image);

    // The figures hold because the marks lie within the old arc: none comes before (10,20) or
    // after (30,22) in the scan, and none is further from row 20 than the extreme point's 8 rows.
    const ArcMeasurement again = MeasureArc(image);
    // The red first pixel of the chord is the first point again; the chord's red dashes link across to
    // (27, y), the white gap pixels (28 and 29) are background, and the yellow last point links last.
    EXPECT_EQ(again.firstX, 10);
    EXPECT_EQ(again.firstY, 20);
    EXPECT_EQ(again.lastX, 30);
    EXPECT_EQ(again.lastY, 22);
    EXPECT_EQ(again.extremeX, 20);
    EXPECT_EQ(again.extremeY, 28);
    EXPECT_EQ(FormatBendValue(again.bendValue), "1194 mM");
}

// Coordinates of -1 mean that no point was found. The image has no pixels to open, so the request
// count must stay at 0 and the image must still be null afterwards.
TEST(MeasureArc, EmptyImageVisitsNothingAndHasNoNumber) {
    WorkingImage image;
    const ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(m.firstX, -1);
    EXPECT_EQ(m.firstY, -1);
    EXPECT_EQ(m.lastX, -1);
    EXPECT_EQ(m.lastY, -1);
    EXPECT_EQ(m.extremeX, -1);
    EXPECT_EQ(m.extremeY, -1);
    EXPECT_EQ(m.chordLength, 0.0F);
    EXPECT_TRUE(std::isnan(m.bendValue));
    EXPECT_EQ(FormatBendValue(m.bendValue), "No arc found");
    EXPECT_EQ(image.OpenSurfaceRequests(), 0);
    EXPECT_TRUE(image.IsNull());
}

TEST(MeasureArc, AllWhitePictureIsUnchanged) {
    WorkingImage image;
    MakeWhitePicture(image, 70, 9, 24);
    // The bytes are copied before the call because measuring writes to the same image.
    const std::vector<std::uint8_t> before = testing::PixelBytes(image);
    const ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(m.firstX, -1);
    EXPECT_EQ(FormatBendValue(m.bendValue), "No arc found");
    EXPECT_EQ(testing::PixelBytes(image), before);
}

// The rise is 64 bits wide because the product needs it: 536870 * 4000 = 2147480000 still fits a
// signed 32-bit integer, 536871 * 4000 = 2147484000 does not. The largest case, 2147483646, is the
// distance between the first and last of 2147483647 rows.
struct BendCase {
    const char* name;
    std::int64_t rise;
    float chordLength;
    float expected;
};

class BendValue : public ::testing::TestWithParam<BendCase> {};

TEST_P(BendValue, IsRiseTimes4000OverChord) {
    const BendCase& c = GetParam();
    // Compared exactly and not within a tolerance, so the result must round to the same float as
    // the expected value.
    EXPECT_EQ(BendValueOf(c.rise, c.chordLength), c.expected);
}

// A rise beyond 536,870 rows makes rise * 4000 larger than a 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Values, BendValue,
    ::testing::Values(BendCase{"FivePoints", 6, static_cast<float>(std::sqrt(404.0)),
                               static_cast<float>(24000.0 /
                                                  static_cast<double>(static_cast<float>(std::sqrt(404.0))))},
                      BendCase{"NoRise", 0, 5.0F, 0.0F}, BendCase{"Rise536870", 536870, 1.0F, 2147480000.0F},
                      BendCase{"Rise536871", 536871, 1.0F, 2147484000.0F},
                      BendCase{"Rise600000", 600000, 2.0F, 1200000000.0F},
                      BendCase{"RiseOfTallestPicture", 2147483646, 1.0F, 8589934584000.0F}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bowmeter
