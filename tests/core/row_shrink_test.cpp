#include "core/row_shrink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/word_rows.h"

namespace bowmeter {
namespace {

// A repeatable byte sequence.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525U + 1013904223U;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Every width from 1 to 40 (the 16-byte steps, their tails and rows too short for a step), each pixel
// as the one-pixel definition gives it, and not a word past the row written.
TEST(WordRows, BgrAndIndexedRowsGiveEachPixelsWord) {
    ColorTable table;
    const std::vector<std::uint8_t> entries = Bytes(256 * 3, 7);
    for (std::size_t i = 0; i < 256; ++i) {
        table.entries[i] = RgbQuad{entries[3 * i], entries[3 * i + 1], entries[3 * i + 2], 0};
    }
    const IndexWords words = WordsOfTable(table);
    for (int width = 1; width <= 40; ++width) {
        const std::vector<std::uint8_t> bgr = Bytes(static_cast<std::size_t>(width) * 3, width);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width) + 1, 0x12345678U);
        BgrToWords(bgr.data(), width, out.data());
        std::vector<std::uint32_t> indexed(static_cast<std::size_t>(width) + 1, 0x12345678U);
        IndexedToWords(bgr.data(), width, words, indexed.data());
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::uint8_t* p = &bgr[3 * x];
            ASSERT_EQ(out[x], 0xFF000000U | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0])
                << "width " << width << ", pixel " << x;
            const RgbQuad& q = table.entries[bgr[x]];
            ASSERT_EQ(indexed[x],
                      0xFF000000U | (std::uint32_t{q.red} << 16) | (std::uint32_t{q.green} << 8) | q.blue);
        }
        EXPECT_EQ(out.back(), 0x12345678U);
        EXPECT_EQ(indexed.back(), 0x12345678U);
    }
}

std::vector<std::uint8_t> Shrunk(const std::vector<std::uint32_t>& row, int boxes) {
    RowShrinker shrinker(static_cast<int>(row.size()), boxes);
    std::copy(row.begin(), row.end(), shrinker.Row());
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(boxes) * 3 + 1, 0xAB);
    shrinker.Shrink(rgb.data());
    EXPECT_EQ(rgb.back(), 0xAB) << "written past the boxes";
    rgb.pop_back();
    return rgb;
}

std::vector<std::uint8_t> Red(const std::vector<int>& levels) {
    std::vector<std::uint8_t> rgb;
    for (const int level : levels) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(level), 0, 0});
    }
    return rgb;
}

std::vector<std::uint32_t> RedRow(const std::vector<int>& levels) {
    std::vector<std::uint32_t> row(levels.size());
    std::transform(levels.begin(), levels.end(), row.begin(),
                   [](int level) { return 0xFF000000U | static_cast<std::uint32_t>(level) << 16; });
    return row;
}

// Worked by hand: a row as wide as the boxes is copied; ten pixels into four boxes are halved once to
// five, whose boxes are pixels 0, 1, 2 and the mean of 3 and 4; an unpaired last pixel is left out; the
// means round up, as the SIMD average does.
TEST(RowShrinker, BoxesOfSmallRowsWorkedByHand) {
    EXPECT_EQ(Shrunk(RedRow({10, 20, 30}), 3), Red({10, 20, 30}));
    EXPECT_EQ(Shrunk(RedRow({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}), 4), Red({5, 25, 45, 75}));
    EXPECT_EQ(Shrunk(RedRow({0, 1, 2, 4, 255}), 2), Red({1, 3}));         // 255 left out
    EXPECT_EQ(Shrunk(RedRow({0, 1, 100, 101, 7}), 3), Red({0, 51, 54}));  // boxes 0, 1-2, 3-4
}

// A dark stroke on a light row stays where it was, whatever the reduction, and every box holds a value
// between the stroke's and the background's in each channel.
TEST(RowShrinker, KeepsAStrokeInPlaceAndChannelsApart) {
    for (const int width : {256, 257, 640, 1000, 2048, 6001}) {
        std::vector<std::uint32_t> row(static_cast<std::size_t>(width), 0xFFF0E0D0U);
        const int strokeStart = width / 3;
        const int strokeEnd = strokeStart + width / 64 + 1;
        for (int x = strokeStart; x < strokeEnd; ++x) {
            row[static_cast<std::size_t>(x)] = 0xFF102030U;
        }
        const std::vector<std::uint8_t> rgb = Shrunk(row, 256);
        int darkest = 0;
        for (int box = 0; box < 256; ++box) {
            const std::uint8_t* p = &rgb[3 * static_cast<std::size_t>(box)];
            ASSERT_TRUE(p[0] >= 0x10 && p[0] <= 0xF0 && p[1] >= 0x20 && p[1] <= 0xE0 && p[2] >= 0x30 &&
                        p[2] <= 0xD0)
                << "width " << width << ", box " << box;
            if (p[0] < rgb[3 * static_cast<std::size_t>(darkest)]) {
                darkest = box;
            }
        }
        const int strokeBox = static_cast<int>(static_cast<std::int64_t>(strokeStart) * 256 / width);
        EXPECT_NEAR(darkest, strokeBox, 2) << "width " << width;
        EXPECT_EQ(rgb[0], 0xF0);
        EXPECT_EQ(rgb[3 * 255 + 2], 0xD0);
    }
}

}  // namespace
}  // namespace bowmeter
