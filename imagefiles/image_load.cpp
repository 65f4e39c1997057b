// Load: read the file's first bytes and refuse it at once when no codec reads it, read the whole file,
// check its size, pick the codec by the file's first bytes, decode from memory into a new picture, and
// only then replace the caller's picture. A large file whose codec reads files itself (uncompressed BMP)
// goes from the file straight into the new picture.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "imagefiles/file_bytes.h"
#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "imagefiles/system_reason.h"

namespace bowmeter {

namespace {

FileResult OpenFailure(const std::string& name, HResult code, std::string reason) {
    return FileResult{code, "open", name, std::move(reason)};
}

// A PNG file is never much larger than the pixels it holds: stored (uncompressed) image data adds a few
// bytes per 64 KiB block and per row, and real files add some kilobytes of other chunks. A file past
// this bound cannot hold a picture within the limit, so it is refused before it is read.
std::uint64_t MaxFileBytes(const LoadOptions& options) {
    const std::uint64_t margin = options.maxPixelBytes / 8 + (std::uint64_t{16} << 20);
    return options.maxPixelBytes > UINT64_MAX - margin ? UINT64_MAX : options.maxPixelBytes + margin;
}

bool SomeCodecReads(std::span<const std::uint8_t> head) { return FindCodecForContent(head) != nullptr; }

// From this size on a file whose codec reads files itself is decoded straight from the file; below it the
// copy of the file in memory costs little.
constexpr std::uint64_t kDirectFromBytes = std::uint64_t{16} << 20;

class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    ~FileCloser() { ::close(fd_); }

  private:
    int fd_;
};

// The load of a large regular file by a codec that reads files itself; nullopt when the file is to be read
// into memory instead (and every failure to open or read it is reported from there). Anything but a
// regular file is left unopened: opening a pipe would let its writer start, and closing it again would cut
// the writer off before the loader reads a byte. Opened without waiting all the same, in case the path was
// replaced by a pipe in between.
std::optional<FileResult> LoadStraightFromFile(WorkingImage& image, const std::filesystem::path& path,
                                               const std::string& name, const LoadOptions& options) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    const FileCloser closer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    if (fileBytes < kDirectFromBytes || fileBytes > MaxFileBytes(options)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kSignatureBytes> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got <= 0) {
        return std::nullopt;
    }
    const ImageCodec* codec = FindCodecForContent(std::span(head.data(), static_cast<std::size_t>(got)));
    if (codec == nullptr || codec->decodeFromFile == nullptr) {
        return std::nullopt;
    }
    WorkingImage decoded;
    const std::optional<DecodeOutcome> outcome = codec->decodeFromFile(fd, fileBytes, decoded, options);
    if (!outcome) {
        return std::nullopt;
    }
    if (!outcome->Ok()) {
        return OpenFailure(name, outcome->code, outcome->reason);
    }
    image.Swap(decoded);
    return FileResult{kSOk, "open", name, {}};
}

}  // namespace

FileResult LoadImageFromMemory(WorkingImage& image, std::span<const std::uint8_t> bytes,
                               const std::string& name, const LoadOptions& options) {
    const ImageCodec* codec = FindCodecForContent(bytes.first(std::min(bytes.size(), kSignatureBytes)));
    if (codec == nullptr) {
        return OpenFailure(name, kEFail, std::string(UnknownFormatReason()));
    }
    WorkingImage decoded;
    const DecodeOutcome outcome = codec->decode(bytes, decoded, options);
    if (!outcome.Ok()) {
        return OpenFailure(name, outcome.code, outcome.reason);
    }
    image.Swap(decoded);
    return FileResult{kSOk, "open", name, {}};
}

namespace {

// Decodes what was read; `name` labels the result.
FileResult LoadFromBytes(WorkingImage& image, const FileBytes& file, const std::string& name,
                         const LoadOptions& options) {
    if (file.notRecognised) {
        return OpenFailure(name, kEFail, std::string(UnknownFormatReason()));
    }
    if (file.tooLarge) {
        return OpenFailure(name, kEFail, "too large: the file is larger than any picture within the limit");
    }
    if (!file.Ok()) {
        return OpenFailure(name, file.errorNumber == ENOMEM ? kEOutOfMemory : kEFail,
                           file.errorNumber == ENOMEM ? "out of memory" : SystemReason(file.errorNumber));
    }
    return LoadImageFromMemory(image, file.Bytes(), name, options);
}

}  // namespace

// A device or pipe that never ends, or a large file of another kind, is refused by its first bytes.
FileResult LoadImageFile(WorkingImage& image, const std::filesystem::path& path, const LoadOptions& options) {
    if (std::optional<FileResult> straight = LoadStraightFromFile(image, path, path.string(), options)) {
        return *straight;
    }
    return LoadFromBytes(image, ReadFileBytes(path, MaxFileBytes(options), {kSignatureBytes, SomeCodecReads}),
                         path.string(), options);
}

FileResult LoadImageFromStandardInput(WorkingImage& image, const LoadOptions& options) {
    // Read from descriptor 0 itself: opened anew (/dev/stdin), a pipe whose writer has gone would wait
    // for another writer forever.
    return LoadFromBytes(
        image, ReadDescriptorBytes(STDIN_FILENO, MaxFileBytes(options), {kSignatureBytes, SomeCodecReads}),
        kStandardStreamName, options);
}

}  // namespace bowmeter
