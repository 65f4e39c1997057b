#include "core/white_count.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace bowmeter {
namespace {

// Rows where most bytes are 255, so that white pixels, pixels white but for one byte and (in 32-bit rows)
// pixels whose fourth byte is anything all come often, at every width around the 16-pixel step, from
// every start within a 16-byte block.
TEST(CountWhitePixels, CountsAsThePlainLoopDoes) {
    std::mt19937 random(7);
    for (const int bytes : {3, 4}) {
        for (std::size_t width = 0; width <= 67; ++width) {
            for (std::size_t start = 0; start < 16; start += 5) {
                std::vector<std::uint8_t> row(start + width * static_cast<std::size_t>(bytes));
                for (std::uint8_t& byte : row) {
                    byte = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0xFF;
                }
                const std::uint8_t* pixels = row.data() + start;
                EXPECT_EQ(CountWhitePixels(pixels, width, bytes), CountWhitePixelsPlain(pixels, width, bytes))
                    << bytes << " bytes a pixel, width " << width;
            }
        }
    }
    const std::vector<std::uint8_t> white(64 * 4, 0xFF);
    EXPECT_EQ(CountWhitePixels(white.data(), 64, 4), 64U);
    EXPECT_EQ(CountWhitePixels(white.data(), 85, 3), 85U);
}

}  // namespace
}  // namespace bowmeter
