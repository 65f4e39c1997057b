#include "imagefiles/png/png_decoder.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/pixels/picture_size_limit.h"
#include "imagefiles/pixels/pixel_layout.h"
#include "imagefiles/png/png_chunk_survey.h"
#include "imagefiles/png/png_format_table.h"
#include "imagefiles/png/png_signature.h"

namespace bowmeter {

namespace {

// Working-image sides are signed 32-bit; the pixel-memory limit is the real guard against large pictures.
constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;
// One ancillary chunk (text, colour profile, ...) and all of them together: far above what real files
// carry, far below what would hurt. Chunks past these limits make the file fail as too large.
constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{256} << 20;

struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// A libspng error code turned into the reason a person reads. The chunk limits are hit by one chunk
// longer than kMaxChunkBytes, or by the metadata that libspng keeps (text inflated from zTXt included)
// outgrowing kMaxChunkCacheBytes; the survey tells which.
CodecOutcome SpngFailure(int error, const PngChunkSurvey& survey) {
    switch (error) {
        case SPNG_ESIGNATURE:
            return Failure(OutcomeKind::NotAPicture, "not a PNG file");
        case SPNG_EMEM:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case SPNG_ECHUNK_LIMITS:
            return Failure(OutcomeKind::TooLarge,
                           survey.largestChunk > kMaxChunkBytes
                               ? "too large: a chunk exceeds the size limit"
                               : "too large: the metadata chunks exceed the memory limit");
        case SPNG_EOF:
        case SPNG_IO_EOF:
            return Failure(OutcomeKind::Damaged, "damaged: the file ends too early");
        default:
            return Failure(OutcomeKind::Damaged, std::string("damaged: ") + spng_strerror(error));
    }
}

// Adam7 passes: the first column and the column step of each pass.
constexpr std::array<int, 7> kPassFirstColumn = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<int, 7> kPassColumnStep = {8, 8, 4, 4, 2, 2, 1};

struct Columns {
    int first = 0;
    int step = 1;
};

Columns ColumnsOfRow(const spng_ihdr& header, const spng_row_info& info) {
    if (header.interlace_method == SPNG_INTERLACE_NONE || info.pass < 0 || info.pass > 6) {
        return {};
    }
    return {kPassFirstColumn[static_cast<std::size_t>(info.pass)],
            kPassColumnStep[static_cast<std::size_t>(info.pass)]};
}

FileLayout FileLayoutOf(PixelRoute route, int bitDepth) {
    switch (route) {
        case PixelRoute::kCopyIndices:
            return IndexLayoutOf(bitDepth);
        case PixelRoute::kWiden2To4:
            return FileLayout::kIndex2;
        case PixelRoute::kRgbToBgr:
            return FileLayout::kRgb8;
        case PixelRoute::kRgbaToBgra:
            return FileLayout::kRgba8;
    }
    return FileLayout::kRgba8;
}

// Copies the pixels of the given columns from a decoded row to the picture's row, converting on the way.
// Widening a pixel at an even column clears the half byte after it; that column is odd, and Adam7 fills
// the odd columns of a row in its last pass over that row (pass 6 or 7), after the even ones.
void ConvertColumns(FileLayout layout, const std::uint8_t* from, std::uint8_t* to, int width, int depth,
                    Columns columns) {
    const int bits = FileBitsPerPixel(layout);
    if (columns.step == 1) {
        FileToPicture(layout, from + static_cast<std::ptrdiff_t>(columns.first) * bits / 8, columns.first,
                      width, to, depth);
        return;
    }
    for (int x = columns.first; x < width; x += columns.step) {
        FileToPicture(layout, from + static_cast<std::ptrdiff_t>(x) * bits / 8, x, x + 1, to, depth);
    }
}

int SpngFormatOf(PixelRoute route) {
    switch (route) {
        case PixelRoute::kCopyIndices:
        case PixelRoute::kWiden2To4:
            return SPNG_FMT_PNG;
        case PixelRoute::kRgbToBgr:
            return SPNG_FMT_RGB8;
        case PixelRoute::kRgbaToBgra:
            return SPNG_FMT_RGBA8;
    }
    return SPNG_FMT_RGBA8;
}

struct ColorTableEntries {
    std::array<RgbQuad, 256> entries{};
    int count = 0;
};

// The colour table of an indexed picture, read before the picture is made so that a bad palette costs
// no allocation.
CodecOutcome ReadColorTable(spng_ctx* context, const PngConversion& conversion, int bitDepth,
                            const PngChunkSurvey& survey, ColorTableEntries& table) {
    if (conversion.colors == ColorTableSource::kPalette) {
        spng_plte palette{};
        if (const int error = spng_get_plte(context, &palette); error != 0) {
            return error == SPNG_ECHUNKAVAIL
                       ? Failure(OutcomeKind::Damaged, "damaged: the palette is missing")
                       : SpngFailure(error, survey);
        }
        if (palette.n_entries < 1 || palette.n_entries > 256) {
            return Failure(
                OutcomeKind::Damaged,
                "damaged: the palette holds " + std::to_string(palette.n_entries) + " entries, not 1 to 256");
        }
        table.count = static_cast<int>(palette.n_entries);
        for (int i = 0; i < table.count; ++i) {
            const spng_plte_entry& entry = palette.entries[i];
            table.entries[static_cast<std::size_t>(i)] = RgbQuad{entry.blue, entry.green, entry.red, 0};
        }
    } else if (conversion.colors == ColorTableSource::kGreyRamp) {
        const ColorTable ramp = GreyRamp(bitDepth);
        table.entries = ramp.entries;
        table.count = ramp.size;
    }
    return {};
}

// After the last row: reads the rest of the file up to its end, so that the checksum of the last image
// data chunk is verified and a file cut short after its pixels is found damaged.
CodecOutcome FinishFile(spng_ctx* context, const PngChunkSurvey& survey) {
    if (const int error = spng_decode_chunks(context); error != 0) {
        return SpngFailure(error, survey);
    }
    return {};
}

// Decodes the rows one at a time, each straight into its picture row where the decoded layout allows.
CodecOutcome DecodeRows(spng_ctx* context, const spng_ihdr& header, const PngConversion& conversion,
                        const PngChunkSurvey& survey, WorkingImage& picture) {
    const int format = SpngFormatOf(conversion.route);
    const int flags =
        SPNG_DECODE_PROGRESSIVE | (conversion.route == PixelRoute::kRgbaToBgra ? SPNG_DECODE_TRNS : 0);
    std::size_t imageBytes = 0;
    if (const int error = spng_decoded_image_size(context, format, &imageBytes); error != 0) {
        return SpngFailure(error, survey);
    }
    const std::size_t rowBytes = imageBytes / header.height;
    if (const int error = spng_decode_image(context, nullptr, 0, format, flags); error != 0) {
        return SpngFailure(error, survey);
    }

    // Interlaced passes fill a row in several visits, so a conversion in place would convert pixels twice:
    // those rows, and the widened ones, go through a scratch row and only the pass's columns are converted.
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    const bool direct = conversion.route == PixelRoute::kCopyIndices ||
                        (!interlaced && conversion.route != PixelRoute::kWiden2To4);
    std::vector<std::uint8_t> scratch;
    if (!direct) {
        try {
            scratch.resize(rowBytes);
        } catch (const std::bad_alloc&) {
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        }
    }
    const int width = picture.Width();
    const FileLayout layout = FileLayoutOf(conversion.route, header.bit_depth);
    for (;;) {
        spng_row_info info{};
        if (const int error = spng_get_row_info(context, &info); error != 0) {
            return error == SPNG_EOI ? FinishFile(context, survey) : SpngFailure(error, survey);
        }
        std::uint8_t* row = picture.Row(static_cast<int>(info.row_num));
        if (!direct && interlaced) {
            // An interlaced pass of packed samples sets its bits into the row without clearing the others.
            std::fill(scratch.begin(), scratch.end(), std::uint8_t{0});
        }
        const int error = spng_decode_row(context, direct ? row : scratch.data(), rowBytes);
        if (error != 0 && error != SPNG_EOI) {
            return SpngFailure(error, survey);
        }
        if (!direct) {
            ConvertColumns(layout, scratch.data(), row, width, picture.Depth(), ColumnsOfRow(header, info));
        } else if (conversion.route != PixelRoute::kCopyIndices) {
            FileToPicture(layout, row, 0, width, row, picture.Depth());
        }
        if (error == SPNG_EOI) {
            return FinishFile(context, survey);
        }
    }
}

// Serves libspng the file with the skipped chunks left out.
struct SkippingReader {
    PieceReader& file;
    const std::vector<PngByteRange>& skipped;
    std::uint64_t position = 0;
    std::size_t nextSkip = 0;
};

int ReadSkipping(spng_ctx* /*context*/, void* user, void* destination, std::size_t length) {
    auto& reader = *static_cast<SkippingReader*>(user);
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        if (reader.nextSkip < reader.skipped.size() &&
            reader.position == reader.skipped[reader.nextSkip].begin) {
            reader.position = reader.skipped[reader.nextSkip].end;
            ++reader.nextSkip;
            continue;
        }
        const std::uint64_t until = reader.nextSkip < reader.skipped.size()
                                        ? reader.skipped[reader.nextSkip].begin
                                        : reader.file.Size();
        const std::span<const std::uint8_t> piece = reader.file.Read(
            reader.position, static_cast<std::size_t>(std::min<std::uint64_t>(
                                 {length, until - reader.position, PieceReader::kPieceBytes})));
        if (piece.empty()) {
            return SPNG_IO_EOF;
        }
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
        reader.position += piece.size();
        length -= piece.size();
    }
    return 0;
}

// The image data must fill every row, and deflate data inflates to at most about 1032 times its size: a
// file whose IDAT chunks hold too little to fill the declared rows is refused before its picture is
// made, with the reason libspng would give once it ran out of data.
std::optional<std::string> ImageDataTooShort(const spng_ihdr& header, const PngChunkSurvey& survey) {
    const auto needed = PngImageDataBytes(PngSurveyHeader{header.width, header.height, header.bit_depth,
                                                          header.color_type, header.interlace_method});
    if (!needed || *needed <= MaxInflatedBytes(survey.idatBytes)) {
        return std::nullopt;
    }
    return survey.reachedEnd ? "damaged: IDAT stream too short" : "damaged: the file ends too early";
}

}  // namespace

