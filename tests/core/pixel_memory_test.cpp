// Pixel memory: zero-filled whatever its size, also when a freed block is handed out again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/pixel_memory.h"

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

TEST(PixelMemory, BlocksForOverwriteHoldWhatIsWritten) {
    for (const std::size_t bytes : {std::size_t{1000}, 31 * kMiB, 40 * kMiB + 3}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        const PixelMemory memory = PixelMemory::AllocateForOverwrite(bytes);
        ASSERT_FALSE(memory.empty());
        EXPECT_EQ(memory.size(), bytes);
        std::fill(memory.data(), memory.data() + bytes, std::uint8_t{5});
        EXPECT_TRUE(std::all_of(memory.data(), memory.data() + bytes, [](std::uint8_t b) { return b == 5; }));
    }
}

// Blocks kept for reuse come back zero-filled, to a request they fit without wasting more than half.
TEST(PixelMemory, KeptBlocksComeBackZeroFilledToRequestsTheyFit) {
    PixelMemory::KeepFreedBlocks(2);
    const std::uint8_t* first = nullptr;
    {
        PixelMemory memory = PixelMemory::Allocate(9 * kMiB);
        ASSERT_FALSE(memory.empty());
        std::fill(memory.data(), memory.data() + memory.size(), std::uint8_t{7});
        first = memory.data();
    }
    {
        // Too large for the kept block, then too small for it: both get memory of their own.
        const PixelMemory larger = PixelMemory::Allocate(11 * kMiB);
        const PixelMemory smaller = PixelMemory::Allocate(4 * kMiB);
        EXPECT_NE(larger.data(), first);
        EXPECT_NE(smaller.data(), first);
    }
    const PixelMemory again = PixelMemory::Allocate(8 * kMiB + 5);
    EXPECT_EQ(again.data(), first);
    EXPECT_EQ(again.size(), 8 * kMiB + 5);
    EXPECT_TRUE(
        std::all_of(again.data(), again.data() + again.size(), [](std::uint8_t b) { return b == 0; }));
    PixelMemory::KeepFreedBlocks(0);
}

// The kept blocks together stay within the bytes allowed: a freed block that would pass them goes back to
// the system. Kept blocks are handed out for overwriting as they are, so their old bytes show which came
// back and which memory is fresh.
TEST(PixelMemory, KeptBlocksStayWithinTheirBytes) {
    PixelMemory::KeepFreedBlocks(4, 12 * kMiB);  // room for one block of 10 MiB (9 MiB, rounded up)
    {
        const PixelMemory a = PixelMemory::Allocate(9 * kMiB);
        const PixelMemory b = PixelMemory::Allocate(9 * kMiB);
        std::fill(a.data(), a.data() + a.size(), std::uint8_t{7});
        std::fill(b.data(), b.data() + b.size(), std::uint8_t{8});
    }  // b is freed first and kept; a would pass the bytes allowed
    const PixelMemory reused = PixelMemory::AllocateForOverwrite(9 * kMiB);
    const PixelMemory fresh = PixelMemory::AllocateForOverwrite(9 * kMiB);
    EXPECT_EQ(reused.data()[0], 8);
    EXPECT_TRUE(std::all_of(fresh.data(), fresh.data() + fresh.size(), [](std::uint8_t v) { return v == 0; }))
        << "the second block was not kept";
    PixelMemory::KeepFreedBlocks(0);
}

}  // namespace
}  // namespace bowmeter
