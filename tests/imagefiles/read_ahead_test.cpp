// The read-ahead hands out the stretches asked for, in their order, each with the file's bytes, while the
// helper reads the next one into the other buffer; a stretch past the file's end comes short.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "plumbing/read_ahead.h"
#include "tests/imagefiles/filtered_png.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter {
namespace {

TEST(ReadAhead, HandsOutEachStretchInOrderWithTheFilesBytes) {
    const testing::TemporaryFolder folder;
    constexpr std::size_t kFileBytes = std::size_t{3} << 20;
    const testing::Bytes file = testing::RandomBytes(kFileBytes, 5);
    testing::WriteFile(folder / "bytes", file);
    const std::vector<FileStretch> stretches = {
        {0, std::size_t{1} << 20},              // a whole buffer
        {(1 << 20) + 10, 100},                  // the next, a little further on
        {2 << 20, 0},                           // empty
        {0, 4096},                              // back at the start, into the slot of the first
        {(2 << 20) + 7, std::size_t{1} << 20},  // past the end: what the file holds
        {kFileBytes + 10, 16},                  // wholly past the end: nothing
    };
    const int fd = ::open((folder / "bytes").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        ReadAhead ahead(fd, stretches);
        for (const FileStretch& stretch : stretches) {
            SCOPED_TRACE(stretch.offset);
            PositionalRead read;
            const std::span<const std::uint8_t> got = ahead.Next(read);
            const std::size_t held =
                stretch.offset >= kFileBytes ? 0 : std::min(stretch.length, kFileBytes - stretch.offset);
            ASSERT_EQ(got.size(), held);
            EXPECT_EQ(read.errorNumber, 0);
            EXPECT_TRUE(
                std::equal(got.begin(), got.end(),
                           file.begin() + static_cast<std::ptrdiff_t>(std::min(stretch.offset, kFileBytes))));
        }
        PositionalRead read;
        EXPECT_TRUE(ahead.Next(read).empty()) << "after the last stretch";
    }
    ::close(fd);
}

}  // namespace
}  // namespace bowmeter
