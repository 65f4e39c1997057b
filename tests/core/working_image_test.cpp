/*
 * Checks a picture container's memory layout, its drawing surface and its 32-bit copy-out, mostly
 * by writing through one route and reading through another. Pixels go in through a surface
 * borrowed from the image and come back through that surface, the image's own read, the raw row
 * bytes or the copy. The surface is shared: requests are counted, and the last give-back detaches
 * the picture and resets pen and position. Rows are numbered from the top while memory runs
 * bottom-up, so raw bytes are reached through Row.
 */
#include "core/working_image.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/test_pictures.h"

namespace bowmeter {
namespace {

using testing::ColorAt;
using testing::MakeWhitePicture;

TEST(WorkingImage, NewImageIsEmpty) {
    const WorkingImage image;
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.Bits(), nullptr);
}

// One picture width and depth with the row size they must give. A row takes width * depth bits,
// rounded up to whole 32-bit words: 33 pixels of 1 bit need two words, so 8 bytes.
struct LayoutCase {
    int width;
    int depth;
    std::int64_t rowBytes;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, RowsArePaddedToWordsAndStoredBottomUp) {
    const LayoutCase& c = GetParam();
    WorkingImage image;
    ASSERT_TRUE(image.Create(c.width, 3, c.depth));
    EXPECT_EQ(image.RowBytes(), c.rowBytes);
    // The pitch is the step from a row to the one below it in the picture. It is negative because
    // the lower row has the lower address.
    EXPECT_EQ(image.Pitch(), -c.rowBytes);
    EXPECT_EQ(image.Row(2) + 2 * c.rowBytes, image.Row(0));  // the top row is the last in memory
    // Only depths up to 8 carry a colour table, with one entry for each index: 2, 16 or 256.
    EXPECT_EQ(image.Colors().size, c.depth <= 8 ? 1 << c.depth : 0);
}

// The widths sit at or just past word edges where they can: 9 pixels of 4 bits are 36 bits and
// spill into a second word, while 5 pixels of 24 bits are 120 bits and round up to 128, or 16
// bytes.
INSTANTIATE_TEST_SUITE_P(Depths, Layout,
                         ::testing::Values(LayoutCase{1, 1, 4}, LayoutCase{33, 1, 8}, LayoutCase{9, 4, 8},
                                           LayoutCase{3, 8, 4}, LayoutCase{5, 8, 8}, LayoutCase{3, 16, 8},
                                           LayoutCase{1, 24, 4}, LayoutCase{3, 24, 12}, LayoutCase{5, 24, 16},
                                           LayoutCase{7, 32, 28}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // GoogleTest wants names that are unique and free of punctuation, so
                             // width and depth are joined with words; neither value is unique
                             // alone.
                             return "Width" + std::to_string(info.param.width) + "Depth" +
                                    std::to_string(info.param.depth);
                         });

TEST(WorkingImage, SizesAreComputedWithoutOverflow) {
    // The product is 8589934588, too large for 32 bits, so the arithmetic must be widened before
    // it multiplies.
    EXPECT_EQ(WorkingImage::RowBytesFor(2147483647, 32), std::int64_t{2147483647} * 4);
    EXPECT_EQ(WorkingImage::PixelMemoryBytes(2147483647, 1000000, 32),
              std::int64_t{2147483647} * 4 * 1000000);
    // About 2^31 rows of nearly 2^33 bytes come to nearly 2^64, past the largest signed 64-bit
    // value.
    EXPECT_FALSE(WorkingImage::PixelMemoryBytes(2147483647, 2147483647, 32));  // beyond 64 bits
    EXPECT_FALSE(WorkingImage::RowBytesFor(0, 24));
    EXPECT_FALSE(WorkingImage::RowBytesFor(5, 2));

    WorkingImage image;
    EXPECT_FALSE(image.Create(0, 5, 24));
    EXPECT_FALSE(image.Create(5, -1, 24));
    EXPECT_FALSE(image.Create(5, 5, 12));
    EXPECT_FALSE(image.Create(5, 5, 24, true));              // alpha only with 32 bits
    EXPECT_FALSE(image.Create(2147483647, 2147483647, 32));  // a size beyond 64 bits
    // None of the refused sizes may leave a partly set up image behind.
    EXPECT_TRUE(image.IsNull());
}

TEST(WorkingImage, DestroyLeavesNothing) {
    WorkingImage image;
    image.Destroy();  // nothing happens on an empty image
    EXPECT_TRUE(image.IsNull());
    ASSERT_TRUE(image.Create(4, 4, 32, true));
    image.Destroy();
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_FALSE(image.HasAlpha());
}

// A colour written through the surface and what a read then gives.
struct ReadBackCase {
    const char* name;
    int depth;
    std::vector<RgbQuad> table;  // indexed pictures only
    // Red is in the lowest byte and blue in the third, so 0x563412 means red 0x12, green 0x34 and
    // blue 0x56.
    ColorRef written;
    ColorRef read;
};

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, StoresTheClosestColourTheDepthHolds) {
    const ReadBackCase& c = GetParam();
    WorkingImage image;
    ASSERT_TRUE(image.Create(9, 4, c.depth));
    // For depths without a table this passes a count of zero, so nothing may be read through the
    // pointer.
    image.SetColorTable(0, static_cast<int>(c.table.size()), c.table.data());
    {
        // The inner scope ends the lease before the image's own read, so the colour is checked
        // both while the surface is open and after it is given back.
        const SurfaceLease surface(image);
        surface->SetPixel(5, 2, c.written);
        EXPECT_EQ(surface->GetPixel(5, 2), c.read);
    }
    EXPECT_EQ(image.GetPixel(5, 2), c.read);
}

