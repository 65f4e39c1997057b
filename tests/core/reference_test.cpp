// Process and Grey against the plain pixel-by-pixel versions, on many generated pictures: every depth,
// widths around the fast scan's block sizes, tall pictures, noise, specks, arcs and chains that end early.

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "tests/core/naive_reference.h"
#include "tests/core/test_pictures.h"
#include "tests/support/picture_compare.h"

namespace bowmeter {
namespace {

using testing::CopyPicture;
using testing::MakeWhitePicture;
using testing::SamePixels;

enum class Content {
    Blank,       // all white
    Specks,      // a few dark pixels scattered
    LightNoise,  // one pixel in fifty near-white or coloured, as a scan looks before Grey
    DenseNoise,  // every third pixel some colour: the chain wanders through the noise
    Arc,         // an anti-aliased dark arc from left to right, light noise and specks
    ShortArc,    // an arc that ends halfway, specks farther to the right
    Steep,       // a chain that runs down and up steeply, many rows per column
    LeftColumn,  // several dark pixels in one of the first columns (often the first), specks to the right
};

struct Case {
    int width;
    int height;
    int depth;
    Content content;
    std::uint32_t seed;
};

std::string ContentName(Content c) {
    switch (c) {
        case Content::Blank:
            return "Blank";
        case Content::Specks:
            return "Specks";
        case Content::LightNoise:
            return "LightNoise";
        case Content::DenseNoise:
            return "DenseNoise";
        case Content::Arc:
            return "Arc";
        case Content::ShortArc:
            return "ShortArc";
        case Content::Steep:
            return "Steep";
        case Content::LeftColumn:
            return "LeftColumn";
    }
    return "?";
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return ContentName(c.content) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
           std::to_string(c.depth) + "bit_seed" + std::to_string(c.seed);
}

class Painter {
  public:
    Painter(WorkingImage& image, std::uint32_t seed)
        : image_(image), random_(seed), surface_(image.GetDC()) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter() { image_.ReleaseDC(); }

    int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(std::max(n, 1))); }
    void Put(int x, int y, ColorRef c) { surface_.SetPixel(x, y, c); }

    // Mostly the colours that matter to the white test: near-white, white-but-for-one-channel, marks.
    ColorRef SomeColor() {
        static const ColorRef kColors[] = {0xFEFFFF, 0xFFFEFF, 0xFFFFFE, 0xF0F0F0, kBlack,
                                           kYellow,  kBlue,    kRed,     0x505050, 0x7F7F7F};
        if (Below(4) == 0) {
            return static_cast<ColorRef>(random_() & 0xFFFFFF);
        }
        return kColors[Below(static_cast<int>(std::size(kColors)))];
    }

    void Scatter(std::int64_t count, bool dark) {
        for (std::int64_t i = 0; i < count; ++i) {
            Put(Below(image_.Width()), Below(image_.Height()), dark ? Dark() : SomeColor());
        }
    }

    ColorRef Dark() {
        const auto v = static_cast<std::uint32_t>(Below(90));
        return MakeColor(v, v, v);
    }

    // A circular arc over columns [x0, x1), its greys fading out at the edges of the stroke.
    void Arc(int x0, int x1, double thickness) {
        const int width = image_.Width();
        const int height = image_.Height();
        const double sagitta = std::max(1.0, 0.3 * height);
        const double chord = std::max(1, x1 - x0);
        const double radius = (chord * chord / 4 + sagitta * sagitta) / (2 * sagitta);
        const double cx = (x0 + x1) / 2.0;
        const double cy = 0.8 * height - sagitta + radius;
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
            const double dx = x - cx;
            const double arcY = cy - std::sqrt(std::max(0.0, radius * radius - dx * dx));
            const int reach = static_cast<int>(thickness) + 3 + static_cast<int>(std::abs(dx) * 4 / radius);
            for (int y = static_cast<int>(arcY) - reach; y <= static_cast<int>(arcY) + reach; ++y) {
                const double distance = std::abs(std::hypot(x - cx, y - cy) - radius);
                const double coverage = std::clamp(thickness / 2 + 0.5 - distance, 0.0, 1.0);
                if (coverage > 0) {
                    const auto v = static_cast<std::uint32_t>(255 - coverage * 230);
                    Put(x, y, MakeColor(v, v, v));
                }
            }
        }
    }

    // A zigzag that goes down several rows per column and comes back up by up to 9 per column.
    void Steep() {
        int y = Below(image_.Height());
        for (int x = 0; x < image_.Width(); ++x) {
            const int run = Below(30);
            const int down = Below(2) == 0;
            for (int i = 0; i < run; ++i) {
                Put(x, y, kBlack);
                y = std::clamp(y + (down ? 1 : -1), 0, image_.Height() - 1);
            }
            y = std::clamp(y - Below(10), 0, image_.Height() - 1);
            if (Below(15) == 0) {
                x += 10 + Below(5);  // a gap the chain cannot cross
            }
        }
    }

    // In a 32-bit picture, top bytes of any value, which the white test must ignore.
    void RandomTopBytes() {
        if (image_.Depth() != 32) {
            return;
        }
        for (int y = 0; y < image_.Height(); ++y) {
            std::uint8_t* row = image_.Row(y);
            for (int x = 0; x < image_.Width(); ++x) {
                row[4 * static_cast<std::ptrdiff_t>(x) + 3] = static_cast<std::uint8_t>(random_());
            }
        }
    }

  private:
    WorkingImage& image_;
    std::mt19937_64 random_;
    DrawingSurface& surface_;
};

