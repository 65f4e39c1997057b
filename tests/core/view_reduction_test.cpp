// The scaled-down view of a picture: box means, marks that survive any reduction, and parts that match
// the whole view.

#include "core/view_reduction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFU;
constexpr std::uint32_t kOpaqueYellow = 0xFFFFFF00U;
constexpr std::uint32_t kOpaqueRed = 0xFFFF0000U;
constexpr std::uint32_t kOpaqueBlue = 0xFF0000FFU;

std::vector<std::uint32_t> View(const WorkingImage& image, int width, int height, ViewPart part) {
    std::vector<std::uint32_t> out(
        static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height), 0);
    ReduceForView(image, width, height, part, out.data(), static_cast<std::ptrdiff_t>(part.width) * 4);
    return out;
}

class ViewReduction : public ::testing::TestWithParam<int> {};

// One-pixel marks on a 100 x 60 picture shown at a tenth: every box they cross shows them, red over yellow
// where the two meet, and boxes they do not cross stay white.
TEST_P(ViewReduction, OnePixelMarksShowInEveryBoxTheyCross) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 100, 60, GetParam());
    std::vector<testing::ColoredPixel> marks;
    for (int x = 0; x < 100; ++x) {
        marks.push_back({x, 31, kYellow});
    }
    for (int y = 10; y < 50; ++y) {
        marks.push_back({57, y, kRed});
    }
    marks.push_back({3, 3, kBlue});
    testing::Paint(image, marks);

    const std::vector<std::uint32_t> view = View(image, 10, 6, {0, 0, 10, 6});
    const auto at = [&](int x, int y) {
        return view[static_cast<std::size_t>(y) * 10 + static_cast<std::size_t>(x)];
    };
    int yellow = 0;
    int red = 0;
    for (const std::uint32_t pixel : view) {
        yellow += pixel == kOpaqueYellow ? 1 : 0;
        red += pixel == kOpaqueRed ? 1 : 0;
    }
    EXPECT_EQ(yellow, 9);  // row 3 but for column 5, where the red line crosses
    EXPECT_EQ(red, 4);     // column 5, rows 1 to 4
    EXPECT_EQ(at(5, 3), kOpaqueRed);
    EXPECT_EQ(at(0, 0), kOpaqueBlue);
    EXPECT_EQ(at(9, 5), kOpaqueWhite);
}

// Boxes without marks take the mean colour, rounded: half black, half white gives 128.
TEST_P(ViewReduction, UnmarkedBoxesTakeTheMean) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 4, 2, GetParam());
    testing::Paint(image, {{0, 0, kBlack}, {1, 0, kBlack}, {0, 1, kBlack}, {1, 1, kBlack}});
    EXPECT_EQ(View(image, 2, 1, {0, 0, 2, 1}), (std::vector<std::uint32_t>{0xFF000000U, kOpaqueWhite}));
    EXPECT_EQ(View(image, 1, 1, {0, 0, 1, 1}), std::vector<std::uint32_t>{0xFF808080U});
}

// A part of the view is the same pixels as that part of the whole view, at a factor that is no whole
// number, so a window can reduce only what it shows.
TEST_P(ViewReduction, APartMatchesTheWholeView) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 37, 23, GetParam());
    std::vector<testing::ColoredPixel> pixels;
    for (int y = 0; y < 23; ++y) {
        for (int x = (y * 7) % 5; x < 37; x += 5) {
            pixels.push_back({x, y, (x + y) % 3 == 0 ? kBlack : kRed});
        }
    }
    testing::Paint(image, pixels);
    const std::vector<std::uint32_t> whole = View(image, 11, 7, {0, 0, 11, 7});
    const ViewPart part{3, 2, 5, 4};
    const std::vector<std::uint32_t> piece = View(image, 11, 7, part);
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            EXPECT_EQ(piece[static_cast<std::size_t>(y * part.width + x)],
                      whole[static_cast<std::size_t>((part.top + y) * 11 + part.left + x)])
                << "view pixel (" << part.left + x << ", " << part.top + y << ")";
        }
    }
}

// A view no smaller than the picture is the picture itself.
TEST_P(ViewReduction, AViewAsLargeAsThePictureCopiesIt) {
    WorkingImage image;
    testing::MakeWhitePicture(image, 3, 2, GetParam());
    testing::Paint(image, {{1, 0, kBlack}, {2, 1, kYellow}});
    EXPECT_EQ(View(image, 50, 50, {0, 0, 3, 2}),
              (std::vector<std::uint32_t>{kOpaqueWhite, 0xFF000000U, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite,
                                          kOpaqueYellow}));
}

INSTANTIATE_TEST_SUITE_P(Depths, ViewReduction, ::testing::Values(4, 8, 16, 24, 32), testing::DepthName);

TEST(ViewReduction, EmptyImageWritesNothing) {
    const WorkingImage image;
    std::uint32_t untouched = 7;
    ReduceForView(image, 1, 1, {0, 0, 1, 1}, &untouched, 4);
    EXPECT_EQ(untouched, 7U);
}

}  // namespace
}  // namespace bowmeter
