#include "core/otsu_threshold.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

// Histograms given as (level, count) pairs, and the threshold they must give.
struct OtsuCase {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> levels;
    int threshold;
};

class OtsuOnHistograms : public ::testing::TestWithParam<OtsuCase> {};

TEST_P(OtsuOnHistograms, SplitsWhereTheClassesDifferMost) {
    MeanHistogram histogram{};
    for (const auto& [level, count] : GetParam().levels) {
        histogram[static_cast<std::size_t>(level)] = count;
    }
    EXPECT_EQ(OtsuThreshold(histogram), GetParam().threshold);
}

INSTANTIATE_TEST_SUITE_P(
    Histograms, OtsuOnHistograms,
    ::testing::Values(
        // Two levels: every threshold from 102 to 254 separates them alike; the middle one is taken.
        OtsuCase{"PencilOnWhite", {{102, 50}, {255, 5000}}, 178},
        OtsuCase{"BlackOnWhite", {{0, 10}, {255, 1000}}, 127},
        // A light grey background around 200 and a dark arc around 40, each spread over a few levels.
        OtsuCase{
            "DarkArcOnGreyBench", {{38, 10}, {40, 30}, {42, 10}, {198, 900}, {200, 2000}, {202, 900}}, 119},
        // Three levels: the few middle pixels lie nearer the dark class's mean and go with it.
        OtsuCase{"ThreeLevels", {{10, 1000}, {128, 10}, {250, 1000}}, 188},
        // Nothing to split: one below the only level, so that nothing becomes dark.
        OtsuCase{"OneLevel", {{200, 1000}}, 199}, OtsuCase{"AllWhite", {{255, 1000}}, 254},
        OtsuCase{"AllBlack", {{0, 1000}}, 0}, OtsuCase{"NoPixels", {}, 0},
        // Counts of pictures far beyond 4 gigapixels do not overflow the sums.
        OtsuCase{"HugeCounts", {{50, std::uint64_t{1} << 40}, {150, std::uint64_t{1} << 41}}, 99}),
    [](const auto& info) { return std::string(info.param.name); });

// The histogram counts each pixel by the mean of its colour as the drawing surface reads it.
class MeanHistogramOfPictures : public ::testing::TestWithParam<int> {};

TEST_P(MeanHistogramOfPictures, CountsEveryPixelByItsMean) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 7, 3, GetParam());  // 21 pixels, an odd width for the 4-pixel steps
    testing::Paint(image, {{0, 0, kBlack}, {6, 2, kBlack}, {3, 1, kRed}});
    const MeanHistogram histogram = MeanHistogramOf(image);
    const ColorRef red = testing::ColorAt(image, 3, 1);  // red as the depth holds it
    const auto redMean = static_cast<std::size_t>((RedOf(red) + GreenOf(red) + BlueOf(red)) / 3);
    std::uint64_t total = 0;
    for (const std::uint64_t count : histogram) {
        total += count;
    }
    EXPECT_EQ(total, 21U);
    EXPECT_EQ(histogram[0], 2U);
    EXPECT_EQ(histogram[redMean], 1U);
    EXPECT_EQ(histogram[255], 18U);
}

INSTANTIATE_TEST_SUITE_P(Depths, MeanHistogramOfPictures, ::testing::Values(4, 8, 16, 24, 32),
                         testing::DepthName);

TEST(OtsuThreshold, OfAnEmptyImageIsZero) {
    const WorkingImage image;
    EXPECT_EQ(OtsuThreshold(image), 0);
}

}  // namespace
}  // namespace bowmeter