// Entries are blue, green, red, so the last one reads back as 0xFAF0F5. At depth 1 only the first
// two fit, which makes grey 100 (0x64) the closest to white.
const std::vector<RgbQuad> kGreysWithoutWhite = {{0, 0, 0, 0}, {100, 100, 100, 0}, {250, 240, 245, 0}};
// (5, 5, 0) lies 50 away from each of the first three entries: the lowest index wins.
const std::vector<RgbQuad> kTie = {{0, 0, 10, 0}, {0, 10, 0, 0}, {0, 0, 0, 0}};
// Mid-grey decides between the two: 0x80 is 127 from white and 128 from black, and 0x7F is the
// reverse.
const std::vector<RgbQuad> kBlackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};

// At 16 bits a channel loses its low three bits, and the read repeats its top bits below: blue
// 0x56 becomes 10, then 10 * 8 + 2 = 0x52. The cut does not round, so blue 0x0F becomes 1 and
// reads back as 0x08.
INSTANTIATE_TEST_SUITE_P(
    Depths, ReadBack,
    ::testing::Values(ReadBackCase{"TrueColor24", 24, {}, 0x123456, 0x123456},
                      ReadBackCase{"TrueColor32", 32, {}, 0x123456, 0x123456},
                      ReadBackCase{"TopByteOfColourIgnored", 24, {}, 0xAB123456, 0x123456},
                      ReadBackCase{"Word16White", 16, {}, kWhite, kWhite},
                      ReadBackCase{"Word16Cut", 16, {}, 0x563412, 0x523110},  // 5-bit 10, 6, 2 widened
                      ReadBackCase{"Word16Widen", 16, {}, 0x0F0807, 0x080800},
                      ReadBackCase{"Indexed8NoWhite", 8, kGreysWithoutWhite, kWhite, 0xFAF0F5},
                      ReadBackCase{"Indexed4NoWhite", 4, kGreysWithoutWhite, kWhite, 0xFAF0F5},
                      ReadBackCase{"Indexed1NoWhite", 1, kGreysWithoutWhite, kWhite, 0x646464},
                      ReadBackCase{"Indexed8Tie", 8, kTie, 0x000505, 0x00000A},
                      ReadBackCase{"Indexed4Tie", 4, kTie, 0x000505, 0x00000A},
                      ReadBackCase{"Indexed1BlackWhite", 1, kBlackWhite, 0x808080, kWhite},
                      ReadBackCase{"Indexed1Dark", 1, kBlackWhite, 0x7F7F7F, kBlack}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkingImage, SixteenBitWordHoldsFiveBitsPerChannel) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(2, 1, 16));
    {
        const SurfaceLease surface(image);
        surface->SetPixel(1, 0, 0x563412);  // red 0x12, green 0x34, blue 0x56
    }
    // Pixel 1 starts two bytes into the row. The word is put together low byte first, giving
    // 0x08CA here.
    const std::uint8_t* p = image.Row(0) + 2;
    const unsigned word = p[0] | (p[1] << 8);
    EXPECT_EQ(word, (2U << 10) | (6U << 5) | 10U);  // bit 15 stays 0
}

