#include "imagefiles/png/fast_png_decoder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "imagefiles/pixels/picture_size_limit.h"
#include "imagefiles/png/idat_file_input.h"
#include "imagefiles/png/png_chunk_scan.h"
#include "imagefiles/png/png_chunk_survey.h"
#include "imagefiles/png/png_format_table.h"
#include "imagefiles/png/png_unfilter.h"
#include "threads/band_handover.h"
#include "threads/pixel_prefault.h"

namespace bowmeter {

namespace {

// Rows are inflated and unfiltered in bands of about this many bytes: small enough that a band's inflated
// bytes are still in the core's own cache when its rows are unfiltered, large enough that the steps
// between bands cost nothing to speak of.
constexpr std::uint64_t kBandBytes = std::uint64_t{256} << 10;

// When bands are inflated on one thread and unfiltered on another, they are handed over kBandsPerSlot at a
// time (each handover wakes the other thread, which in a virtual machine costs some tens of microseconds
// of the inflating thread's time), and the inflater runs up to kSlots slots ahead, enough that neither
// side waits for the other's small delays.
constexpr int kBandsPerSlot = 4;
constexpr std::size_t kSlots = 3;
// Below this many bands a helper thread costs about as much to start as it saves.
constexpr std::uint64_t kLeastBandsForTwoThreads = 4;
// Two threads pay where the inflating takes several times longer than the unfiltering: literal-heavy data,
// at least one compressed byte for every this many inflated bytes (a photo saved by a common encoder: one
// for two). On data that compresses far better (flat pictures: one for 40 to 80) both steps are short, and
// the copy into the slots and the waits between the threads cost about what the overlap saves.
constexpr std::uint64_t kMostInflatedPerCompressedByteForTwoThreads = 8;

// The row layout for a file of 8-bit samples, and the picture depth it writes.
struct LayoutChoice {
    PngRowLayout layout;
    int depth;
};

std::optional<LayoutChoice> ChooseLayout(const PngChunkScan& scan) {
    const bool keyed = scan.colorKey.has_value();
    switch (scan.header.colorType) {
        case 0:
            return keyed ? LayoutChoice{PngRowLayout::kGreyKeyToBgra, 32}
                         : LayoutChoice{PngRowLayout::kIndex, 8};
        case 2:
            return keyed ? LayoutChoice{PngRowLayout::kRgbKeyToBgra, 32}
                         : LayoutChoice{PngRowLayout::kRgbToBgr, 24};
        case 3:
            return LayoutChoice{PngRowLayout::kIndex, 8};
        case 4:
            return LayoutChoice{PngRowLayout::kGreyAlphaToBgra, 32};
        case 6:
            return LayoutChoice{PngRowLayout::kRgbaToBgra, 32};
        default:
            return std::nullopt;
    }
}

// The colour table the conversion table asks for: the palette then black, or the 8-bit grey ramp.
bool WriteColorTable(const PngConversion& conversion, const PngChunkScan& scan, WorkingImage& image) {
    std::array<RgbQuad, 256> entries{};
    int count = 0;
    if (conversion.colors == ColorTableSource::kPalette) {
        count = scan.paletteSize;
        for (int i = 0; i < count; ++i) {
            const PngPaletteEntry& p = scan.palette[static_cast<std::size_t>(i)];
            entries[static_cast<std::size_t>(i)] = RgbQuad{p.blue, p.green, p.red, 0};
        }
    } else if (conversion.colors == ColorTableSource::kGreyRamp) {
        const ColorTable ramp = GreyRamp(8);
        entries = ramp.entries;
        count = ramp.size;
    } else {
        return conversion.depth > 8;
    }
    image.SetColorTable(0, count, entries.data());
    return true;
}

// The zlib stream's bytes in all the IDAT pieces, and its first byte (CMF): 0 when there are none.
struct IdatBytes {
    std::uint64_t total = 0;
    std::uint8_t method = 0;
};

IdatBytes MeasureIdat(const PngChunkScan& scan, PieceReader& file) {
    IdatBytes bytes;
    for (const PngFileRange& range : scan.idatRanges) {
        if (bytes.total == 0 && range.length > 0) {
            const std::span<const std::uint8_t> first = file.Read(range.offset, 1);
            bytes.method = first.empty() ? 0 : first.front();
        }
        bytes.total += range.length;
    }
    return bytes;
}

// The zlib header names a window of 2^(8 + CINFO) bytes. zlib as libspng uses it accepts back references
// up to 32 KiB whatever the header says, StrictInflater likewise; a stricter zlib build would refuse those
// past the declared window. Only when the whole output fits in the declared window can no reference reach
// past it, so the fast path takes a smaller window only then.
bool WindowCoversStream(std::uint8_t method, std::uint64_t inflatedBytes) {
    const int windowBits = 8 + (method >> 4);
    return windowBits >= 15 || inflatedBytes <= (std::uint64_t{1} << windowBits);
}

FastDecodeResult Declined(FastDecline decline) { return FastDecodeResult{decline, {}, {}}; }

const char* FastDeclineName(FastDecline decline) {
    switch (decline) {
        case FastDecline::kNone:
            return "decoded";
        case FastDecline::kImageNotEmpty:
            return "image not empty";
        case FastDecline::kChunks:
            return "chunks";
        case FastDecline::kUnhandledFormat:
            return "unhandled format";
        case FastDecline::kTooLarge:
            return "too large";
        case FastDecline::kSmallWindow:
            return "small window";
        case FastDecline::kTooLittleData:
            return "too little data";
        case FastDecline::kOutOfMemory:
            return "out of memory";
        case FastDecline::kBadFilterType:
            return "bad filter type";
        case FastDecline::kInflate:
            return "inflate";
    }
    return "unknown";
}

// Rows of at most a band: whole rows a band at a time, on the calling thread alone.
FastDecodeResult FillInBands(StrictInflater& inflater, const WorkingImage& decoded, PngRowLayout layout,
                             const std::array<std::uint8_t, 3>& key, int rowsPerBand, std::size_t rowBytes,
                             PixelPrefaulter& prefaulter) {
    const int height = decoded.Height();
    for (int first = 0; first < height; first += rowsPerBand) {
        const int end = std::min(height, first + rowsPerBand);
        const std::size_t bandBytes = static_cast<std::size_t>(end - first) * rowBytes;
        const std::span<const std::uint8_t> band = inflater.Fill(bandBytes);
        if (band.size() < bandBytes) {
            return FastDecodeResult{FastDecline::kInflate, {}, inflater.Status()};
        }
        if (!UnfilterPngRows(layout, band.first(bandBytes), decoded, key, first, end)) {
            return Declined(FastDecline::kBadFilterType);
        }
        inflater.Consume(bandBytes);
        prefaulter.RowsDone(end);
    }
    return {};
}

// The same on two threads: the calling thread inflates the bands and hands them over to a helper,
// kBandsPerSlot at a time, which unfilters them in order while the next ones are inflated. The first band
// in order that fails gives the verdict, as on one thread: a bad filter type stops the inflating, an
// inflate failure ends the bands the helper gets. nullopt when the helper or the handover cannot be had;
// the inflater is then untouched.
std::optional<FastDecodeResult> FillInBandsOnTwoThreads(StrictInflater& inflater, const WorkingImage& decoded,
                                                        PngRowLayout layout,
                                                        const std::array<std::uint8_t, 3>& key,
                                                        int rowsPerBand, std::size_t rowBytes,
                                                        PixelPrefaulter& prefaulter) {
    const int height = decoded.Height();
    const int rowsPerSlot = rowsPerBand * kBandsPerSlot;
    BandHandover handover(kSlots, static_cast<std::size_t>(rowsPerSlot) * rowBytes);
    if (!handover.Ready()) {
        return std::nullopt;
    }
    bool badFilterType = false;  // the helper's; read once it is joined
    const auto unfilterBands = [&] {
        for (int first = 0; first < height; first += rowsPerSlot) {
            const std::span<const std::uint8_t> bands = handover.Take();
            if (bands.empty()) {
                return;  // the inflater failed in these bands
            }
            const int end = first + static_cast<int>(bands.size() / rowBytes);
            if (!UnfilterPngRows(layout, bands, decoded, key, first, end)) {
                badFilterType = true;
                handover.Stop();
                return;
            }
            handover.Release();
            prefaulter.RowsDone(end);
        }
    };
    std::thread helper;
    try {
        helper = std::thread(unfilterBands);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    FastDecodeResult result;
    int rowsInSlot = 0;  // rows added to the slot being made
    for (int first = 0; first < height; first += rowsPerBand) {
        const int end = std::min(height, first + rowsPerBand);
        const std::size_t bytes = static_cast<std::size_t>(end - first) * rowBytes;
        const std::span<const std::uint8_t> band = inflater.Fill(bytes);
        if (band.size() < bytes) {
            result = FastDecodeResult{FastDecline::kInflate, {}, inflater.Status()};
            break;
        }
        if (!handover.Add(band.first(bytes))) {
            break;  // a bad filter type in an earlier slot
        }
        inflater.Consume(bytes);
        rowsInSlot += end - first;
        if (rowsInSlot == rowsPerSlot || end == height) {
            handover.Publish();
            rowsInSlot = 0;
        }
    }
    if (rowsInSlot > 0) {
        handover.Publish();  // the bands before the one the inflater failed in, to be checked as well
    }
    handover.Close();
    helper.join();
    if (badFilterType) {
        return Declined(FastDecline::kBadFilterType);  // in a band before any that the inflater failed in
    }
    return result;
}

// Rows wider than a band: each row's filter byte, then its pixels a piece at a time.
FastDecodeResult FillInPieces(StrictInflater& inflater, const WorkingImage& decoded, PngRowLayout layout,
                              const std::array<std::uint8_t, 3>& key, int piecePixels, int pngPixelBytes,
                              PixelPrefaulter& prefaulter) {
    const int width = decoded.Width();
    for (int y = 0; y < decoded.Height(); ++y) {
        const std::span<const std::uint8_t> filter = inflater.Fill(1);
        if (filter.empty()) {
            return FastDecodeResult{FastDecline::kInflate, {}, inflater.Status()};
        }
        const int filterType = filter[0];
        inflater.Consume(1);
        for (int x = 0; x < width; x += piecePixels) {
            const std::size_t bytes = static_cast<std::size_t>(std::min(piecePixels, width - x)) *
                                      static_cast<std::size_t>(pngPixelBytes);
            const std::span<const std::uint8_t> piece = inflater.Fill(bytes);
            if (piece.size() < bytes) {
                return FastDecodeResult{FastDecline::kInflate, {}, inflater.Status()};
            }
            if (!UnfilterPngRowPiece(layout, filterType, piece.first(bytes), decoded, key, y, x)) {
                return Declined(FastDecline::kBadFilterType);
            }
            inflater.Consume(bytes);
        }
        prefaulter.RowsDone(y + 1);
    }
    return {};
}

}  // namespace

std::string DescribeFastDecodeResult(const FastDecodeResult& result) {
    std::string words = FastDeclineName(result.decline);
    if (result.decline == FastDecline::kChunks) {
        words += std::string(": ") + PngScanStatusName(result.chunks);
    } else if (result.decline == FastDecline::kInflate) {
        words += std::string(": ") + InflateStatusName(result.inflate);
    }
    return words;
}

FastDecodePieces PlanFastDecodePieces(std::uint64_t rowBytes, int pngPixelBytes, std::uint32_t height) {
    FastDecodePieces pieces;
    if (rowBytes <= kBandBytes) {
        pieces.rowsPerBand = static_cast<int>(std::clamp<std::uint64_t>(kBandBytes / rowBytes, 1, height));
        pieces.largestPiece = static_cast<std::size_t>(pieces.rowsPerBand * rowBytes);
        return pieces;
    }
    pieces.piecePixels = static_cast<int>(
        std::min<std::uint64_t>(kMaxRowPiecePixels, kBandBytes / static_cast<std::uint64_t>(pngPixelBytes)));
    pieces.largestPiece =
        static_cast<std::size_t>(pieces.piecePixels) * static_cast<std::size_t>(pngPixelBytes);
    return pieces;
}

FastDecodeResult TryFastDecode(std::span<const std::uint8_t> file, WorkingImage& image,
                               const CodecSettings& options) {
    PieceReader reader(file);
    return TryFastDecode(reader, image, options);
}

FastDecodeResult TryFastDecode(PieceReader& file, WorkingImage& image, const CodecSettings& options) {
    if (!image.IsNull()) {
        return Declined(FastDecline::kImageNotEmpty);
    }
    PngChunkScan scan;
    if (const PngScanStatus status = ScanPngChunks(file, scan); status != PngScanStatus::kTaken) {
        return FastDecodeResult{FastDecline::kChunks, status, {}};
    }
    const PngHeader& header = scan.header;
    const auto choice = ChooseLayout(scan);
    const PngConversion* conversion = FindPngConversion(header.colorType, header.bitDepth, scan.hasTrns);
    // The shared conversion table decides depth and alpha; a layout that disagrees with it is not used.
    if (!choice || conversion == nullptr || conversion->depth != choice->depth ||
        conversion->hasAlpha != (choice->depth == 32)) {
        return Declined(FastDecline::kUnhandledFormat);
    }
    if (TooLargeReason(header.width, header.height, conversion->depth, options.maxPixelBytes)) {
        return Declined(FastDecline::kTooLarge);
    }

    // Every row: a filter byte, then the pixels.
    std::uint64_t rowBytes = 0;
    std::uint64_t inflatedBytes = 0;
    const auto pngPixelBytes = static_cast<std::uint64_t>(PngBytesPerPixel(choice->layout));
    if (__builtin_mul_overflow(std::uint64_t{header.width}, pngPixelBytes, &rowBytes) ||
        __builtin_add_overflow(rowBytes, 1, &rowBytes) ||
        __builtin_mul_overflow(rowBytes, std::uint64_t{header.height}, &inflatedBytes) ||
        inflatedBytes > std::numeric_limits<std::size_t>::max() / 2) {
        return Declined(FastDecline::kTooLarge);
    }
    // The IDAT pieces are inflated where they lie in the file, one after the other.
    const IdatBytes idat = MeasureIdat(scan, file);
    // A zlib stream: two header bytes, the deflate data, four checksum bytes.
    if (idat.total < 6) {
        return FastDecodeResult{FastDecline::kInflate, {}, InflateStatus::kTruncatedInput};
    }
    if (!WindowCoversStream(idat.method, inflatedBytes)) {
        return Declined(FastDecline::kSmallWindow);
    }
    // Too little image data to fill the rows: no memory is given to the picture, and libspng's path
    // refuses the file.
    if (inflatedBytes > MaxInflatedBytes(idat.total)) {
        return Declined(FastDecline::kTooLittleData);
    }
    const FastDecodePieces pieces =
        PlanFastDecodePieces(rowBytes, static_cast<int>(pngPixelBytes), header.height);
    // From memory the IDAT pieces are inflated where they lie; from a file a piece at a time.
    std::optional<IdatFileInput> input;
    std::optional<StrictInflater> inflating;
    if (file.InMemory()) {
        inflating.emplace(scan.idatPieces, inflatedBytes, pieces.largestPiece);
    } else {
        input.emplace(file.Descriptor(), scan.idatRanges);
        inflating.emplace(*input, inflatedBytes, pieces.largestPiece);
    }
    StrictInflater& inflater = *inflating;
    if (!inflater.Ready()) {
        return FastDecodeResult{FastDecline::kInflate, {}, inflater.Status()};
    }
    WorkingImage decoded;
    if (!decoded.CreateForDecoding(static_cast<int>(header.width), static_cast<int>(header.height),
                                   conversion->depth, conversion->hasAlpha)) {
        return Declined(FastDecline::kOutOfMemory);
    }
    if (!WriteColorTable(*conversion, scan, decoded)) {
        return Declined(FastDecline::kUnhandledFormat);
    }
    // Bands of whole rows go on two threads when there are enough of them, their data is literal-heavy and
    // the limit allows a helper, which then counts against the page helpers' threads.
    const int threads = std::max(options.threads, 1);
    const bool twoThreads = pieces.rowsPerBand > 0 && threads >= 2 &&
                            std::uint64_t{header.height} >=
                                kLeastBandsForTwoThreads * static_cast<std::uint64_t>(pieces.rowsPerBand) &&
                            inflatedBytes <= kMostInflatedPerCompressedByteForTwoThreads * idat.total;
    // The picture's pages are made present a little ahead of the rows as they are filled.
    PixelPrefaulter prefaulter(decoded, twoThreads ? threads - 1 : threads);
    const std::array<std::uint8_t, 3> key = scan.colorKey.value_or(std::array<std::uint8_t, 3>{});
    std::optional<FastDecodeResult> filled;
    if (twoThreads) {
        filled = FillInBandsOnTwoThreads(inflater, decoded, choice->layout, key, pieces.rowsPerBand,
                                         static_cast<std::size_t>(rowBytes), prefaulter);
    }
    if (!filled) {
        filled = pieces.rowsPerBand > 0
                     ? FillInBands(inflater, decoded, choice->layout, key, pieces.rowsPerBand,
                                   static_cast<std::size_t>(rowBytes), prefaulter)
                     : FillInPieces(inflater, decoded, choice->layout, key, pieces.piecePixels,
                                    static_cast<int>(pngPixelBytes), prefaulter);
    }
    // A chunk read from a file with a wrong CRC, or cut short, ends the stream early: the chunks' verdict
    // goes before the inflater's.
    const auto chunksFromFile = [&input]() -> std::optional<FastDecodeResult> {
        if (input && input->Status() != PngScanStatus::kTaken) {
            return FastDecodeResult{FastDecline::kChunks, input->Status(), {}};
        }
        return std::nullopt;
    };
    if (!filled->Decoded()) {
        return chunksFromFile().value_or(*filled);
    }
    if (!inflater.Finish()) {
        return chunksFromFile().value_or(FastDecodeResult{FastDecline::kInflate, {}, inflater.Status()});
    }
    if (const std::optional<FastDecodeResult> chunks = chunksFromFile()) {
        return *chunks;
    }
    if (input && !input->Finished()) {
        return FastDecodeResult{FastDecline::kInflate, {}, InflateStatus::kDataAfterStream};
    }
    image.Swap(decoded);
    return FastDecodeResult{};
}

}  // namespace bowmeter
