/*
 * Checks that BinarizeImage makes a pixel dark when the whole-number mean of its three channels is
 * at or below the threshold, and light otherwise. The tests build a picture, binarize it in place
 * and read colours or raw bytes back. Indexed pictures are judged by their table's colours and get
 * the entries nearest to black and white. After MeasureArc the coloured marks turn white, so a
 * second measurement finds nothing dark.
 */
#include "core/binarization.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/arc_measurement.h"
#include "tests/core/test_pictures.h"
#include "tests/support/marked_picture.h"

namespace bowmeter {
namespace {

using testing::ColorAt;
using testing::MakeWhitePicture;

// One colour and what it must become. Red is in the low byte, so 0x0000FF is red 255. The name
// becomes part of the test's name, so it holds only letters and digits.
struct ThresholdCase {
    const char* name;
    ColorRef color;
    ColorRef result;
};

class Threshold : public ::testing::TestWithParam<std::tuple<int, ThresholdCase>> {};

TEST_P(Threshold, MeanUpTo80IsBlackAbove80White) {
    const auto& [depth, c] = GetParam();
    WorkingImage image;
    MakeWhitePicture(image, 3, 2, depth);
    testing::Paint(image, {{1, 1, c.color}});
    BinarizeImage(image);
    EXPECT_EQ(ColorAt(image, 1, 1), c.result);
    EXPECT_EQ(ColorAt(image, 0, 0), kWhite);
}

// The cases sit on both sides of the limit, and the mean is cut to a whole number: 0x0001F2 sums
// to 242 + 1 = 243, mean 81, white; 0x0000F2 sums to 242, mean 80 and a dropped remainder, black.
INSTANTIATE_TEST_SUITE_P(Colors, Threshold,
                         ::testing::Combine(::testing::Values(24, 32),
                                            ::testing::Values(ThresholdCase{"Grey80", 0x505050, kBlack},
                                                              ThresholdCase{"Grey81", 0x515151, kWhite},
                                                              ThresholdCase{"Red255Mean85", 0x0000FF, kWhite},
                                                              ThresholdCase{"Red240Mean80", 0x0000F0, kBlack},
                                                              ThresholdCase{"Sum243Mean81", 0x0001F2, kWhite},
                                                              ThresholdCase{"Sum242", 0x0000F2, kBlack},
                                                              ThresholdCase{"Yellow", kYellow, kWhite},
                                                              ThresholdCase{"Blue", kBlue, kWhite},
                                                              ThresholdCase{"Black", kBlack, kBlack},
                                                              ThresholdCase{"NearWhite", 0xFEFFFF, kWhite})),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::to_string(std::get<0>(info.param)) + "bit";
                         });

TEST(BinarizeImage, OnIndexedPicturesStoresTheClosestTableColours) {
    // A table without pure black or white: the dark pixel gets the darkest grey, the light one the lightest.
    WorkingImage image;
    ASSERT_TRUE(image.Create(2, 1, 4));
    std::vector<RgbQuad> table(16, RgbQuad{120, 120, 120, 0});
    table[0] = {30, 30, 30, 0};
    table[1] = {200, 200, 200, 0};
    image.SetColorTable(0, 16, table.data());
    image.Row(0)[0] = 0x20;  // pixel 0: grey 120, mean above 80; pixel 1: grey 30
    BinarizeImage(image);
    // The high four bits are pixel 0: its grey 120 counts as light, and the entry nearest white is
    // 200 at index 1. Pixel 1 holds grey 30, already the entry nearest black, so it keeps index 0.
    EXPECT_EQ(image.Row(0)[0], 0x10);
    EXPECT_EQ(image.GetPixel(0, 0), 0xC8C8C8U);
    EXPECT_EQ(image.GetPixel(1, 0), 0x1E1E1EU);
    EXPECT_EQ(image.Colors().entries[2], table[2]);  // the table stays as it was
}

class GreyTwice : public ::testing::TestWithParam<int> {};

// Black has mean 0 and white 255, so a second run at the same threshold must change no byte.
TEST_P(GreyTwice, GivesThePictureOfGreyOnce) {
    WorkingImage image;
    MakeWhitePicture(image, 40, 30, GetParam());
    std::vector<testing::ColoredPixel> pixels;
    pixels.reserve(300);
    for (int i = 0; i < 300; ++i) {
        // Both coordinates repeat after 120 steps, the least common multiple of 40 and 30, so the
        // 300 entries fall on 120 pixels: i = 0 and i = 120 both name (0, 0). The unsigned product
        // wraps modulo 2^32, and the mask keeps 24 bits.
        pixels.push_back({(i * 7) % 40, (i * 13) % 30, static_cast<ColorRef>(i * 2654435761U) & 0xFFFFFF});
    }
    testing::Paint(image, pixels);
    BinarizeImage(image);
    const std::vector<std::uint8_t> once = testing::PixelBytes(image);
    BinarizeImage(image);
    EXPECT_EQ(testing::PixelBytes(image), once);
}

INSTANTIATE_TEST_SUITE_P(Depths, GreyTwice, ::testing::Values(16, 24, 32), testing::DepthName);

class GreyAfterProcess : public ::testing::TestWithParam<int> {};

TEST_P(GreyAfterProcess, TurnsTheMarksWhiteAndKeepsTheArcBlack) {
    WorkingImage image;
    MakeWhitePicture(image, 40, 35, GetParam());
    testing::PaintBlack(image, testing::WorkedExamplePoints());
    // Measuring paints coloured marks over the black points. Even a mark with a single full
    // channel has mean 85, above 80, and so turns white below.
    MeasureArc(image);
    BinarizeImage(image);
    for (const Point p : {Point{15, 25}, Point{20, 28}, Point{20, 24}, Point{11, 20}, Point{30, 22}}) {
        EXPECT_EQ(ColorAt(image, p.x, p.y), kWhite) << p.x << ", " << p.y;
    }
    // Nothing dark is left: the picture is white all over.
    const ArcMeasurement m = MeasureArc(image);
    EXPECT_EQ(m.firstX, -1);
}

INSTANTIATE_TEST_SUITE_P(Depths, GreyAfterProcess, ::testing::Values(4, 8, 16, 24, 32), testing::DepthName);

class EveryColor : public ::testing::TestWithParam<std::tuple<int, int>> {};

// All 2^24 colours, one per pixel, each row starting at a different place of the vectorised rows' blocks:
// at the window's threshold (sums compared in bytes) and at one whose sums need more than a byte.
TEST_P(EveryColor, IsThresholdedByTheMeanOfItsChannels) {
    constexpr int kSide = 4096;
    const auto [depth, threshold] = GetParam();
    WorkingImage image;
    ASSERT_TRUE(image.Create(kSide, kSide, depth));
    const int bytes = depth / 8;
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < kSide; ++x) {
            // Row y holds the colours from y * 4096 to y * 4096 + 4095, rotated by y places: in
            // row 1, x = 0 gets 4097 and x = 4095 gets 4096. Each colour thus appears exactly
            // once.
            const auto color = static_cast<std::uint32_t>(y * kSide + (x + y) % kSide);
            std::uint8_t* p = row + bytes * x;
            p[0] = static_cast<std::uint8_t>(color);
            p[1] = static_cast<std::uint8_t>(color >> 8);
            p[2] = static_cast<std::uint8_t>(color >> 16);
            if (bytes == 4) {
                // The fourth byte varies to show that it does not enter the mean.
                p[3] = static_cast<std::uint8_t>(x);
            }
        }
    }
    BinarizeImage(image, threshold);
    int wrong = 0;
    for (int y = 0; y < kSide && wrong < 5; ++y) {
        const std::uint8_t* row = image.Row(y);
        for (int x = 0; x < kSide && wrong < 5; ++x) {
            const auto color = static_cast<std::uint32_t>(y * kSide + (x + y) % kSide);
            const unsigned mean = ((color & 0xFF) + ((color >> 8) & 0xFF) + ((color >> 16) & 0xFF)) / 3;
            // A truncated mean of at most t is a sum of at most 3t + 2: 242 for t = 80, which fits
            // in a byte, and 452 for t = 150, which does not.
            const std::uint8_t v = static_cast<int>(mean) <= threshold ? 0 : 255;
            const std::uint8_t* p = row + bytes * x;
            if (p[0] != v || p[1] != v || p[2] != v || (bytes == 4 && p[3] != 255)) {
                ADD_FAILURE() << "colour 0x" << std::hex << color << " at " << std::dec << x << ", " << y;
                ++wrong;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndThresholds, EveryColor,
                         ::testing::Combine(::testing::Values(24, 32),
                                            ::testing::Values(kGreyThreshold, 150)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "bit_threshold" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Another threshold on every depth: a pixel of mean 120 is dark at 120 and light at 119, as at 80 a pixel
// of mean 80 is dark and one of 81 light.
class OtherThreshold : public ::testing::TestWithParam<int> {};

TEST_P(OtherThreshold, DarkensUpToItsMean) {
    WorkingImage image;
    MakeWhitePicture(image, 4, 1, GetParam());
    const ColorRef grey = MakeColor(120, 120, 120);
    if (GetParam() <= 8) {
        const RgbQuad entry{120, 120, 120, 0};
        image.SetColorTable(5, 1, &entry);
    }
    testing::Paint(image, {{1, 0, grey}});
    const ColorRef painted = ColorAt(image, 1, 0);  // 16 bits hold 120 as 123
    // Taking the mean from the colour read back puts the threshold exactly on the pixel at every
    // depth: a 16-bit picture is tested at 123 and 122, not at 120 and 119.
    const int mean = (RedOf(painted) + GreenOf(painted) + BlueOf(painted)) / 3;
    WorkingImage lower;
    // Binarizing overwrites the picture, so the lower threshold needs its own copy, taken before
    // the first run.
    testing::CopyPicture(image, lower);
    BinarizeImage(image, mean);
    BinarizeImage(lower, mean - 1);
    EXPECT_EQ(ColorAt(image, 1, 0), kBlack);
    EXPECT_EQ(ColorAt(lower, 1, 0), kWhite);
    EXPECT_EQ(ColorAt(image, 0, 0), kWhite);
    BinarizeImage(image, 255);
    EXPECT_EQ(ColorAt(image, 0, 0), kBlack);  // 255: even white is dark
}

INSTANTIATE_TEST_SUITE_P(Depths, OtherThreshold, ::testing::Values(4, 8, 16, 24, 32), testing::DepthName);

TEST(BinarizeImage, MakesEveryThirtyTwoBitPixelOpaque) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(5, 2, 32, true));  // all bytes 0: black and transparent
    BinarizeImage(image);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The colour is black before and after, so only this fourth byte shows that the pixel
            // was written: it goes from 0 to 255.
            EXPECT_EQ(image.Row(y)[4 * x + 3], 255);
            EXPECT_EQ(image.GetPixel(x, y), kBlack);
        }
    }
}

TEST(BinarizeImage, EmptyImageVisitsNothing) {
    WorkingImage image;
    BinarizeImage(image);
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.OpenSurfaceRequests(), 0);
}

}  // namespace
}  // namespace bowmeter
