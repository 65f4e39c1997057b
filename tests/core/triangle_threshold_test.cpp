#include "core/triangle_threshold.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bowmeter {
namespace {

// A ground peak (a bell of `spread` levels at `ground`, `pixels` in all) and a dark object of `dark`
// pixels at `ink`, as a thin strip on a light ground gives.
struct TriangleCase {
    const char* name;
    int ground;
    double spread;
    std::uint64_t pixels;
    int ink;
    std::uint64_t dark;
    int lowest;  // the threshold must lie in [lowest, highest]
    int highest;
};

MeanHistogram HistogramOf(const TriangleCase& c) {
    MeanHistogram h{};
    for (int level = 0; level < 256; ++level) {
        const double z = (level - c.ground) / c.spread;
        h[static_cast<std::size_t>(level)] = static_cast<std::uint64_t>(
            std::llround(static_cast<double>(c.pixels) * 0.4 / c.spread * std::exp(-z * z / 2)));
    }
    h[static_cast<std::size_t>(c.ink)] += c.dark;
    return h;
}

class TriangleOnHistograms : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(TriangleOnHistograms, CutsAtThePeaksFoot) {
    const TriangleCase& c = GetParam();
    const int t = TriangleThreshold(HistogramOf(c));
    EXPECT_GE(t, c.lowest);
    EXPECT_LE(t, c.highest);
}

INSTANTIATE_TEST_SUITE_P(
    Histograms, TriangleOnHistograms,
    ::testing::Values(
        // A strip of 0.05 % of the pixels: Otsu's method would split the ground's bell instead.
        TriangleCase{"ThinStripOnWhite", 245, 3, 1000000, 40, 500, 200, 208},
        // A wide bell: the foot lies well below the peak, yet above the strip.
        TriangleCase{"NoisyGround", 200, 12, 1000000, 40, 20000, 120, 170},
        // A bell so narrow that its foot lies within a level or two of it: the clamp keeps the
        // threshold at 85 % of the ground, so that noise never counts as dark.
        TriangleCase{"QuietGround", 240, 0.6, 1000000, 30, 3000, 203, 204}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TriangleThreshold, NothingToSplitGivesNothingDark) {
    MeanHistogram one{};
    one[200] = 1000;
    EXPECT_EQ(TriangleThreshold(one), 199);
    EXPECT_EQ(TriangleThreshold(MeanHistogram{}), 0);
    // The darkest level is the peak: the dark side holds nothing.
    MeanHistogram peakDarkest{};
    peakDarkest[20] = 1000;
    peakDarkest[230] = 10;
    EXPECT_EQ(TriangleThreshold(peakDarkest), 19);
}

}  // namespace
}  // namespace bowmeter
