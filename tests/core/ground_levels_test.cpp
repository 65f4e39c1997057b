#include "core/ground_levels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/dark_components.h"
#include "tests/core/drawn_strip.h"

namespace bowmeter {
namespace {

using testing::DrawnGround;
using testing::DrawnStrip;

// A ground lit from one side (255 at the left down to 128 at the right) with a thick strip across:
// evened out, the ground is flat to within 1 % everywhere the strip is not.
TEST(GroundLevels, FlattenAGradientToWithinOnePercent) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(960, 640, 24));
    const DrawnStrip strip{480, 1500, 1200, 250, 290, 0, 24, 30};
    testing::DrawStrip(image, strip, DrawnGround{255, -127.0 / 959});
    const ReducedPicture reduced = ReducePicture(image);
    const ReducedPicture flat = FlattenReduced(reduced, GroundModel::Estimate(reduced));
    int lowest = 255;
    for (int y = 0; y < flat.height; ++y) {
        for (int x = 0; x < flat.width; ++x) {
            const double r = std::hypot(x - 480.0, y - 1500.0);
            if (std::abs(r - 1200) > 20) {
                lowest = std::min(lowest, static_cast<int>(flat.At(x, y)));
            }
        }
    }
    EXPECT_GE(lowest, 252);
    // The strip stays as dark as it was against its ground.
    EXPECT_LT(flat.At(480, 300), 60);
}

// Components are 8-connected: a diagonal step joins, a gap of one pixel does not; those on the edge say so.
TEST(DarkComponents, JoinDiagonalNeighboursAndMarkTheBorder) {
    ReducedPicture picture;
    picture.width = 8;
    picture.height = 4;
    picture.levels = {
        9, 9, 0, 9, 9, 9, 9, 0,  //
        9, 0, 9, 9, 0, 9, 9, 0,  //
        9, 9, 9, 9, 0, 0, 9, 9,  //
        9, 9, 9, 9, 9, 9, 9, 9,
    };
    const DarkComponents found = FindDarkComponents(picture, 5);
    ASSERT_EQ(found.components.size(), 3U);
    EXPECT_EQ(found.darkPixels, 7);
    const DarkComponent& diagonal = found.components[0];
    EXPECT_EQ(diagonal.pixels, 2);
    EXPECT_EQ(diagonal.Span(), 2);
    EXPECT_TRUE(diagonal.touchesBorder);  // (2, 0) lies on the top row
    const DarkComponent& edge = found.components[1];
    EXPECT_EQ(edge.pixels, 2);
    EXPECT_TRUE(edge.touchesBorder);
    const DarkComponent& inner = found.components[2];
    EXPECT_EQ(inner.pixels, 3);
    EXPECT_EQ(inner.Span(), 2);
    EXPECT_FALSE(inner.touchesBorder);
}

}  // namespace
}  // namespace bowmeter

namespace bowmeter {
namespace {

// A whole row's levels are the pointwise ones, on a ground that varies both ways and a grid whose last
// blocks are partial.
TEST(GroundLevels, RowLevelsAreThePointwiseLevels) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(2100, 1030, 24));
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const double level = 120 + 100 * std::sin(x / 300.0) * std::cos(y / 200.0);
            std::fill_n(image.Row(y) + 3 * static_cast<std::ptrdiff_t>(x), 3,
                        static_cast<std::uint8_t>(level));
        }
    }
    const ReducedPicture reduced = ReducePicture(image);
    ASSERT_GT(reduced.factor, 1);
    const GroundModel ground = GroundModel::Estimate(reduced);
    std::vector<float> row(static_cast<std::size_t>(image.Width()));
    for (const int y : {0, 1, 517, 1029}) {
        ground.PictureRowLevels(y, image.Width(), row.data());
        for (int x = 0; x < image.Width(); ++x) {
            ASSERT_NEAR(row[static_cast<std::size_t>(x)], ground.AtPicture(x, y), 1e-3) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace bowmeter