void Draw(WorkingImage& image, const Case& c) {
    MakeWhitePicture(image, c.width, c.height, c.depth);
    Painter painter(image, c.seed);
    painter.RandomTopBytes();
    const std::int64_t pixels = static_cast<std::int64_t>(c.width) * c.height;
    switch (c.content) {
        case Content::Blank:
            break;
        case Content::Specks:
            painter.Scatter(3 + pixels / 2000, true);
            break;
        case Content::LightNoise:
            painter.Scatter(pixels / 50, false);
            break;
        case Content::DenseNoise:
            painter.Scatter(pixels / 3, false);
            break;
        case Content::Arc:
            painter.Arc(c.width / 20, c.width - c.width / 20, std::max(2.0, c.width / 150.0));
            painter.Scatter(pixels / 200, false);
            painter.Scatter(5, true);
            break;
        case Content::ShortArc:
            painter.Arc(c.width / 10, c.width / 2, 3.0);
            for (int i = 0; i < 8; ++i) {
                painter.Put(c.width / 2 + 12 + painter.Below(c.width / 2), painter.Below(c.height), kBlack);
            }
            break;
        case Content::Steep:
            painter.Steep();
            break;
        case Content::LeftColumn: {
            // The first point is the topmost of these, wherever the scan starts reading.
            const int column = painter.Below(2) == 0 ? 0 : painter.Below(std::min(c.width, 4));
            for (int i = 0; i < 4; ++i) {
                painter.Put(column, painter.Below(c.height), painter.Dark());
            }
            painter.Scatter(3 + pixels / 2000, true);
            break;
        }
    }
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    std::uint32_t seed = 1;
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
        for (const Content content :
             {Content::Blank, Content::Specks, Content::LightNoise, Content::DenseNoise, Content::Arc,
              Content::ShortArc, Content::Steep, Content::LeftColumn}) {
            cases.push_back({97, 61, depth, content, seed++});
        }
        for (std::uint32_t i = 0; i < 6; ++i) {
            cases.push_back({1 + static_cast<int>(i) * 37, 3 + static_cast<int>(i) * 11, depth,
                             Content::LeftColumn, seed++});
        }
        // Around the widths at which the byte search changes its step (64 bytes) and the 256-column mark.
        for (const int width : {1, 2, 3, 5, 21, 22, 63, 64, 65, 255, 256, 257, 511, 513}) {
            cases.push_back({width, 40, depth, Content::Arc, seed++});
            cases.push_back({width, 33, depth, Content::LightNoise, seed++});
        }
        cases.push_back({300, 200, depth, Content::Arc, seed++});
        cases.push_back({600, 90, depth, Content::ShortArc, seed++});
        cases.push_back({260, 250, depth, Content::Steep, seed++});
        cases.push_back({1, 1, depth, Content::Specks, seed++});
        // Taller than 131,072 rows.
        cases.push_back({3, 140000, depth, Content::Steep, seed++});
        cases.push_back({2, 131073, depth, Content::Specks, seed++});
    }
    return cases;
}

class ReferenceTest : public ::testing::TestWithParam<Case> {};

void ExpectSameMeasurement(const ArcMeasurement& expected, const ArcMeasurement& actual) {
    EXPECT_EQ(actual.firstX, expected.firstX);
    EXPECT_EQ(actual.firstY, expected.firstY);
    EXPECT_EQ(actual.lastX, expected.lastX);
    EXPECT_EQ(actual.lastY, expected.lastY);
    EXPECT_EQ(actual.extremeX, expected.extremeX);
    EXPECT_EQ(actual.extremeY, expected.extremeY);
    // Bit for bit, NaN included.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.chordLength),
              std::bit_cast<std::uint32_t>(expected.chordLength))
        << actual.chordLength << " against " << expected.chordLength;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.bendValue),
              std::bit_cast<std::uint32_t>(expected.bendValue))
        << actual.bendValue << " against " << expected.bendValue;
}

TEST_P(ReferenceTest, ProcessMatchesThePlainScan) {
    WorkingImage picture;
    Draw(picture, GetParam());
    WorkingImage fast;
    WorkingImage plain;
    CopyPicture(picture, fast);
    CopyPicture(picture, plain);

    const ArcMeasurement expected = testing::NaiveMeasureArc(plain);
    const ArcMeasurement actual = MeasureArc(fast);
    ExpectSameMeasurement(expected, actual);
    EXPECT_TRUE(SamePixels(plain, fast));

    // Again on the processed picture, whose marks now count as dark pixels.
    ExpectSameMeasurement(testing::NaiveMeasureArc(plain), MeasureArc(fast));
    EXPECT_TRUE(SamePixels(plain, fast));
}

TEST_P(ReferenceTest, GreyMatchesThePlainLoopAndProcessAfterIt) {
    WorkingImage fast;
    Draw(fast, GetParam());
    WorkingImage plain;
    CopyPicture(fast, plain);

    testing::NaiveBinarizeImage(plain);
    BinarizeImage(fast);
    ASSERT_TRUE(SamePixels(plain, fast));
    EXPECT_EQ(testing::PixelBytes(plain), testing::PixelBytes(fast));  // top bytes and padding too

    ExpectSameMeasurement(testing::NaiveMeasureArc(plain), MeasureArc(fast));
    EXPECT_TRUE(SamePixels(plain, fast));
}

INSTANTIATE_TEST_SUITE_P(GeneratedPictures, ReferenceTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace bowmeter