// A pixel position and table index, with the bytes the start of the row must then hold.
struct PackingCase {
    int depth;
    int x;
    std::uint32_t index;
    std::vector<std::uint8_t> firstBytes;
};

class IndexedPacking : public ::testing::TestWithParam<PackingCase> {};

TEST_P(IndexedPacking, PixelsArePackedFromTheMostSignificantBit) {
    const PackingCase& c = GetParam();
    WorkingImage image;
    ASSERT_TRUE(image.Create(16, 1, c.depth));
    const std::vector<RgbQuad> table = testing::MarkPalette(c.depth);
    image.SetColorTable(0, static_cast<int>(table.size()), table.data());
    // The surface takes a colour, not an index. The expected bytes therefore rely on no lower
    // entry having the same colour, since the lowest index wins a tie.
    const ColorRef color = ColorOf(table[c.index]);
    {
        const SurfaceLease surface(image);
        surface->SetPixel(c.x, 0, color);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(image.Row(0), image.Row(0) + c.firstBytes.size()), c.firstBytes);
    EXPECT_EQ(image.GetPixel(c.x, 0), color);
    // A neighbour in the same byte, where the depth packs several, must keep index 0.
    EXPECT_EQ(image.GetPixel(c.x == 0 ? 1 : 0, 0), kBlack);
}

// For 1 bit, x = 9 is the second pixel of byte 1, so bit 6 is set: 0x40. For 4 bits, x = 3 is the
// low half of byte 1, so index 2 gives 0x02.
INSTANTIATE_TEST_SUITE_P(Depths, IndexedPacking,
                         ::testing::Values(PackingCase{1, 0, 1, {0x80, 0}}, PackingCase{1, 7, 1, {0x01, 0}},
                                           PackingCase{1, 9, 1, {0x00, 0x40}},
                                           PackingCase{4, 0, 3, {0x30, 0}}, PackingCase{4, 3, 2, {0, 0x02}},
                                           PackingCase{8, 1, 4, {0, 4}}),
                         [](const ::testing::TestParamInfo<PackingCase>& info) {
                             return "Depth" + std::to_string(info.param.depth) + "X" +
                                    std::to_string(info.param.x);
                         });

TEST(WorkingImage, ThirtyTwoBitWritesAreOpaqueAndOtherPixelsKeepTheirTopByte) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(30, 3, 32, true));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 30; ++x) {
            std::uint8_t* p = image.Row(y) + 4 * x;
            p[0] = p[1] = p[2] = 0xFF;
            // Neither 0 nor 255, so a top byte that was overwritten or cleared can be told from
            // one left alone.
            p[3] = 7;
        }
    }
    // Read from memory, because GetPixel returns the colour without the top byte.
    const auto topByte = [&](int x, int y) { return image.Row(y)[4 * x + 3]; };
    {
        const SurfaceLease surface(image);
        surface->SetPixel(2, 1, 0x123456);
        EXPECT_EQ(surface->GetPixel(2, 1), 0x123456U);
        surface->SelectPen(Pen{PenStyle::Dash, kRed});
        surface->MoveTo(0, 2);
        surface->LineTo(25, 2);  // dashes and gaps
    }
    EXPECT_EQ(topByte(2, 1), 255);
    EXPECT_EQ(topByte(3, 1), 7);
    for (int x = 0; x < 25; ++x) {
        // Gaps count as written pixels too, so the whole span turns opaque, not just the dashes.
        EXPECT_EQ(topByte(x, 2), 255) << x;
    }
    // The line stops before its end point, so x = 25 is untouched.
    EXPECT_EQ(topByte(25, 2), 7);
    EXPECT_EQ(topByte(0, 0), 7);
}

