// Lines on the drawing surface: which pixels they cover, where they stop, dashes and clipping.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/drawing_surface.h"
#include "core/working_image.h"
#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

using testing::ColorAt;
using testing::MakeWhitePicture;

// Draws one line and returns the picture's rows as text, '.' for white, 'o' for the pen colour (black),
// '#' for anything else.
std::vector<std::string> DrawLine(int width, int height, Point from, Point to) {
    WorkingImage image;
    MakeWhitePicture(image, width, height, 24);
    {
        const SurfaceLease surface(image);
        surface->MoveTo(from.x, from.y);
        surface->LineTo(to.x, to.y);
        EXPECT_EQ(surface->CurrentPosition(), to);
    }
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const ColorRef c = ColorAt(image, x, y);
            row += c == kWhite ? '.' : c == kBlack ? 'o' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

struct LineCase {
    const char* name;
    Point from;
    Point to;
    std::vector<std::string> rows;  // on a 7 x 4 picture
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, CoverTheStartAndStopShortOfTheEnd) {
    const LineCase& c = GetParam();
    EXPECT_EQ(DrawLine(7, 4, c.from, c.to), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Lines,
    ::testing::Values(
        LineCase{"SamePoint", {3, 3}, {3, 3}, {".......", ".......", ".......", "......."}},
        LineCase{"Across", {0, 0}, {5, 0}, {"ooooo..", ".......", ".......", "......."}},
        LineCase{"Back", {5, 1}, {0, 1}, {".......", ".ooooo.", ".......", "......."}},
        LineCase{"Down", {2, 0}, {2, 3}, {"..o....", "..o....", "..o....", "......."}},
        LineCase{"Up", {2, 3}, {2, 0}, {".......", "..o....", "..o....", "..o...."}},
        LineCase{"Diagonal", {0, 0}, {3, 3}, {"o......", ".o.....", "..o....", "......."}},
        LineCase{"Shallow", {0, 0}, {6, 2}, {"oo.....", "..ooo..", ".....o.", "......."}},
        LineCase{"ClippedLeft", {-3, 2}, {3, 2}, {".......", ".......", "ooo....", "......."}},
        LineCase{"ClippedBothEnds", {-5, 1}, {20, 1}, {".......", "ooooooo", ".......", "......."}},
        LineCase{"Outside", {-5, -1}, {20, -1}, {".......", ".......", ".......", "......."}},
        LineCase{
            "FarOutside", {-2000000000, 9}, {2000000000, 9}, {".......", ".......", ".......", "......."}},
        LineCase{"AcrossACorner", {-1, 3}, {4, -2}, {"..o....", ".o.....", "o......", "......."}}),
    [](const auto& info) { return std::string(info.param.name); });

// A dashed line of the given pen on a picture of the given depth and ground, read back along its pixels.
std::string DashedRow(int depth, ColorRef ground, int from, int to, int width) {
    WorkingImage image;
    MakeWhitePicture(image, width, 1, depth);
    const SurfaceLease surface(image);
    for (int x = 0; x < width; ++x) {
        surface->SetPixel(x, 0, ground);
    }
    surface->SelectPen(Pen{PenStyle::Dash, kRed});
    surface->MoveTo(from, 0);
    surface->LineTo(to, 0);
    std::string row;
    for (int x = 0; x < width; ++x) {
        const ColorRef c = surface->GetPixel(x, 0);
        row += c == kRed ? 'r' : c == kWhite ? 'w' : c == ground ? '.' : '?';
    }
    return row;
}

class DashedOnBlack : public ::testing::TestWithParam<int> {};

TEST_P(DashedOnBlack, ShowsRedDashesOf18AndWhiteGapsOf6) {
    const std::string expected =
        std::string(18, 'r') + std::string(6, 'w') + std::string(18, 'r') + std::string(6, 'w') + "rr" + ".";
    EXPECT_EQ(DashedRow(GetParam(), kBlack, 0, 50, 51), expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, DashedOnBlack, ::testing::Values(4, 8, 16, 24, 32), testing::DepthName);

TEST(DashedLine, PatternRunsOnOutsideThePictureAndRestartsAtMoveTo) {
    // Started 10 pixels left of the picture: pixel x is the line's pixel x + 10.
    std::string expected;
    for (int x = 0; x < 40; ++x) {
        expected += (x + 10) % 24 < 18 ? 'r' : 'w';
    }
    EXPECT_EQ(DashedRow(24, kBlack, -10, 40, 40), expected);

    WorkingImage image;
    MakeWhitePicture(image, 40, 1, 24);
    const SurfaceLease surface(image);
    surface->SelectPen(Pen{PenStyle::Dash, kRed});
    surface->MoveTo(0, 0);
    surface->LineTo(20, 0);  // 18 red, 2 gap pixels
    surface->LineTo(30, 0);  // the gap goes on for 4 more, then red again
    EXPECT_EQ(ColorAt(image, 21, 0), kWhite);
    EXPECT_EQ(ColorAt(image, 23, 0), kWhite);
    EXPECT_EQ(ColorAt(image, 24, 0), kRed);
    surface->MoveTo(30, 0);
    surface->LineTo(39, 0);  // a new start: red from its first pixel
    EXPECT_EQ(ColorAt(image, 30, 0), kRed);
}

TEST(SolidLine, IsMatchedToTheColourTable) {
    WorkingImage image;
    MakeWhitePicture(image, 8, 1, 1);  // black and white only
    const SurfaceLease surface(image);
    surface->SelectPen(Pen{PenStyle::Solid, kBlue});
    surface->MoveTo(0, 0);
    surface->LineTo(4, 0);
    EXPECT_EQ(surface->GetPixel(3, 0), kBlack);  // blue is nearer black than white
    EXPECT_EQ(surface->GetPixel(4, 0), kWhite);
}

}  // namespace
}  // namespace bowmeter
