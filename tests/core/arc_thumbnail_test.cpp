#include "core/arc_thumbnail.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

struct SizeCase {
    const char* name;
    int width;
    int height;
    ThumbnailSize expected;
};

class ThumbnailSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSizes, LongestSideAtMost256) {
    const SizeCase& c = GetParam();
    const ThumbnailSize size = ThumbnailSizeOf(c.width, c.height);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ThumbnailSizes,
                         ::testing::Values(SizeCase{"Small", 40, 30, {40, 30}},
                                           SizeCase{"Exactly256", 256, 100, {256, 100}},
                                           SizeCase{"ThreeMegapixels", 2048, 1536, {256, 192}},
                                           SizeCase{"Tall", 1000, 4000, {64, 256}},
                                           SizeCase{"Rounded", 1000, 333, {256, 85}},
                                           SizeCase{"OneRowStaysOneRow", 100000, 1, {256, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> PixelAt(const RgbPicture& thumbnail, int x, int y) {
    const std::uint8_t* p = thumbnail.rgb.data() + (static_cast<std::size_t>(y) * thumbnail.width + x) * 3;
    return {p[0], p[1], p[2]};
}

const std::vector<std::uint8_t> kYellowRgb{255, 255, 0};
const std::vector<std::uint8_t> kBlueRgb{0, 0, 255};
const std::vector<std::uint8_t> kRedRgb{255, 0, 0};
const std::vector<std::uint8_t> kWhiteRgb{255, 255, 255};

// Without marks the thumbnail is the picture's colours averaged along each box's middle row: upright
// stripes one pixel wide average to mid grey, lying ones are sampled (here the middle row of each box of
// four rows is an even one: black), and a uniform colour stays itself, on every depth.
class ShrinkingAPicture : public ::testing::TestWithParam<int> {};

TEST_P(ShrinkingAPicture, AveragesEachBox) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 1024, 768, GetParam());
    std::vector<testing::ColoredPixel> stripes;
    for (int y = 256; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // Upright stripes in the middle third, lying ones in the bottom third.
            if ((y < 512 && x % 2 == 0) || (y >= 512 && y % 2 == 0)) {
                stripes.push_back({x, y, kBlack});
            }
        }
    }
    testing::Paint(image, stripes);
    const RgbPicture thumbnail = MakeArcThumbnail(image, ArcMeasurement{}, {});
    ASSERT_EQ(thumbnail.width, 256);
    ASSERT_EQ(thumbnail.height, 192);
    ASSERT_EQ(thumbnail.rgb.size(), 256U * 192U * 3U);
    EXPECT_EQ(PixelAt(thumbnail, 10, 10), kWhiteRgb);
    for (const std::uint8_t channel : PixelAt(thumbnail, 10, 100)) {
        EXPECT_NEAR(channel, 128, 2);
    }
    EXPECT_EQ(PixelAt(thumbnail, 10, 170), (std::vector<std::uint8_t>{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Depths, ShrinkingAPicture, ::testing::Values(1, 4, 8, 16, 24, 32),
                         testing::DepthName);

// A thin arc on a picture eight times the thumbnail's size: averaged, its one-pixel lines would fade to
// a light tint; drawn again they stay in their colours, two pixels wide, where the marks lie.
TEST(MakeArcThumbnail, DrawsTheMarksAtItsOwnScaleTwoPixelsWide) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 2048, 1024, 24);
    std::vector<Point> arc;
    for (int x = 200; x <= 1800; ++x) {
        const int d = x - 1000;
        arc.push_back({x, 300 + d * d / 2000});  // an arch, its ends 320 rows below its top
    }
    testing::PaintBlack(image, arc);
    std::vector<Point> chain;
    const ArcMeasurement m = MeasureArc(image, chain);
    ASSERT_EQ(m.firstX, 200);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), (Point{m.lastX, m.lastY}));

    const RgbPicture thumbnail = MakeArcThumbnail(image, m, chain);
    ASSERT_EQ(thumbnail.width, 256);
    ASSERT_EQ(thumbnail.height, 128);
    // A chain pixel, (600, 380) in the picture, falls in thumbnail pixel (75, 47).
    EXPECT_EQ(PixelAt(thumbnail, 75, 47), kYellowRgb);
    EXPECT_EQ(PixelAt(thumbnail, 76, 48), kYellowRgb);  // two pixels wide
    // The rise line runs down the extreme point's column (the last of the arch's flat top at row 300)
    // from the first point's row: rows 37 to 77 of the thumbnail.
    ASSERT_EQ(m.extremeY, 300);
    const int riseColumn = m.extremeX * 256 / 2048;
    for (const int y : {40, 60, 75}) {
        EXPECT_EQ(PixelAt(thumbnail, riseColumn, y), kBlueRgb) << y;
        EXPECT_EQ(PixelAt(thumbnail, riseColumn + 1, y), kBlueRgb) << y;
        EXPECT_EQ(PixelAt(thumbnail, riseColumn - 1, y), kWhiteRgb) << y;
    }
    // The chord is level from (200, 620) to (1800, 620): dashes of 18 thumbnail pixels, gaps of 6 that
    // show what lies below (on the second of its two rows, white).
    const int chordRow = 620 * 128 / 1024;
    EXPECT_EQ(PixelAt(thumbnail, 25, chordRow), kRedRgb);
    EXPECT_EQ(PixelAt(thumbnail, 25 + 17, chordRow + 1), kRedRgb);
    EXPECT_EQ(PixelAt(thumbnail, 25 + 19, chordRow + 1),
              kWhiteRgb);  // in the first gap (one more for the width)
    EXPECT_EQ(PixelAt(thumbnail, 25 + 24, chordRow), kRedRgb);
    // Away from the marks the picture is white.
    EXPECT_EQ(PixelAt(thumbnail, 125, 100), kWhiteRgb);
}

TEST(MakeArcThumbnail, OfAPictureWithoutAnArcDrawsNothing) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 300, 200, 8);
    std::vector<Point> chain;
    const ArcMeasurement m = MeasureArc(image, chain);
    EXPECT_TRUE(chain.empty());
    const RgbPicture thumbnail = MakeArcThumbnail(image, m, chain);
    ASSERT_EQ(thumbnail.width, 256);
    for (std::size_t i = 0; i < thumbnail.rgb.size(); ++i) {
        ASSERT_EQ(thumbnail.rgb[i], 255) << "byte " << i;
    }
}

TEST(MakeArcThumbnail, OfAnEmptyImageIsEmpty) {
    const WorkingImage image;
    const RgbPicture thumbnail = MakeArcThumbnail(image, ArcMeasurement{}, {});
    EXPECT_EQ(thumbnail.width, 0);
    EXPECT_TRUE(thumbnail.rgb.empty());
}

}  // namespace
}  // namespace bowmeter
