/*
 * Works out what loading or saving a picture will cost in memory, without decoding it. For a load,
 * the start of the file is read, its codec is found by signature, and the codec's plan is asked
 * for while the file is still open, so that the plan can read further through ReadPlannedBytes.
 * For a save, the encoder is chosen by the output's name and asked directly.
 */
#include "imagefiles/image_header_peek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <vector>

#include "imagefiles/image_codecs.h"
#include "plumbing/positional_read.h"

namespace bowmeter {

std::optional<DeclaredPicture> DeclaredAtDepth(std::uint64_t width, std::uint64_t height, int depth) {
    // Both sides must fit a signed 32-bit integer, which also keeps the casts below from changing
    // a value.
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

std::vector<std::uint8_t> ReadPlannedBytes(const PlannedFile& file, std::uint64_t offset,
                                           std::size_t length) {
    std::vector<std::uint8_t> bytes;
    // Checked first, as the subtraction below would wrap for an offset past the end.
    if (offset >= file.fileBytes) {
        return bytes;
    }
    // With 100000 bytes in the file, 64 bytes asked for at 99990 become 10. The cut also keeps
    // `offset + length` within the file's size, so that sum cannot overflow.
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, file.fileBytes - offset));
    // A range that only partly lies in `head` is read from `fd` as a whole; without a descriptor
    // it gives nothing, not the part at hand.
    if (offset + length <= file.head.size()) {
        const auto from = file.head.begin() + static_cast<std::ptrdiff_t>(offset);
        return {from, from + static_cast<std::ptrdiff_t>(length)};
    }
    if (file.fd < 0) {
        return bytes;
    }
    bytes.resize(length);
    // Cuts off the zero bytes left over when the read came back short.
    bytes.resize(ReadAt(file.fd, offset, bytes.data(), length).bytes);
    return bytes;
}

std::optional<PeekedFile> PeekImageFile(const std::filesystem::path& path, int threads) {
    // Anything but a regular file is left unopened: opening a pipe and closing it again would cut off
    // the program writing into it before the loader reads a byte.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // O_NONBLOCK keeps the open from waiting if a pipe took the path's place after the check
    // above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> head(kHeaderPeekBytes);
    // Starts as an error, so that a failed fstat or a file that is no longer regular ends in the
    // same branch as a failed read.
    PositionalRead got{0, EBADF};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        got = ReadAt(fd, 0, head.data(), head.size());
    }
    if (got.errorNumber != 0) {
        ::close(fd);
        return std::nullopt;
    }
    PeekedFile peeked;
    peeked.fileBytes = static_cast<std::uint64_t>(info.st_size);
    // `file` only views `head` and borrows `fd`: both must last until planLoad has returned.
    const PlannedFile file{std::span<const std::uint8_t>(head.data(), got.bytes), peeked.fileBytes, fd};
    const ImageCodec* codec =
        FindCodecForContent(file.head.first(std::min(file.head.size(), kSignatureBytes)));
    if (codec != nullptr && codec->planLoad != nullptr) {
        LoadPlan plan = codec->planLoad(file, threads);
        peeked.picture = plan.picture;
        peeked.loadWorkingBytes = plan.workingBytes;
    } else if (codec != nullptr) {
        // A codec without a plan is counted as holding the whole file in memory.
        peeked.loadWorkingBytes = peeked.fileBytes;
    }
    ::close(fd);
    return peeked;
}

std::uint64_t SaveWorkingBytes(const std::filesystem::path& output, const DeclaredPicture& picture,
                               int threads) {
    const ImageCodec* codec = FindEncoderForPath(output);
    return codec != nullptr && codec->planSave != nullptr ? codec->planSave(picture, threads) : 0;
}

}  // namespace bowmeter
