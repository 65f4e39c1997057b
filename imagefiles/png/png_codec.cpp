#include "imagefiles/png/png_codec.h"

#include <algorithm>

#include "imagefiles/png/fast_png_decoder.h"
#include "imagefiles/png/png_chunk_survey.h"
#include "imagefiles/png/png_decoder.h"
#include "imagefiles/png/png_encoder.h"
#include "imagefiles/png/png_format_table.h"
#include "imagefiles/png/png_signature.h"
#include "plumbing/piece_reader.h"

namespace bowmeter {

namespace {

// The fast decoder for the common kinds goes first, on the same bytes; it declines whatever it does not
// handle or finds odd, and libspng stays the reference for everything else.
CodecOutcome DecodePng(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                       const CodecSettings& options) {
    if (TryFastDecode(bytes, picture, options).Decoded()) {
        return {};
    }
    return DecodePngWithSpng(bytes, picture, options);
}

// A large file is read a piece at a time by either path, so that it is never in memory whole; a path
// that declines reads it again from its start.
std::optional<CodecOutcome> DecodePngFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                              const CodecSettings& options) {
    PieceReader file(fd, fileBytes);
    if (TryFastDecode(file, picture, options).Decoded()) {
        return CodecOutcome{};
    }
    return DecodePngWithSpng(file, picture, options);
}

CodecOutcome EncodePng(const WorkingImage& picture, int fd, const CodecSettings& settings) {
    return EncodePngFile(picture, fd, settings);
}

// The header fields of IHDR, the first chunk; the depth the larger of those with and without tRNS.
std::optional<DeclaredPicture> DeclarePng(std::span<const std::uint8_t> head) {
    const PngChunkSurvey survey = SurveyPngChunks(head);
    if (!survey.header) {
        return std::nullopt;
    }
    const PngSurveyHeader& header = *survey.header;
    int depth = 0;
    for (const bool withTrns : {false, true}) {
        if (const PngConversion* conversion =
                FindPngConversion(header.colorType, header.bitDepth, withTrns)) {
            depth = std::max(depth, conversion->depth);
        }
    }
    const auto bytes = WorkingImage::PixelMemoryBytes(header.width, header.height, depth);
    if (!bytes) {
        return std::nullopt;
    }
    return DeclaredPicture{header.width, header.height, static_cast<std::uint64_t>(*bytes)};
}

// A small file in memory and as much again for a copy of its compressed data (the fast path reads it in
// place, so that is room to spare for libspng's path); a large file only the reader's piece, and either
// path reads it through that. Then the decoder's bands and tables.
LoadPlan PlanPngLoad(const PlannedFile& file, int /*threads*/) {
    const std::uint64_t fileInMemory =
        file.fileBytes < kStraightFromFileBytes ? 2 * file.fileBytes : PieceReader::kPieceBytes;
    return LoadPlan{DeclarePng(file.head), fileInMemory + (std::uint64_t{8} << 20)};
}

std::uint64_t PlanPngSave(const DeclaredPicture& /*picture*/, int threads) {
    return PngSaveWorkingBytes(threads);
}

// IHDR lies in the first 33 bytes: without a sound one the header is damaged, which libspng says on
// those bytes as it would on the whole file. A file is never much larger than its pixels (stored blocks
// add a few bytes per 64 KiB and per row; other chunks some kilobytes).
HeadVerdict JudgePngHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t /*fileBytes*/,
                         const CodecSettings& options) {
    const std::optional<DeclaredPicture> declared = DeclarePng(head);
    if (!declared) {
        WorkingImage ignored;
        CodecOutcome refusal = DecodePngWithSpng(head, ignored, options);
        if (refusal.Ok() || (!whole && head.size() < kHeaderPeekBytes)) {
            return {};
        }
        return HeadVerdict{std::move(refusal)};
    }
    return HeadVerdict{{}, declared->pixelBytes + declared->pixelBytes / 8 + (std::uint64_t{16} << 20)};
}

}  // namespace

ImageCodec PngCodec() {
    ImageCodec codec{"PNG", "*.PNG", &HasPngSignature, &DecodePng, &EncodePng};
    codec.judgeHead = &JudgePngHead;
    codec.planLoad = &PlanPngLoad;
    codec.decodeFromFile = &DecodePngFromFile;
    codec.planSave = &PlanPngSave;
    return codec;
}

}  // namespace bowmeter