TEST(WorkingImage, ReadsAndWritesOutsideThePictureDoNothing) {
    WorkingImage image;
    MakeWhitePicture(image, 6, 4, 24);
    const std::vector<std::uint8_t> before = testing::PixelBytes(image);
    const SurfaceLease surface(image);
    // One point just past each edge, plus the smallest int, spelled as a subtraction because
    // 2147483648 does not fit an int literal.
    for (const Point p : {Point{6, 0}, Point{0, -1}, Point{-1, 0}, Point{0, 4}, Point{-2147483647 - 1, 0}}) {
        EXPECT_EQ(surface->GetPixel(p.x, p.y), kInvalidColor) << p.x << ", " << p.y;
        EXPECT_EQ(surface->SetPixel(p.x, p.y, kBlack), kInvalidColor);
    }
    EXPECT_EQ(testing::PixelBytes(image), before);
}

TEST(WorkingImage, NestedRequestsShareOneSurfaceUntilTheLastGiveBack) {
    WorkingImage image;
    MakeWhitePicture(image, 10, 10, 24);
    const Pen pen{PenStyle::Dash, kBlue};

    // Requests are made by hand instead of through a lease, because the test goes on using this
    // reference after the last give-back. The surface object must outlive its requests.
    DrawingSurface& outer = image.GetDC();
    EXPECT_TRUE(outer.HasPicture());
    outer.SelectPen(pen);
    outer.MoveTo(3, 4);
    DrawingSurface& inner = image.GetDC();
    EXPECT_EQ(&inner, &outer);
    // A nested request hands out the surface as it stands, without resetting the pen.
    EXPECT_EQ(inner.CurrentPen(), pen);
    EXPECT_EQ(image.OpenSurfaceRequests(), 2);

    image.ReleaseDC();
    EXPECT_TRUE(outer.HasPicture());
    EXPECT_EQ(outer.CurrentPen(), pen);
    EXPECT_EQ(outer.CurrentPosition(), (Point{3, 4}));
    EXPECT_EQ(outer.GetPixel(1, 1), kWhite);

    image.ReleaseDC();
    EXPECT_EQ(image.OpenSurfaceRequests(), 0);
    EXPECT_FALSE(outer.HasPicture());
    EXPECT_EQ(outer.GetPixel(1, 1), kInvalidColor);  // the picture is no longer reached
    EXPECT_EQ(outer.CurrentPen(), Pen{});
    EXPECT_EQ(outer.CurrentPosition(), Point{});
    EXPECT_EQ(ColorAt(image, 1, 1), kWhite);
}

TEST(WorkingImage, EmptyImageSurfaceReachesNoPicture) {
    WorkingImage image;
    {
        const SurfaceLease surface(image);
        EXPECT_FALSE(surface->HasPicture());
        EXPECT_EQ(surface->GetPixel(0, 0), kInvalidColor);
        EXPECT_EQ(surface->SetPixel(0, 0, kBlack), kInvalidColor);
        surface->MoveTo(-1, -1);
        surface->LineTo(5, 5);
    }
    const RgbQuad entry{1, 2, 3, 0};
    image.SetColorTable(0, 1, &entry);
    // A null destination is acceptable here because the empty image has width and height 0,
    // leaving nothing to copy.
    image.CopyToRgb32(nullptr, 0, image.Width(), image.Height());
    image.Destroy();
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.OpenSurfaceRequests(), 0);
}

// Clipping at the front also skips source entries, so each remaining entry keeps its intended
// index.
TEST(WorkingImage, SetColorTableClipsToTheTable) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(2, 2, 1));
    const std::vector<RgbQuad> entries = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};
    image.SetColorTable(1, 3, entries.data());  // only index 1 exists of 1..3
    EXPECT_EQ(image.Colors().entries[0], RgbQuad{});
    EXPECT_EQ(image.Colors().entries[1], entries[0]);
    image.SetColorTable(2147483647, 5, entries.data());  // far beyond: nothing, and no overflow
    image.SetColorTable(-1, 2, entries.data());          // index 0 gets the second entry
    EXPECT_EQ(image.Colors().entries[0], entries[1]);
}

class CopyToRgb32 : public ::testing::TestWithParam<int> {};

