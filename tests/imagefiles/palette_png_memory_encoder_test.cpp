#include "thumbnails/palette_png_memory_encoder.h"

#include <vector>

#include <gtest/gtest.h>

#include "core/working_image.h"
#include "imagefiles/image_files.h"

namespace bowmeter {
namespace {

// A picture of `colors` distinct colours in runs along the rows, as a thumbnail of Grey's output has.
RgbPicture PictureOfColors(int width, int height, int colors) {
    RgbPicture picture{width, height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Colours come in runs of three pixels and shift by 7 per row: x = 5, y = 2 gives 1 +
            // 14 = 15. At the sizes used here the sum passes through every value beyond 256, so
            // all the colours asked for do occur.
            const int c = (x / 3 + y * 7) % colors;
            std::uint8_t* p = picture.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            // Red repeats after 256 colours: 0 and 256 both give red 0, but green is 10 for one
            // and 60 for the other.
            p[0] = static_cast<std::uint8_t>(c % 256);
            p[1] = static_cast<std::uint8_t>(10 + 50 * (c / 256));  // distinct for up to 512 colours
            p[2] = static_cast<std::uint8_t>(7 * (c % 3));
        }
    }
    return picture;
}

// Runs of random lengths (1 to 60 pixels, across rows) of colours drawn from `colors`: the long runs that
// the encoder passes many pixels at a time, cut at every place, and with many colours a stream larger than
// the encoder's first guess.
RgbPicture PictureOfRuns(int width, int height, int colors) {
    RgbPicture picture{width, height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1664525U + 1013904223U) >> 8; };
    std::size_t run = 0;
    std::uint32_t color = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
        if (run == 0) {
            run = 1 + next() % 60;
            color = next() % static_cast<std::uint32_t>(colors);
        }
        --run;
        picture.rgb[i] = static_cast<std::uint8_t>(color);
        picture.rgb[i + 1] = static_cast<std::uint8_t>(color * 7);
        picture.rgb[i + 2] = 9;
    }
    return picture;
}

void ExpectReadsBackAs(const RgbPicture& picture) {
    const std::vector<std::uint8_t> png = EncodePalettePngInMemory(picture);
    ASSERT_FALSE(png.empty());
    WorkingImage image;
    const FileResult loaded = LoadImageFromMemory(image, png, "thumbnail.png");
    ASSERT_TRUE(loaded.Ok()) << loaded.Message();
    ASSERT_EQ(image.Width(), picture.width);
    ASSERT_EQ(image.Height(), picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p =
                picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
            ASSERT_EQ(image.GetPixel(x, y), MakeColor(p[0], p[1], p[2])) << x << ", " << y;
        }
    }
}

TEST(EncodePalettePngInMemory, RunsOfEveryLengthReadBack) {
    ExpectReadsBackAs(PictureOfRuns(256, 192, 2));
    ExpectReadsBackAs(PictureOfRuns(17, 40, 5));
    ExpectReadsBackAs(PictureOfRuns(1, 300, 3));
}

TEST(EncodePalettePngInMemory, ManyColoursOneAPixelReadBack) {
    RgbPicture picture = PictureOfRuns(256, 256, 256);
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
        picture.rgb[i] =
            static_cast<std::uint8_t>((i / 3) * 2654435761U >> 24);  // a new colour nearly every pixel
        picture.rgb[i + 1] = 0;
    }
    ExpectReadsBackAs(picture);
}

class PalettePng : public ::testing::TestWithParam<int> {};

// What the program's own decoder reads back is the picture, pixel for pixel.
TEST_P(PalettePng, ReadsBackAsThePicture) {
    const RgbPicture picture = PictureOfColors(256, 171, GetParam());
    const std::vector<std::uint8_t> png = EncodePalettePngInMemory(picture);
    ASSERT_FALSE(png.empty());
    WorkingImage image;
    const FileResult loaded = LoadImageFromMemory(image, png, "thumbnail.png");
    ASSERT_TRUE(loaded.Ok()) << loaded.Message();
    ASSERT_EQ(image.Width(), 256);
    ASSERT_EQ(image.Height(), 171);
    for (int y = 0; y < 171; ++y) {
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t* p = picture.rgb.data() + (static_cast<std::size_t>(y) * 256 + x) * 3;
            ASSERT_EQ(image.GetPixel(x, y), MakeColor(p[0], p[1], p[2])) << x << ", " << y;
        }
    }
}

// 256 is the most that a one-byte index can tell apart.
INSTANTIATE_TEST_SUITE_P(Colors, PalettePng, ::testing::Values(1, 2, 255, 256),
                         [](const auto& info) { return std::to_string(info.param) + "colors"; });

TEST(EncodePalettePngInMemory, GivesNothingForMoreThan256ColoursOrNoPicture) {
    EXPECT_TRUE(EncodePalettePngInMemory(PictureOfColors(256, 192, 257)).empty());
    EXPECT_TRUE(EncodePalettePngInMemory(RgbPicture{}).empty());
}

}  // namespace
}  // namespace bowmeter
