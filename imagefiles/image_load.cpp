// Load: read the file's first bytes and refuse it at once when no codec reads it, when it is longer than
// its codec can need for a picture within the limit, or when its codec refuses the header there; read the
// whole file, pick the codec by the file's first bytes, decode from memory into a new picture, and only
// then replace the caller's picture. A large file whose codec reads files itself (PNG on both of its
// paths, uncompressed BMP) goes from the file straight into the new picture, read a piece at a time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "plumbing/file_bytes.h"
#include "plumbing/positional_read.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

FileResult OpenResult(const std::string& name, CodecOutcome outcome) {
    return FileResult{outcome.Code(), outcome.kind, "open", name, std::move(outcome.reason), {}};
}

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
                                               const std::string& name, const CodecSettings& options) {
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
    if (fileBytes < kStraightFromFileBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> head(kHeaderPeekBytes);
    const PositionalRead got = ReadAt(fd, 0, head.data(), head.size());
    if (got.bytes == 0) {
        return std::nullopt;
    }
    head.resize(got.bytes);
    const ImageCodec* codec =
        FindCodecForContent(std::span(head).first(std::min(head.size(), kSignatureBytes)));
    if (codec == nullptr || codec->decodeFromFile == nullptr || fileBytes > MaxFileBytesOf(*codec, options)) {
        return std::nullopt;
    }
    // The header is judged as on the way through memory, so that its refusals read the same.
    if (codec->judgeHead != nullptr) {
        HeadVerdict verdict = codec->judgeHead(head, head.size() >= fileBytes, fileBytes, options);
        if (!verdict.refusal.Ok()) {
            return OpenResult(name, std::move(verdict.refusal));
        }
    }
    WorkingImage decoded;
    const std::optional<CodecOutcome> outcome = codec->decodeFromFile(fd, fileBytes, decoded, options);
    if (!outcome) {
        return std::nullopt;
    }
    if (!outcome->Ok()) {
        return OpenResult(name, *outcome);
    }
    image.Swap(decoded);
    return OpenResult(name, {});
}

}  // namespace

FileResult LoadImageFromMemory(WorkingImage& image, std::span<const std::uint8_t> bytes,
                               const std::string& name, const CodecSettings& options) {
    const ImageCodec* codec = FindCodecForContent(bytes.first(std::min(bytes.size(), kSignatureBytes)));
    if (codec == nullptr) {
        return OpenResult(name, Failure(OutcomeKind::NotAPicture, std::string(UnknownFormatReason())));
    }
    WorkingImage decoded;
    const CodecOutcome outcome = codec->decode(bytes, decoded, options);
    if (!outcome.Ok()) {
        return OpenResult(name, outcome);
    }
    image.Swap(decoded);
    return OpenResult(name, {});
}

namespace {

// What the start of a file decided before the rest was read.
struct StartJudgement {
    std::optional<CodecOutcome> refusal;  // the codec's reason for refusing the header
    std::uint64_t bound = UINT64_MAX;     // the most bytes a stream with this header may bring
};

// The start check of a load: a file no codec reads is refused by its first bytes; a header its codec
// refuses (damaged, or a picture over the limit) is refused before the rest is read; a file may hold no
// more than its codec can need for a picture within the limit (files are told apart by their content,
// so the codec is known only from the first bytes), and a stream no more than its header's picture can
// need. What was decided is kept in `judgement`.
StartCheck JudgeStart(const CodecSettings& options, StartJudgement& judgement) {
    return StartCheck{
        kHeaderPeekBytes,
        [&options, &judgement](std::span<const std::uint8_t> start, bool whole,
                               std::uint64_t fileBytes) -> std::optional<StartBounds> {
            const ImageCodec* codec =
                FindCodecForContent(start.first(std::min(start.size(), kSignatureBytes)));
            if (codec == nullptr) {
                return std::nullopt;
            }
            StartBounds bounds{MaxFileBytesOf(*codec, options), UINT64_MAX};
            // A file too long for the codec is refused as such, whatever its header says.
            if (codec->judgeHead == nullptr || (fileBytes != UINT64_MAX && fileBytes > bounds.fileBytes)) {
                return bounds;
            }
            HeadVerdict verdict = codec->judgeHead(start, whole, fileBytes, options);
            if (!verdict.refusal.Ok()) {
                judgement.refusal = std::move(verdict.refusal);
                return std::nullopt;
            }
            judgement.bound = verdict.maxFileBytes;
            bounds.streamBytes = verdict.maxFileBytes;
            return bounds;
        }};
}

// Decodes what was read; `name` labels the result.
FileResult LoadFromBytes(WorkingImage& image, const FileBytes& file, const StartJudgement& judgement,
                         const std::string& name, const CodecSettings& options) {
    if (judgement.refusal) {
        return OpenResult(name, *judgement.refusal);
    }
    if (file.notRecognised) {
        return OpenResult(name, Failure(OutcomeKind::NotAPicture, std::string(UnknownFormatReason())));
    }
    if (file.tooLarge && file.pastStreamBound) {
        return OpenResult(
            name, Failure(OutcomeKind::TooLarge, "too large: the file goes on past the " +
                                                     std::to_string(judgement.bound) +
                                                     " bytes that the picture its header declares can need"));
    }
    if (file.tooLarge) {
        return OpenResult(name, Failure(OutcomeKind::TooLarge,
                                        "too large: the file is larger than any picture within the limit"));
    }
    if (!file.Ok()) {
        return OpenResult(name, file.errorNumber == ENOMEM
                                    ? Failure(OutcomeKind::OutOfMemory, "out of memory")
                                    : Failure(OutcomeKind::System, SystemReason(file.errorNumber)));
    }
    return LoadImageFromMemory(image, file.Bytes(), name, options);
}

}  // namespace

// A device or pipe that never ends, or a large file of another kind, is refused by its first bytes; a
// file whose header is damaged or declares too much, by its header, before the rest is read.
FileResult LoadImageFile(WorkingImage& image, const std::filesystem::path& path,
                         const CodecSettings& options) {
    FileResult result = [&] {
        if (std::optional<FileResult> straight = LoadStraightFromFile(image, path, path.string(), options)) {
            return *std::move(straight);
        }
        StartJudgement judgement;
        const FileBytes file = ReadFileBytes(path, LargestMaxFileBytes(options),
                                             JudgeStart(options, judgement), options.threads);
        return LoadFromBytes(image, file, judgement, path.string(), options);
    }();
    NoteFolderOfBareName(result, path);
    return result;
}

FileResult LoadImageFromStandardInput(WorkingImage& image, const CodecSettings& options) {
    // Read from descriptor 0 itself: opened anew (/dev/stdin), a pipe whose writer has gone would wait
    // for another writer forever.
    StartJudgement judgement;
    const FileBytes file = ReadDescriptorBytes(STDIN_FILENO, LargestMaxFileBytes(options),
                                               JudgeStart(options, judgement), options.threads);
    return LoadFromBytes(image, file, judgement, kStandardStreamName, options);
}

}  // namespace bowmeter
