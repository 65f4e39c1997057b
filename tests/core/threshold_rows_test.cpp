#include "core/threshold_rows.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bowmeter {
namespace {

struct RowCase {
    const char* name;
    int bytesPerPixel;
    std::vector<ThresholdRowFunction> (*versions)();
    ThresholdRowFunction plain;
};

class ThresholdRowVersions : public ::testing::TestWithParam<RowCase> {};

// Every vectorised version against the plain one, on rows of every width up to a few blocks, whose
// colours sit around the threshold and include saturating sums, for the window's threshold, the last one
// whose sums fit in a byte, the first that does not, and the ends of the range.
TEST_P(ThresholdRowVersions, MatchThePlainRule) {
    const RowCase& c = GetParam();
    std::mt19937 random(7);
    const std::vector<ThresholdRowFunction> versions = c.versions();
    for (const int threshold : {0, kGreyThreshold, 84, 85, 128, 200, 254, 255}) {
        const int maxDarkSum = MaxDarkSumFor(threshold);
        for (std::size_t v = 0; v < versions.size(); ++v) {
            for (int width = 0; width <= 100; ++width) {
                std::vector<std::uint8_t> row(static_cast<std::size_t>(width * c.bytesPerPixel + 5));
                for (auto& byte : row) {
                    const unsigned kind = random() % 4;
                    byte = static_cast<std::uint8_t>(kind == 0   ? std::max(0, threshold - 2) + random() % 6
                                                     : kind == 1 ? 255
                                                                 : random());
                }
                std::vector<std::uint8_t> expected = row;
                c.plain(expected.data(), width, maxDarkSum);
                versions[v](row.data(), width, maxDarkSum);
                ASSERT_EQ(row, expected)
                    << "threshold " << threshold << ", version " << v << ", width " << width;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, ThresholdRowVersions,
    ::testing::Values(RowCase{"TrueColor24", 3, ThresholdRow24Versions, ThresholdRow24Plain},
                      RowCase{"TrueColor32", 4, ThresholdRow32Versions, ThresholdRow32Plain}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bowmeter
