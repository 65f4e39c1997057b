// Load: read the file's first bytes and refuse it at once when no codec reads it, read the whole file,
// check its size, pick the codec by the file's first bytes, decode from memory into a new picture, and
// only then replace the caller's picture.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
