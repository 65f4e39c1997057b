#pragma once
// One picture file format: how its files are recognised by their first bytes, read into a working image,
// and written from one. Each format lives in its own folder (png/, ...) and gives one ImageCodec.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"

namespace bowmeter {

// How many bytes of a file's start every signature test may look at (fewer when the file is shorter).
inline constexpr std::size_t kSignatureBytes = 32;

// What a file's header declares, read without decoding anything: the picture's size and the pixel memory
// it will take (at the largest depth the header allows, where the depth depends on later chunks).
struct DeclaredPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pixelBytes = 0;
};

// How many bytes of a file's start a header peek may look at (fewer when the file is shorter): enough for
// a JPEG file's frame header behind its metadata markers, most of the time.
inline constexpr std::size_t kHeaderPeekBytes = std::size_t{64} << 10;

// A file whose load is being planned: its start, its size, and the open file to read on in, for a codec
// whose header goes on past the start (a JPEG's frame header behind large metadata, a TIFF's first
// directory, which writers often put at the file's end).
struct PlannedFile {
    std::span<const std::uint8_t> head;  // kHeaderPeekBytes of the file, or all of a shorter file
    std::uint64_t fileBytes = 0;
    int fd = -1;  // -1: nothing past `head` can be read
};

// Up to `length` bytes of `file` from `offset`: from `head` where it reaches, else read from `fd`; fewer
// at the file's end, none when that part cannot be read.
std::vector<std::uint8_t> ReadPlannedBytes(const PlannedFile& file, std::uint64_t offset, std::size_t length);

// What a load will cost in memory, stated by the codec from the code that allocates, before anything is
// allocated.
struct LoadPlan {
    std::optional<DeclaredPicture> picture;  // nullopt when the file does not say (or is damaged)
    // Besides the picture's pixels: the whole file in memory (where it is read so) and the decoder's
    // buffers, at their largest.
    std::uint64_t workingBytes = 0;
};

// What a file's header decides before the rest of the file is read.
struct HeadVerdict {
    CodecOutcome refusal;  // a failure when the header is damaged or declares a picture over the limit
    // The most bytes a whole file with this header can plausibly hold; a stream (whose length is unknown
    // until it ends) that brings more is refused before more is read. UINT64_MAX: the header sets no bound.
    std::uint64_t maxFileBytes = UINT64_MAX;
};

// The largest file of a format that stores at most the working picture's bytes, compressed or not: a PNG
// file is never much larger than the pixels it holds (stored, uncompressed image data adds a few bytes
// per 64 KiB block and per row), and real files add some kilobytes of other chunks and metadata.
std::uint64_t DefaultMaxFileBytes(const CodecSettings& options);

// The picture's pixel memory for a declared size, or nullopt when the size is no picture's.
std::optional<DeclaredPicture> DeclaredAtDepth(std::uint64_t width, std::uint64_t height, int depth);

// From this size on a regular file whose codec decodes files itself (decodeFromFile) is decoded straight
// from the file instead of from a copy of it in memory; a smaller file is read whole, which costs little.
inline constexpr std::uint64_t kStraightFromFileBytes = std::uint64_t{16} << 20;

struct ImageCodec {
    std::string_view formatName;         // "PNG"
    std::string_view filenameExtension;  // file-name patterns separated by ";", e.g. "*.PNG"

    // True when a file that starts with `head` is of this format.
    bool (*hasSignature)(std::span<const std::uint8_t> head);

    // Decodes the whole file `bytes` into `picture`, which is empty. The size limit of `options` is checked
    // from the header before the picture is allocated. On failure `picture` may hold a partly filled
    // picture, which the caller throws away.
    CodecOutcome (*decode)(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                           const CodecSettings& options);

    // Encodes `picture` (never empty) and writes it to the open file `fd`, with the threads of `settings`.
    CodecOutcome (*encode)(const WorkingImage& picture, int fd, const CodecSettings& settings);

    // What loading `file` on up to `threads` threads will cost: the picture its header declares (nullopt
    // when the header does not say or is damaged: decode then says why) and the load's working memory.
    LoadPlan (*planLoad)(const PlannedFile& file, int threads) = nullptr;

    // The memory that encoding `picture` on up to `threads` threads takes besides the picture's pixels.
    std::uint64_t (*planSave)(const DeclaredPicture& picture, int threads) = nullptr;

    // Optional: judges the start `head` of a file (kHeaderPeekBytes of it, or all of a shorter file;
    // `whole` when that is the whole file; `fileBytes` the file's length, UINT64_MAX when a pipe or device
    // does not tell it) before the rest is read or any memory is given to it. A header that goes on past
    // `head` is judged as far as `head` goes.
    HeadVerdict (*judgeHead)(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                             const CodecSettings& options) = nullptr;

    // Optional: the largest file of this format that a picture within the size limit of `options` can
    // need; a longer file is refused as too large before it is read. nullptr: DefaultMaxFileBytes.
    std::uint64_t (*maxFileBytes)(const CodecSettings& options) = nullptr;

    // Optional, for regular files of kStraightFromFileBytes or more: decodes the open file `fd` of
    // `fileBytes` bytes straight from the file, sparing the copy of the whole file in memory; nullopt when
    // this file is to be read into memory and given to `decode` after all. The header has passed
    // `judgeHead` already, as on the way through memory.
    std::optional<CodecOutcome> (*decodeFromFile)(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                                  const CodecSettings& options) = nullptr;
};

}  // namespace bowmeter