CodecOutcome DecodePngWithSpng(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                               const CodecSettings& options) {
    PieceReader reader(bytes);
    return DecodePngWithSpng(reader, picture, options);
}

CodecOutcome DecodePngWithSpng(PieceReader& file, WorkingImage& picture, const CodecSettings& options) {
    if (!HasPngSignature(file.Read(0, kPngSignature.size()))) {
        return Failure(OutcomeKind::NotAPicture, "not a PNG file");
    }
    const PngChunkSurvey survey = SurveyPngChunks(file);
    // A picture too large at its smallest depth is refused from the header alone, before libspng sizes
    // rows that may not fit its arithmetic.
    if (survey.header && survey.header->width <= kMaxSide && survey.header->height <= kMaxSide) {
        const PngConversion* smallest =
            FindPngConversion(survey.header->colorType, survey.header->bitDepth, false);
        if (smallest != nullptr) {
            if (auto tooLarge = TooLargeReason(survey.header->width, survey.header->height, smallest->depth,
                                               options.maxPixelBytes)) {
                return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
            }
        }
    }
    SkippingReader reader{file, survey.skipped};
    const SpngContext context(spng_ctx_new(0));
    if (!context) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    spng_set_image_limits(context.get(), kMaxSide, kMaxSide);
    spng_set_chunk_limits(context.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    // Files in memory without metadata chunks to skip are read as they lie; the others through a reader
    // that leaves those chunks out, and a file read in pieces a piece at a time.
    const std::span<const std::uint8_t> whole = file.InMemory() ? file.Read(0, SIZE_MAX) : file.Read(0, 0);
    const int inputError = file.InMemory() && survey.skipped.empty()
                               ? spng_set_png_buffer(context.get(), whole.data(), whole.size())
                               : spng_set_png_stream(context.get(), ReadSkipping, &reader);
    if (inputError != 0) {
        return SpngFailure(inputError, survey);
    }

    spng_ihdr header{};
    if (const int error = spng_get_ihdr(context.get(), &header); error != 0) {
        if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) {
            return Failure(OutcomeKind::TooLarge,
                           "too large: more than 2147483647 pixels in a row or column");
        }
        return SpngFailure(error, survey);
    }
    // Reading the tRNS chunk reads every chunk before the image data, so damage there shows up here.
    spng_trns transparency{};
    const int trnsError = spng_get_trns(context.get(), &transparency);
    if (trnsError != 0 && trnsError != SPNG_ECHUNKAVAIL) {
        return SpngFailure(trnsError, survey);
    }
    const PngConversion* conversion = FindPngConversion(header.color_type, header.bit_depth, trnsError == 0);
    if (conversion == nullptr) {
        return Failure(OutcomeKind::Damaged, "damaged: colour type " + std::to_string(header.color_type) +
                                                 " with bit depth " + std::to_string(header.bit_depth) +
                                                 " does not exist");
    }
    if (auto tooLarge =
            TooLargeReason(header.width, header.height, conversion->depth, options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    if (auto tooShort = ImageDataTooShort(header, survey)) {
        return Failure(OutcomeKind::Damaged, std::move(*tooShort));
    }
    ColorTableEntries colors;
    if (CodecOutcome read = ReadColorTable(context.get(), *conversion, header.bit_depth, survey, colors);
        !read.Ok()) {
        return read;
    }
    if (!picture.Create(static_cast<int>(header.width), static_cast<int>(header.height), conversion->depth,
                        conversion->hasAlpha)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    picture.SetColorTable(0, colors.count, colors.entries.data());
    return DecodeRows(context.get(), header, *conversion, survey, picture);
}

}  // namespace bowmeter
