// The prefaulter makes a picture's pages present on its helpers, never more than its lead ahead of the
// rows reported done; the kernel's own record of resident pages (mincore) shows how far it went.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/working_image.h"
#include "threads/pixel_prefault.h"

namespace bowmeter {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes of the picture's memory that are resident.
std::size_t ResidentBytes(const WorkingImage& picture) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(picture.Row(picture.Height() - 1)) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(picture.Bits() + picture.RowBytes());
    std::vector<unsigned char> pages((end - begin + page - 1) / page);
    EXPECT_EQ(::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()), 0);
    std::size_t resident = 0;
    for (const unsigned char p : pages) {
        resident += (p & 1U) != 0 ? page : 0;
    }
    return resident;
}

// Waits until at least `bytes` of the picture are resident, or a few seconds have passed; then how many.
std::size_t ResidentAfterWaiting(const WorkingImage& picture, std::size_t bytes) {
    for (int i = 0; i < 600 && ResidentBytes(picture) < bytes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ResidentBytes(picture);
}

TEST(PixelPrefaulter, StaysWithinItsLeadOfTheRowsDoneAndFillsThePictureBehindThem) {
    // 256 MiB of 8-bit rows of 1 MiB; the decoder is played by the test.
    WorkingImage picture;
    ASSERT_TRUE(picture.CreateForDecoding(static_cast<int>(kMiB), 256, 8, false));
    const std::size_t slack = 8 * kMiB;  // a slice being made present, and huge pages at the ends
    PixelPrefaulter prefaulter(picture, 4);
    // The helpers reach the lead, and no further however long they are given.
    EXPECT_GE(ResidentAfterWaiting(picture, kPrefaultLeadBytes), kPrefaultLeadBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(ResidentBytes(picture), kPrefaultLeadBytes + slack) << "before any row is done";
    prefaulter.RowsDone(64);
    EXPECT_GE(ResidentAfterWaiting(picture, 64 * kMiB + kPrefaultLeadBytes), 64 * kMiB + kPrefaultLeadBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(ResidentBytes(picture), 64 * kMiB + kPrefaultLeadBytes + slack);
    prefaulter.RowsDone(256);
    EXPECT_GE(ResidentAfterWaiting(picture, 256 * kMiB), 256 * kMiB) << "the whole picture, once all is done";
    for (int y = 0; y < picture.Height(); ++y) {
        picture.Row(y)[0] = 1;  // writable everywhere
    }
}

TEST(PixelPrefaulter, SmallPicturesAndOneThreadGetNoHelpers) {
    WorkingImage small;
    ASSERT_TRUE(small.CreateForDecoding(1024, 1024, 8, false));  // 1 MiB
    WorkingImage large;
    ASSERT_TRUE(large.CreateForDecoding(static_cast<int>(kMiB), 64, 8, false));
    {
        const PixelPrefaulter none(small, 8);
        const PixelPrefaulter alone(large, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A small picture lives in the heap, whose pages earlier tests may have made present: at most the pages
    // its bytes touch, one more than its size where it does not start on a page.
    EXPECT_LE(ResidentBytes(small), kMiB + static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_LE(ResidentBytes(large), 4 * kMiB) << "nothing made present without helpers";
}

}  // namespace
}  // namespace bowmeter
