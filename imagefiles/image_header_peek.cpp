#include "imagefiles/image_header_peek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "imagefiles/image_codecs.h"

namespace bowmeter {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

}  // namespace

std::optional<DeclaredPicture> DeclaredAtDepth(std::uint64_t width, std::uint64_t height, int depth) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    const auto bytes = WorkingImage::PixelMemoryBytes(static_cast<std::int64_t>(width),
                                                      static_cast<std::int64_t>(height), depth);
    if (!bytes) {
        return std::nullopt;
    }
    return DeclaredPicture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                           static_cast<std::uint64_t>(*bytes)};
}

std::optional<PeekedFile> PeekImageFile(const std::filesystem::path& path) {
    // Anything but a regular file is left unopened: opening a pipe and closing it again would cut off
    // the program writing into it before the loader reads a byte.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> head(kHeaderPeekBytes);
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        got = ::pread(fd, head.data(), head.size(), 0);
    }
    ::close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    PeekedFile peeked;
    peeked.fileBytes = static_cast<std::uint64_t>(info.st_size);
    const std::span<const std::uint8_t> start(head.data(), static_cast<std::size_t>(got));
    const ImageCodec* codec = FindCodecForContent(start.first(std::min(start.size(), kSignatureBytes)));
    if (codec != nullptr && codec->declare != nullptr) {
        peeked.picture = codec->declare(start);
    }
    return peeked;
}

// The file, room for a copy of its compressed data, and the decoder's bands and tables.
std::uint64_t LoadWorkingBytes(std::uint64_t fileBytes) { return 2 * fileBytes + 8 * kMiB; }

// Per thread: its band of 1 MiB of filtered rows with the deflater's buffer and tables, and four bands'
// compressed bytes waiting to be written (with room to spare); and the file writer's buffer.
std::uint64_t SaveWorkingBytes(int threads) {
    return static_cast<std::uint64_t>(std::max(threads, 1)) * 12 * kMiB + 4 * kMiB;
}

}  // namespace bowmeter
