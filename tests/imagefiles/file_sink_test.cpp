// The file sink: every byte reaches the file in order, whatever the sizes of the pieces, and on a pipe
// as on a regular file (where it also asks the system to start the disk writing as it goes).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "plumbing/file_sink.h"
#include "tests/imagefiles/filtered_png.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter {
namespace {

using testing::Bytes;

// 11 MB in pieces of every kind: single bytes, pieces just under and over the sink's block, and pieces
// far larger, so that several rounds of early disk writing happen.
const Bytes& Content() {
    static const Bytes content = testing::RandomBytes(11 << 20, 21);
    return content;
}

bool AppendInPieces(FileSink& sink) {
    const std::vector<std::size_t> pieces = {1, 1, 4095, (1 << 20) - 1, (1 << 20) + 1, 3 << 20, 7, 65536};
    std::size_t at = 0;
    for (std::size_t k = 0; at < Content().size(); ++k) {
        const std::size_t length = std::min(pieces[k % pieces.size()], Content().size() - at);
        if (!sink.Append(Content().data() + at, length)) {
            return false;
        }
        at += length;
    }
    return sink.Flush();
}

TEST(FileSink, WritesEveryByteToARegularFile) {
    const testing::TemporaryFolder folder;
    const std::string path = (folder / "out.bin").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    FileSink sink(fd);
    EXPECT_TRUE(AppendInPieces(sink));
    EXPECT_EQ(sink.ErrorNumber(), 0);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_TRUE(testing::ReadFile(folder / "out.bin") == Content());
}

TEST(FileSink, WritesEveryByteToAPipe) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Bytes received;
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(1 << 16);
        for (ssize_t n = 0; (n = ::read(ends[0], buffer.data(), buffer.size())) > 0;) {
            received.insert(received.end(), buffer.begin(), buffer.begin() + n);
        }
    });
    bool written = false;
    {
        FileSink sink(ends[1]);
        written = AppendInPieces(sink);
        EXPECT_EQ(sink.ErrorNumber(), 0);
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), Content().size());
    EXPECT_TRUE(received == Content());
}

}  // namespace
}  // namespace bowmeter
