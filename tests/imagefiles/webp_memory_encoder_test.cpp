#include "thumbnails/webp_memory_encoder.h"

#include <webp/decode.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace bowmeter {
namespace {

// A thumbnail-like picture: white, a dark band, and a red line two pixels high.
RgbPicture TestPicture(int width, int height) {
    RgbPicture picture{width, height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 255)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            if (y >= height / 4 && y < height / 2) {
                p[0] = p[1] = p[2] = 40;
            } else if (y == 3 * height / 4 || y == 3 * height / 4 + 1) {
                p[1] = p[2] = 0;
            }
        }
    }
    return picture;
}

// What a decoder makes of the file: the same size, and colours close to the picture's (the encoding loses
// a little).
TEST(EncodeWebpInMemory, DecodesToThePictureItWasMadeOf) {
    const RgbPicture picture = TestPicture(256, 192);
    const std::vector<std::uint8_t> webp = EncodeWebpInMemory(picture);
    ASSERT_GT(webp.size(), 12U);
    EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
    EXPECT_LT(webp.size(), 20000U);
    int width = 0;
    int height = 0;
    std::uint8_t* decoded = WebPDecodeRGB(webp.data(), webp.size(), &width, &height);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 192);
    long long difference = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        difference += std::abs(static_cast<int>(decoded[i]) - picture.rgb[i]);
    }
    const auto at = [&](int x, int y, int channel) {
        return static_cast<int>(decoded[(static_cast<std::size_t>(y) * width + x) * 3 + channel]);
    };
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(picture.rgb.size()), 4.0);
    EXPECT_NEAR(at(100, 70, 0), 40, 12);  // in the dark band
    EXPECT_GT(at(100, 144, 0), 200);      // the red line stays red
    EXPECT_LT(at(100, 144, 1), 80);
    WebPFree(decoded);
}

TEST(EncodeWebpInMemory, GivesNothingForAnEmptyPicture) {
    EXPECT_TRUE(EncodeWebpInMemory(RgbPicture{}).empty());
    EXPECT_TRUE(EncodeWebpInMemory(RgbPicture{0, 5, {}}).empty());
}

}  // namespace
}  // namespace bowmeter
