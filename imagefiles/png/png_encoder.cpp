#include "imagefiles/png/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "imagefiles/deflate/band_deflater.h"
#include "imagefiles/deflate/banded_deflate.h"
#include "imagefiles/pixels/byte_order.h"
#include "imagefiles/png/png_filtered_bands.h"
#include "imagefiles/png/png_signature.h"
#include "imagefiles/png/png_wide_rows.h"
#include "plumbing/file_sink.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

// One chunk: length, type, data, and the CRC over type and data.
bool WriteChunk(FileSink& sink, const char (&type)[5], const std::uint8_t* data, std::size_t length) {
    std::array<std::uint8_t, 8> head{};
    StoreBigEndian32(head.data(), static_cast<std::uint32_t>(length));
    std::memcpy(head.data() + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
    if (length > 0) {
        crc = libdeflate_crc32(crc, data, length);
    }
    std::array<std::uint8_t, 4> tail{};
    StoreBigEndian32(tail.data(), crc);
    return sink.Append(head.data(), head.size()) && (length == 0 || sink.Append(data, length)) &&
           sink.Append(tail.data(), tail.size());
}

CodecOutcome WriteFailure(const FileSink& sink) {
    return Failure(OutcomeKind::System, "cannot write: " + SystemReason(sink.ErrorNumber()));
}

// Rows too wide for bands of whole rows: piece by piece on the calling thread with zlib (png_wide_rows.h),
// one filter for all rows. Its settings are those measured for zlib on 24-megapixel pictures: on flat
// pictures (at least three quarters of the sampled bytes equal to the one a pixel to their left) Z_RLE at
// level 1 with the Sub filter, on the others level 2 with the Up filter; indexed pictures unfiltered.
CodecOutcome EncodeWideRows(const WorkingImage& picture, const PngLayout& layout,
                            const PngFiltering& filtering, FileSink& sink) {
    const bool indexed = layout.colorType == kPngIndexed;
    const bool flat = indexed || WideRowsRunShare(picture) >= 0.75;
    const PngRowFilter filter = !filtering.measurePerBand ? filtering.filter
                                : indexed                 ? PngRowFilter::kNone
                                : flat                    ? PngRowFilter::kSub
                                                          : PngRowFilter::kUp;
    const ZlibPieceSink writePiece = [&sink](std::span<const std::uint8_t> piece) {
        return WriteChunk(sink, "IDAT", piece.data(), piece.size());
    };
    switch (DeflateWideRows(picture, static_cast<int>(filter), flat ? 1 : 2,
                            flat ? Z_RLE : Z_DEFAULT_STRATEGY, writePiece)) {
        case WideRowStatus::kOk:
            return {};
        case WideRowStatus::kOutOfMemory:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case WideRowStatus::kWriteFailed:
            return WriteFailure(sink);
        case WideRowStatus::kZlibFailed:
            break;
    }
    return Failure(OutcomeKind::CannotEncode, "cannot encode: zlib failed");
}

// The image data in bands of whole rows, compressed on several threads. A band's first row is filtered
// against the row above it in the picture, so the filtered bytes are the same however the rows are banded
// as long as the filters are.
CodecOutcome EncodeImageData(const WorkingImage& picture, const PngLayout& layout,
                             const PngFiltering& filtering, const PngBanding& banding, FileSink& sink) {
    if (layout.rowBytes + 1 > kWideRowBytes) {
        return EncodeWideRows(picture, layout, filtering, sink);
    }
    const std::size_t rowsPerBand = std::max<std::size_t>(1, banding.bandBytes / (layout.rowBytes + 1));
    const std::size_t rowsPerPiece = std::max<std::size_t>(1, banding.pieceBytes / (layout.rowBytes + 1));
    const std::size_t rowsPerDensePiece =
        std::max<std::size_t>(1, banding.densePieceBytes / (layout.rowBytes + 1));
    std::optional<PngFilteredBands> bands;
    try {
        bands.emplace(picture, layout, filtering, rowsPerBand, rowsPerPiece, rowsPerDensePiece);
    } catch (const std::bad_alloc&) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    const BandPieceMaker makeBand = [&bands](std::size_t index, std::size_t piece,
                                             std::vector<std::uint8_t>& out, BandDeflater& deflater) {
        return bands->Make(index, piece, out, deflater);
    };
    const StreamPieceSink writePiece = [&sink](std::span<const std::uint8_t> piece) {
        return WriteChunk(sink, "IDAT", piece.data(), piece.size());
    };
    const std::size_t bandCount = bands->BandCount();
    const int threads = static_cast<int>(
        std::min<std::size_t>(bandCount, static_cast<std::size_t>(std::max(banding.threads, 1))));
    switch (DeflateInBands(bandCount, threads, makeBand, writePiece)) {
        case BandedDeflateStatus::kOk:
            return {};
        case BandedDeflateStatus::kOutOfMemory:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case BandedDeflateStatus::kSinkFailed:
            break;
    }
    return WriteFailure(sink);
}

}  // namespace

