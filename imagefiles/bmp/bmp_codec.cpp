#include "imagefiles/bmp/bmp_codec.h"

#include "imagefiles/bmp/bmp_decoder.h"
#include "imagefiles/bmp/bmp_encoder.h"
#include "imagefiles/bmp/bmp_header.h"

namespace bowmeter {

namespace {

// The size from the info header (16-bit fields in the OS/2 1.x header of 12 bytes, 32-bit ones in every
// other); planned at 32 bits a pixel, the most a BMP file becomes.
std::optional<DeclaredPicture> DeclareBmp(std::span<const std::uint8_t> head) {
    if (head.size() < 26) {
        return std::nullopt;
    }
    const auto little = [&](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | head[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    if (little(14, 4) == 12) {
        return DeclaredAtDepth(little(18, 2), little(20, 2), 32);
    }
    const auto width = static_cast<std::int32_t>(little(18, 4));
    const auto height = static_cast<std::int32_t>(little(22, 4));
    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    return width > 0
               ? DeclaredAtDepth(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(rows), 32)
               : std::nullopt;
}

// The file in memory (a large uncompressed one is read straight into the picture, and then this is room
// to spare) and the decoder's row of run lengths or bit fields.
LoadPlan PlanBmpLoad(const PlannedFile& file, int /*threads*/) {
    return LoadPlan{DeclareBmp(file.head), file.fileBytes + (std::uint64_t{1} << 20)};
}

// The headers, one row of 4 bytes a pixel for the rows that are converted, the file writer's block of
// 1 MiB.
std::uint64_t PlanBmpSave(const DeclaredPicture& picture, int /*threads*/) {
    return std::uint64_t{4} * picture.width + (std::uint64_t{2} << 20);
}

// The longest file a picture within the limit can need: rows stored uncompressed take no more bytes than
// the picture's rows (each padded to 32 bits in both), but a run-length coder may spend two bytes on a
// run of one pixel (one byte in the picture), so a valid RLE file can take twice its picture; an eighth
// more and some megabytes cover the headers, the colour table and what follows the pixels.
std::uint64_t MaxBmpFileBytes(const CodecSettings& options) {
    const std::uint64_t limit = options.maxPixelBytes;
    if (limit > UINT64_MAX / 3) {
        return UINT64_MAX;
    }
    return 2 * limit + limit / 8 + (std::uint64_t{16} << 20);
}

}  // namespace

ImageCodec BmpCodec() {
    ImageCodec codec{"BMP", "*.BMP;*.DIB;*.RLE", &HasBmpSignature, &DecodeBmp, &EncodeBmpFile};
    codec.planLoad = &PlanBmpLoad;
    codec.planSave = &PlanBmpSave;
    codec.judgeHead = &JudgeBmpHead;
    codec.decodeFromFile = &DecodeBmpFromFile;
    codec.maxFileBytes = &MaxBmpFileBytes;
    return codec;
}

}  // namespace bowmeter
