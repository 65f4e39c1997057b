// Pixel memory: zero-filled whatever its size, and a mapped block gives back only whole pages at its front.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "pixel_memory.h"

namespace bowmeter {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(PixelMemory, SmallAndLargeBlocksStartZeroFilled) {
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{4096} + 3, 4 * kMiB - 1, 4 * kMiB, 9 * kMiB + 5}) {
        SCOPED_TRACE(bytes);
        const PixelMemory memory = PixelMemory::Allocate(bytes);
        ASSERT_FALSE(memory.empty());
        EXPECT_EQ(memory.size(), bytes);
        EXPECT_TRUE(std::all_of(memory.data(), memory.data() + bytes, [](std::uint8_t b) { return b == 0; }));
        memory.data()[bytes - 1] = 1;  // the last byte is writable
    }
    EXPECT_TRUE(PixelMemory::Allocate(0).empty());
}

TEST(PixelMemory, BlocksTouchedInParallelStartZeroFilled) {
    for (const unsigned threads : {1U, 4U}) {
        for (const std::size_t bytes : {std::size_t{1000}, 31 * kMiB, 40 * kMiB + 3}) {
            SCOPED_TRACE(std::to_string(bytes) + " bytes, " + std::to_string(threads) + " threads");
            const PixelMemory memory = PixelMemory::AllocateTouched(bytes, threads);
            ASSERT_FALSE(memory.empty());
            EXPECT_EQ(memory.size(), bytes);
            EXPECT_TRUE(
                std::all_of(memory.data(), memory.data() + bytes, [](std::uint8_t b) { return b == 0; }));
        }
    }
}

TEST(PixelMemory, ReleaseFrontZeroesWholePagesBeforeTheEndOnly) {
    PixelMemory memory = PixelMemory::Allocate(9 * kMiB);
    ASSERT_FALSE(memory.empty());
    std::fill(memory.data(), memory.data() + memory.size(), std::uint8_t{7});
    // 5 MiB covers two whole 2 MiB pages; the page that holds bytes 4 to 6 MiB is kept.
    memory.ReleaseFront(5 * kMiB);
    const std::uint8_t* data = memory.data();
    EXPECT_TRUE(std::all_of(data, data + 4 * kMiB, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(data + 4 * kMiB, data + memory.size(), [](std::uint8_t b) { return b == 7; }));
    // Released pages can be written again.
    memory.data()[0] = 3;
    EXPECT_EQ(memory.data()[0], 3);
}

TEST(PixelMemory, ReleaseFrontLeavesSmallBlocksAlone) {
    PixelMemory memory = PixelMemory::Allocate(64 * 1024);
    std::fill(memory.data(), memory.data() + memory.size(), std::uint8_t{7});
    memory.ReleaseFront(memory.size());
    EXPECT_TRUE(
        std::all_of(memory.data(), memory.data() + memory.size(), [](std::uint8_t b) { return b == 7; }));
}

}  // namespace
}  // namespace bowmeter
