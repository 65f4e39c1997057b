#include "imagefiles/bmp/bmp_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/pixel_formats.h"
#include "imagefiles/bmp/bmp_bitfields.h"
#include "imagefiles/bmp/bmp_format_table.h"
#include "imagefiles/bmp/bmp_header.h"
#include "imagefiles/bmp/bmp_run_lengths.h"
#include "imagefiles/pixels/byte_order.h"
#include "imagefiles/pixels/frame_coverage.h"
#include "imagefiles/pixels/picture_size_limit.h"
#include "plumbing/positional_read.h"
#include "plumbing/system_reason.h"
#include "threads/slice_threads.h"

namespace bowmeter {

namespace {

// The file's colour table: blue, green, red and, in all but OS/2 1.x files, a fourth byte that is
// dropped.
void SetColorTable(std::span<const std::uint8_t> file, const BmpHeader& header, WorkingImage& picture) {
    std::array<RgbQuad, 256> entries{};
    for (int i = 0; i < header.colorCount; ++i) {
        const std::uint8_t* p =
            file.data() + header.colorTableOffset +
            static_cast<std::size_t>(i) * static_cast<std::size_t>(header.colorEntryBytes);
        entries[static_cast<std::size_t>(i)] = RgbQuad{p[0], p[1], p[2], 0};
    }
    picture.SetColorTable(0, header.colorCount, entries.data());
}

// The stored row `i` (0 = the first in the file) is picture row `y`.
int PictureRowOf(const BmpHeader& header, int i) { return header.topDown ? i : header.height - 1 - i; }

// Copies `bytes` on up to `threads` threads, in slices of at least kSliceBytes: most of the
// time of a large copy into a new picture goes into the kernel's making its fresh pages present, which
// then runs in parallel.
constexpr std::size_t kSliceBytes = std::size_t{8} << 20;

void CopyInSlices(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes, int threadLimit) {
    const auto threads =
        std::clamp<std::size_t>(bytes / kSliceBytes, 1, static_cast<std::size_t>(std::max(threadLimit, 1)));
    const std::size_t slice = (bytes + threads - 1) / threads;
    const auto copySlice = [&](std::size_t index) {
        const std::size_t start = index * slice;
        if (start < bytes) {
            std::memcpy(to + start, from + start, std::min(slice, bytes - start));
        }
    };
    RunSlicesOnThreads(threads, copySlice);
}

void CopyRows(const std::uint8_t* pixels, const BmpHeader& header, WorkingImage& picture, int threads) {
    const auto rowBytes = static_cast<std::size_t>(header.storedRowBytes);
    if (!header.topDown) {
        // Stored bottom-up with the picture's own row size: the rows lie as the picture keeps them.
        CopyInSlices(picture.Row(header.height - 1), pixels,
                     rowBytes * static_cast<std::size_t>(header.height), threads);
        return;
    }
    for (int i = 0; i < header.height; ++i) {
        std::memcpy(picture.Row(i), pixels + rowBytes * static_cast<std::size_t>(i), rowBytes);
    }
}

void ConvertRows(const std::uint8_t* pixels, const BmpHeader& header, int depth, WorkingImage& picture) {
    const BitfieldRowConverter converter(header.masks, header.bitsPerPixel, depth);
    const auto rowBytes = static_cast<std::size_t>(header.storedRowBytes);
    for (int i = 0; i < header.height; ++i) {
        converter.Convert(pixels + rowBytes * static_cast<std::size_t>(i),
                          picture.Row(PictureRowOf(header, i)), header.width, picture.RowBytes());
    }
}

// An index past the file's colour table has no colour: such a file is damaged.
CodecOutcome CheckIndices(const WorkingImage& picture, int colorCount) {
    if (colorCount >= (1 << picture.Depth())) {
        return {};
    }
    CodecOutcome outcome;
    VisitPixelFormat(picture.Depth(), [&](auto format) {
        using Format = decltype(format);
        if constexpr (Format::kDepth <= 8) {
            for (int y = 0; y < picture.Height() && outcome.Ok(); ++y) {
                const std::uint8_t* row = picture.Row(y);
                for (int x = 0; x < picture.Width(); ++x) {
                    const std::uint32_t index = Format::IndexAt(row, x);
                    if (index >= static_cast<std::uint32_t>(colorCount)) {
                        outcome =
                            Failure(OutcomeKind::Damaged, "damaged: colour index " + std::to_string(index) +
                                                              " past the colour table's " +
                                                              std::to_string(colorCount) + " entries");
                        break;
                    }
                }
            }
        }
    });
    return outcome;
}

// Reads `bytes` of the file from `offset` into `to` on up to `threadLimit` threads. 0, or the errno of a
// failed read; ENODATA when the file ends early.
int ReadInSlices(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t bytes, int threadLimit) {
    const PositionalRead read = ReadAtOnThreads(fd, offset, to, bytes, threadLimit);
    if (read.errorNumber != 0) {
        return read.errorNumber;
    }
    return read.bytes < bytes ? ENODATA : 0;
}

// What the headers give, checked up to the size limit and the file's extent.
struct PreparedBmp {
    BmpHeader header;
    const BmpConversion* conversion = nullptr;
};

CodecOutcome Prepare(std::span<const std::uint8_t> head, std::uint64_t fileBytes,
                     const CodecSettings& options, PreparedBmp& prepared) {
    BmpHeader& header = prepared.header;
    if (CodecOutcome read = ReadBmpHeader(head, fileBytes, header); !read.Ok()) {
        return read;
    }
    prepared.conversion = FindBmpConversion(header);
    if (prepared.conversion == nullptr) {
        return Failure(OutcomeKind::Damaged, "damaged: " + std::to_string(header.bitsPerPixel) +
                                                 " bits per pixel with this compression");
    }
    if (auto tooLarge = TooLargeReason(static_cast<std::uint64_t>(header.width),
                                       static_cast<std::uint64_t>(header.height), prepared.conversion->depth,
                                       options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    return CheckBmpExtent(fileBytes, header);
}

// Rows above the code's end and rows a jump passes over keep index 0 without a byte of the file: a code
// that sets too few of its picture's rows (frame_coverage.h) is refused before the picture is allocated.
CodecOutcome CheckRunLengthCover(std::span<const std::uint8_t> code, const BmpHeader& header) {
    int rows = 0;
    if (CodecOutcome walked =
            CountRunLengthRows(code, header.width, header.height, header.storage == BmpStorage::kRle4, rows);
        !walked.Ok()) {
        return walked;
    }
    const auto width = static_cast<std::uint64_t>(header.width);
    if (!CoversPlausibly(width * static_cast<std::uint64_t>(header.height),
                         width * static_cast<std::uint64_t>(rows))) {
        return Failure(OutcomeKind::Damaged, "damaged: the data covers " + std::to_string(rows) + " of " +
                                                 std::to_string(header.height) + " rows");
    }
    return {};
}

// Bytes a file may hold past its pixels: a colour profile, or what a writer left there.
constexpr std::uint64_t kTrailingBytes = std::uint64_t{16} << 20;

}  // namespace

HeadVerdict JudgeBmpHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t /*fileBytes*/,
                         const CodecSettings& options) {
    PreparedBmp prepared;
    if (CodecOutcome ready = Prepare(head, whole ? head.size() : UINT64_MAX, options, prepared);
        !ready.Ok()) {
        return HeadVerdict{std::move(ready)};
    }
    const BmpHeader& header = prepared.header;
    const auto rows = static_cast<std::uint64_t>(header.height);
    // The longest pixel data for the picture: every row stored, or, run-length coded, a run of one pixel
    // (two bytes) for each pixel and an end of row for each row.
    const std::uint64_t pixelBytes =
        header.storage == BmpStorage::kRle8 || header.storage == BmpStorage::kRle4
            ? 2 * (static_cast<std::uint64_t>(header.width) + 1) * rows + 2
            : header.storedRowBytes * rows;
    const std::uint64_t end = std::max<std::uint64_t>(
        header.pixelOffset + std::max<std::uint64_t>(pixelBytes, header.declaredPixelBytes),
        header.declaredFileBytes);
    return HeadVerdict{{}, end + kTrailingBytes};
}

std::optional<CodecOutcome> DecodeBmpFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                              const CodecSettings& options) {
    // Everything before the pixels: the headers, the masks and the colour table.
    constexpr std::uint64_t kHeadBytes = std::uint64_t{64} << 10;
    std::uint8_t start[kBmpFileHeaderBytes] = {};
    if (fileBytes < kBmpFileHeaderBytes || ReadAt(fd, 0, start, sizeof start).bytes != sizeof start) {
        return std::nullopt;
    }
    const std::uint64_t headBytes = std::min<std::uint64_t>(
        fileBytes, std::max<std::uint64_t>(kHeadBytes, LoadLittleEndian32(start + 10)));
    std::vector<std::uint8_t> head;
    try {
        head.resize(static_cast<std::size_t>(headBytes));
    } catch (const std::bad_alloc&) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    if (ReadInSlices(fd, 0, head.data(), head.size(), options.threads) != 0) {
        return std::nullopt;  // read as a whole, which gives the reason
    }
    PreparedBmp prepared;
    if (CodecOutcome ready = Prepare(head, fileBytes, options, prepared); !ready.Ok()) {
        return ready;
    }
    const BmpHeader& header = prepared.header;
    if (prepared.conversion->route != BmpRoute::kCopyRows || header.topDown) {
        return std::nullopt;  // converted, coded or top-down rows are decoded from memory
    }
    if (!picture.CreateForDecoding(header.width, header.height, prepared.conversion->depth,
                                   prepared.conversion->hasAlpha)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    if (header.bitsPerPixel <= 8) {
        SetColorTable(head, header, picture);
    }
    // Bottom-up rows of the picture's own row size: the pixels lie in the file as the picture keeps them.
    if (const int error = ReadInSlices(fd, header.pixelOffset, picture.Row(header.height - 1),
                                       header.pixelBytes, options.threads);
        error != 0) {
        return error == ENODATA ? Failure(OutcomeKind::Damaged, "damaged: the file ends too early")
                                : Failure(OutcomeKind::System, "cannot read: " + SystemReason(error));
    }
    if (header.bitsPerPixel <= 8) {
        return CheckIndices(picture, header.colorCount);
    }
    return CodecOutcome{};
}

CodecOutcome DecodeBmp(std::span<const std::uint8_t> file, WorkingImage& picture,
                       const CodecSettings& options) {
    PreparedBmp prepared;
    if (CodecOutcome ready = Prepare(file, file.size(), options, prepared); !ready.Ok()) {
        return ready;
    }
    const BmpHeader& header = prepared.header;
    const BmpConversion* conversion = prepared.conversion;
    const std::span<const std::uint8_t> pixels = file.subspan(header.pixelOffset, header.pixelBytes);
    if (conversion->route == BmpRoute::kRunLengths) {
        if (CodecOutcome covered = CheckRunLengthCover(pixels, header); !covered.Ok()) {
            return covered;
        }
    }
    // Runs may skip pixels, which then keep index 0: those pictures start cleared. Every other route
    // writes every byte of every row.
    const bool created =
        conversion->route == BmpRoute::kRunLengths
            ? picture.Create(header.width, header.height, conversion->depth, conversion->hasAlpha)
            : picture.CreateForDecoding(header.width, header.height, conversion->depth, conversion->hasAlpha);
    if (!created) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    if (header.bitsPerPixel <= 8) {
        SetColorTable(file, header, picture);
    }
    switch (conversion->route) {
        case BmpRoute::kCopyRows:
            CopyRows(pixels.data(), header, picture, options.threads);
            break;
        case BmpRoute::kRunLengths:
            if (CodecOutcome runs = DecodeRunLengths(pixels, picture); !runs.Ok()) {
                return runs;
            }
            break;
        case BmpRoute::kBitfieldsTo555:
        case BmpRoute::kBitfieldsTo32:
            ConvertRows(pixels.data(), header, conversion->depth, picture);
            break;
    }
    if (header.bitsPerPixel <= 8) {
        return CheckIndices(picture, header.colorCount);
    }
    return {};
}

}  // namespace bowmeter