// The filters:
//  - Indexed pictures are never filtered: a difference of two palette indices means nothing.
//  - Other pictures take, band by band, the filter that compresses a sample of the band's first rows
//    smallest, Sub where two tie. On the flat arc pictures (long runs of white after Grey) the samples
//    mostly take Up, some None; on the photo-like picture of Save/photo/24 (gradients with noise shared by
//    the channels) Up on all bands but the first. The files of Save/<kind>/24 in bowmeter-bench then take
//    89 kB (rgb), 115 kB (rgba), 39 kB (palette) and 39.4 MB (photo), against 95 kB, 116 kB, 39 kB and
//    44.5 MB with zlib (Z_RLE at level 1 with Sub on the flat pictures, level 2 with Up on the photo).
PngFiltering ChooseFiltering(const WorkingImage& picture) {
    if (PngLayoutOf(picture).colorType == kPngIndexed) {
        return PngFiltering{PngRowFilter::kNone, false};
    }
    return PngFiltering{PngRowFilter::kSub, true};
}
std::uint64_t PngSaveWorkingBytes(int threads) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // A thread's piece with its history, and its deflater: the match table (256 KiB), the block buffer
    // (up to a piece's compressed bytes) and a block's sequences (up to 1 MiB).
    constexpr std::uint64_t kPerThread = 2 * std::uint64_t{kDefaultPieceBytes} + kBandHistoryBytes + 2 * kMiB;
    // The bands made or waiting, two a thread, each with at most about its input's bytes compressed.
    constexpr std::uint64_t kPerWaitingBand = std::uint64_t{kDefaultBandBytes} + kDefaultBandBytes / 16;
    const auto count = static_cast<std::uint64_t>(std::max(threads, 1));
    return count * (kPerThread + 2 * kPerWaitingBand) + kMiB;  // and the file writer's block
}

PngBanding DefaultBanding(int threads) { return PngBanding{std::max(threads, 1), kDefaultBandBytes}; }

CodecOutcome EncodePngFile(const WorkingImage& picture, int fd, const CodecSettings& settings) {
    return EncodePngFile(picture, fd, ChooseFiltering(picture), DefaultBanding(settings.threads));
}

CodecOutcome EncodePngFile(const WorkingImage& picture, int fd, const PngFiltering& filtering,
                           const PngBanding& banding) {
    const PngLayout layout = PngLayoutOf(picture);
    FileSink sink(fd);

    std::array<std::uint8_t, 13> header{};
    StoreBigEndian32(header.data(), static_cast<std::uint32_t>(picture.Width()));
    StoreBigEndian32(header.data() + 4, static_cast<std::uint32_t>(picture.Height()));
    header[8] = layout.bitDepth;
    header[9] = layout.colorType;  // compression, filter method and interlace stay 0
    if (!sink.Append(kPngSignature.data(), kPngSignature.size()) ||
        !WriteChunk(sink, "IHDR", header.data(), header.size())) {
        return WriteFailure(sink);
    }
    if (layout.colorType == kPngIndexed) {
        // The whole colour table: 2, 16 or 256 entries, as the bit depth allows.
        std::vector<std::uint8_t> palette;
        for (int i = 0; i < picture.Colors().size; ++i) {
            const RgbQuad& entry = picture.Colors().entries[static_cast<std::size_t>(i)];
            palette.insert(palette.end(), {entry.red, entry.green, entry.blue});
        }
        if (!WriteChunk(sink, "PLTE", palette.data(), palette.size())) {
            return WriteFailure(sink);
        }
    }

    CodecOutcome outcome = EncodeImageData(picture, layout, filtering, banding, sink);
    if (!outcome.Ok()) {
        return outcome;
    }
    if (!WriteChunk(sink, "IEND", nullptr, 0) || !sink.Flush()) {
        return WriteFailure(sink);
    }
    return {};
}

}  // namespace bowmeter