TEST_P(CopyToRgb32, GivesEveryPixelOpaqueTopRowFirst) {
    WorkingImage image;
    MakeWhitePicture(image, 5, 3, GetParam());
    testing::Paint(image, {{0, 0, kRed}, {4, 2, kBlue}, {2, 1, kBlack}});
    // Six columns for a picture five wide: the spare column shows any write past the row's end.
    std::vector<std::uint32_t> out(6 * 3, 0);
    image.CopyToRgb32(out.data(), 6 * sizeof(std::uint32_t), image.Width(), image.Height());
    const auto at = [&](int x, int y) {
        return out[static_cast<std::size_t>(y) * 6 + static_cast<std::size_t>(x)];
    };
    // The copy is laid out as alpha, red, green, blue from the top byte down, so red and blue
    // trade places compared with ColorRef.
    EXPECT_EQ(at(0, 0), 0xFFFF0000U);
    EXPECT_EQ(at(4, 2), 0xFF0000FFU);
    EXPECT_EQ(at(2, 1), 0xFF000000U);
    EXPECT_EQ(at(1, 1), 0xFFFFFFFFU);
    EXPECT_EQ(at(5, 1), 0U);  // beyond the width the destination is left alone
}

TEST_P(CopyToRgb32, OfARegionCopiesOnlyTheTopLeftPixelsClippedToThePicture) {
    WorkingImage image;
    MakeWhitePicture(image, 5, 3, GetParam());
    testing::Paint(image, {{1, 1, kBlack}, {2, 1, kRed}});
    std::vector<std::uint32_t> out(4 * 4, 0);
    image.CopyToRgb32(out.data(), 4 * sizeof(std::uint32_t), 2, 9);  // two columns, all three rows
    const auto at = [&](int x, int y) {
        return out[static_cast<std::size_t>(y) * 4 + static_cast<std::size_t>(x)];
    };
    EXPECT_EQ(at(0, 0), 0xFFFFFFFFU);
    EXPECT_EQ(at(1, 1), 0xFF000000U);
    EXPECT_EQ(at(2, 1), 0U);  // the red pixel lies outside the region
    EXPECT_EQ(at(0, 2), 0xFFFFFFFFU);
    EXPECT_EQ(at(0, 3), 0U);  // below the picture nothing is written
}

// A window scrolled over a large picture reads only the part it shows, from any corner.
TEST_P(CopyToRgb32, OfARegionFromACornerCopiesOnlyThatPart) {
    WorkingImage image;
    MakeWhitePicture(image, 5, 3, GetParam());
    testing::Paint(image, {{2, 1, kRed}, {4, 2, kBlue}, {1, 1, kBlack}});
    std::vector<std::uint32_t> out(4 * 3, 0);
    // The corner (2, 1) lands at destination (0, 0), so picture pixel (4, 2) is found at (2, 1).
    image.CopyToRgb32(out.data(), 4 * sizeof(std::uint32_t), 2, 1, 9, 9);  // clipped to columns 2-4, rows 1-2
    const auto at = [&](int x, int y) {
        return out[static_cast<std::size_t>(y) * 4 + static_cast<std::size_t>(x)];
    };
    EXPECT_EQ(at(0, 0), 0xFFFF0000U);  // (2, 1)
    EXPECT_EQ(at(2, 1), 0xFF0000FFU);  // (4, 2)
    EXPECT_EQ(at(1, 0), 0xFFFFFFFFU);
    EXPECT_EQ(at(3, 0), 0U);  // beyond the picture's right edge nothing is written
    EXPECT_EQ(at(0, 2), 0U);  // nor below it
    std::vector<std::uint32_t> untouched(4, 0);
    image.CopyToRgb32(untouched.data(), 4 * sizeof(std::uint32_t), 5, 0, 2, 2);  // a corner outside
    // A negative corner is refused whole, not clipped: columns -1 and 0 are asked for, yet even
    // column 0 is not copied. The white picture would show up as nonzero values.
    image.CopyToRgb32(untouched.data(), 4 * sizeof(std::uint32_t), -1, 0, 2, 2);
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(4, 0));
}

// Depth 1 is left out because the pictures need up to four colours and its table has two entries.
INSTANTIATE_TEST_SUITE_P(Depths, CopyToRgb32, ::testing::Values(4, 8, 16, 24, 32), testing::DepthName);

}  // namespace
}  // namespace bowmeter
