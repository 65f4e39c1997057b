#include "core/fit_thumbnail.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

using Rgb = std::vector<std::uint8_t>;

Rgb PixelAt(const RgbPicture& thumbnail, int x, int y) {
    const std::uint8_t* p = thumbnail.rgb.data() + (static_cast<std::size_t>(y) * thumbnail.width + x) * 3;
    return {p[0], p[1], p[2]};
}

const Rgb kYellowRgb{255, 255, 0};
const Rgb kBlueRgb{0, 0, 255};
const Rgb kRedRgb{255, 0, 0};
const Rgb kWhiteRgb{255, 255, 255};

// A found fit of the circle about (cx, cy) of radius r, from start to end through middle.
FitMeasurement Fit(double cx, double cy, double r, FitPoint start, FitPoint end, FitPoint middle) {
    FitMeasurement m;
    m.found = true;
    m.centerX = cx;
    m.centerY = cy;
    m.radius = r;
    m.start = start;
    m.end = end;
    m.middle = middle;
    m.chord = std::hypot(end.x - start.x, end.y - start.y);
    const FitPoint half{(start.x + end.x) / 2, (start.y + end.y) / 2};
    m.sagitta = std::hypot(middle.x - half.x, middle.y - half.y);
    return m;
}

struct MarkCase {
    const char* name;
    int width;
    int height;
    FitMeasurement fit;
    // Thumbnail pixels and the colour each must have.
    std::vector<std::pair<Point, Rgb>> expected;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class FitThumbnailMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(FitThumbnailMarks, DrawsTheFitAtTheThumbnailsScale) {
    const MarkCase& c = GetParam();
    WorkingImage image;
    testing::MakeWhitePicture(image, c.width, c.height, 24);
    const RgbPicture thumbnail = MakeFitThumbnail(image, c.fit);
    const ThumbnailSize size = ThumbnailSizeOf(c.width, c.height);
    ASSERT_EQ(thumbnail.width, size.width);
    ASSERT_EQ(thumbnail.height, size.height);
    for (const auto& [p, colour] : c.expected) {
        EXPECT_EQ(PixelAt(thumbnail, p.x, p.y), colour) << p.x << ", " << p.y;
    }
}

const double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Fits, FitThumbnailMarks,
    ::testing::Values(
        // A half circle about (20, 30), opening down: the top half, through (20, 14).
        MarkCase{"ArchAtPictureSize",
                 40,
                 40,
                 Fit(20, 30, 16, {4, 30}, {36, 30}, {20, 14}),
                 {{{9, 19}, kYellowRgb},   // (20 - 11.3, 30 - 11.3) on the centreline, 16 cos 45 degrees off
                  {{31, 19}, kYellowRgb},  // its mirror image
                  {{20, 22}, kBlueRgb},    // on the sagitta
                  {{20, 14}, kBlueRgb},    // the sagitta ends at the middle, drawn over the centreline
                  {{4, 30}, kRedRgb},      // the chord's first dash
                  {{9, 36}, kWhiteRgb},    // nothing below the chord
                  {{20, 5}, kWhiteRgb}}},
        // The same half circle the other way up: the centreline passes below, not above, its centre.
        MarkCase{"BowlTakesTheWayThroughTheMiddle",
                 40,
                 40,
                 Fit(20, 10, 16, {4, 10}, {36, 10}, {20, 26}),
                 {{{9, 21}, kYellowRgb},  // (20 - 11.3, 10 + 11.3) on the centreline

                  {{20, 18}, kBlueRgb},
                  {{20, 2}, kWhiteRgb}}},
        // A straight strip: its centreline is the chord, showing yellow in the chord's gaps (steps 18 to
        // 23 of each 24).
        MarkCase{"StraightStripShowsInTheChordsGaps",
                 40,
                 40,
                 Fit(0, 0, kInfinity, {2, 20}, {37, 20}, {19.5, 20}),
                 {{{5, 20}, kRedRgb}, {{22, 20}, kYellowRgb}, {{30, 20}, kRedRgb}, {{20, 10}, kWhiteRgb}}},
        // 800 x 400 shrinks to 256 x 128: picture point (x, y) falls in thumbnail pixel
        // ((x + 0.5) * 0.32, (y + 0.5) * 0.32), so the marks keep their place at a third of the size.
        MarkCase{"LargePictureMapsItsMarks",
                 800,
                 400,
                 Fit(400, 350, 300, {100, 350}, {700, 350}, {400, 50}),
                 {{{128, 16}, kBlueRgb},  // the middle (400, 50)
                  {{128, 80}, kBlueRgb},  // on the sagitta (400, 250)
                  {{32, 112}, kRedRgb},   // the start (100, 350)
                  {{128, 8}, kWhiteRgb}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitThumbnail, NothingFoundIsThePictureShrunkWithoutMarks) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 300, 200, 8);
    testing::PaintBlack(image, {{10, 10}, {11, 10}, {150, 100}});
    FitMeasurement none = Fit(150, 150, 100, {50, 150}, {250, 150}, {150, 50});
    none.found = false;
    const RgbPicture thumbnail = MakeFitThumbnail(image, none);
    const RgbPicture plain = MakeArcThumbnail(image, ArcMeasurement{}, {});
    EXPECT_EQ(thumbnail.width, plain.width);
    EXPECT_EQ(thumbnail.height, plain.height);
    EXPECT_EQ(thumbnail.rgb, plain.rgb);

    const WorkingImage empty;
    EXPECT_TRUE(MakeFitThumbnail(empty, Fit(1, 1, 1, {0, 1}, {2, 1}, {1, 0})).rgb.empty());
}

}  // namespace
}  // namespace bowmeter
