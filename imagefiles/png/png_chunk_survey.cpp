/*
 * Steps through a PNG file from chunk header to chunk header and derives size bounds from what it
 * finds, so that a decoder can judge the file before it makes a picture. The IHDR fields are read
 * first and apart from the walk, which needs only the signature. The walk's IDAT total is meant
 * for MaxInflatedBytes, whose result the decoder compares with PngImageDataBytes for the declared
 * picture. The skipped ranges tell the reader that feeds libspng which bytes to leave out.
 */
#include "imagefiles/png/png_chunk_survey.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <limits>

#include "plumbing/piece_reader.h"

namespace bowmeter {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kInflateBoundSlack = std::uint64_t{64} << 10;

std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool IsType(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// The 33 bytes are the signature, the length and type fields, 13 bytes of data and the CRC. The
// CRC covers type and data, 17 bytes, but not the length, which is therefore compared with 13
// separately.
std::optional<PngSurveyHeader> ReadHeader(PieceReader& file) {
    constexpr std::size_t kHeaderEnd = 8 + 8 + 13 + 4;
    const std::span<const std::uint8_t> start = file.Read(0, kHeaderEnd);
    if (start.size() < kHeaderEnd || std::memcmp(start.data(), kSignature.data(), kSignature.size()) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* chunk = start.data() + 8;
    if (ReadU32(chunk) != 13 || !IsType(chunk + 4, "IHDR") ||
        libdeflate_crc32(0, chunk + 4, 4 + 13) != ReadU32(chunk + 8 + 13)) {
        return std::nullopt;
    }
    const std::uint8_t* d = chunk + 8;
    return PngSurveyHeader{ReadU32(d), ReadU32(d + 4), d[8], d[9], d[12]};
}

// A palette pixel is one index, hence one sample like grey; 0 marks a colour type that does not
// exist.
int SamplesPerPixel(int colorType) {
    switch (colorType) {
        case 0:
        case 3:
            return 1;
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 0;
    }
}

// Bytes of `rows` rows of `columns` pixels of `bitsPerPixel`, each with its filter byte; 0 for an empty
// pass. The factors are below 2^32 and 64, so no product overflows 64 bits... except the last one, checked.
std::optional<std::uint64_t> PassBytes(std::uint64_t columns, std::uint64_t rows,
                                       std::uint64_t bitsPerPixel) {
    if (columns == 0 || rows == 0) {
        return 0;
    }
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, and 3 with
    // the filter byte.
    const std::uint64_t rowBytes = 1 + (columns * bitsPerPixel + 7) / 8;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(rowBytes, rows, &total)) {
        return std::nullopt;
    }
    return total;
}

}  // namespace

bool IsMetadataChunk(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "sPLT" || type == "eXIf";
}

PngChunkSurvey SurveyPngChunks(std::span<const std::uint8_t> file) {
    PieceReader reader(file);
    return SurveyPngChunks(reader);
}

PngChunkSurvey SurveyPngChunks(PieceReader& file) {
    PngChunkSurvey survey;
    survey.header = ReadHeader(file);
    // Tested again on its own, because a missing header may also mean a damaged IHDR, and such a
    // file is still walked.
    const std::span<const std::uint8_t> signature = file.Read(0, kSignature.size());
    if (signature.size() < kSignature.size() ||
        std::memcmp(signature.data(), kSignature.data(), kSignature.size()) != 0) {
        return survey;
    }
    int metadataChunks = 0;
    std::uint64_t offset = 8;
    // The subtraction cannot wrap: offset moves on only past a chunk that fits in the file with
    // its CRC.
    while (file.Size() - offset >= 8) {
        const std::span<const std::uint8_t> chunk = file.Peek(offset, 8);
        if (chunk.size() < 8) {
            return survey;  // the file became shorter meanwhile
        }
        const std::uint32_t length = ReadU32(chunk.data());
        std::array<char, 4> type{};
        std::memcpy(type.data(), chunk.data() + 4, 4);
        const std::string_view name(type.data(), type.size());
        const std::uint64_t available = file.Size() - offset - 8;
        if (name == "IDAT") {
            // A cut-off chunk counts only for what is there: a length of 1000 with 300 bytes left
            // adds 300.
            survey.idatBytes += std::min<std::uint64_t>(length, available);
        } else {
            survey.largestChunk = std::max(survey.largestChunk, length);
        }
        if (name == "IEND") {
            survey.reachedEnd = true;
            return survey;
        }
        // Widened before the addition, since a length close to 2^32 would wrap in 32 bits and seem
        // to fit.
        if (available < std::uint64_t{length} + 4) {
            return survey;  // the file ends inside this chunk
        }
        const std::uint64_t next = offset + 12 + length;
        // The counter rises only for metadata chunks, so the first 64 stay and the 65th is the
        // first one skipped.
        if (IsMetadataChunk(name) && ++metadataChunks > kMaxReadMetadataChunks) {
            // Neighbouring skipped chunks merge into one range. The ranges stay ascending and
            // disjoint, which ReadSkipping needs as it goes through them once, in order.
            if (!survey.skipped.empty() && survey.skipped.back().end == offset) {
                survey.skipped.back().end = next;
            } else {
                survey.skipped.push_back({offset, next});
            }
        }
        offset = next;
    }
    return survey;
}

std::optional<std::uint64_t> PngImageDataBytes(const PngSurveyHeader& header) {
    const int samples = SamplesPerPixel(header.colorType);
    if (samples == 0 || header.bitDepth < 1 || header.bitDepth > 16) {
        return std::nullopt;
    }
    const std::uint64_t bitsPerPixel =
        static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(header.bitDepth);
    const std::uint64_t width = header.width;
    const std::uint64_t height = header.height;
    if (header.interlace == 0) {
        return PassBytes(width, height, bitsPerPixel);
    }
    // Adam7: each pass takes every step-th column and row from its start.
    constexpr std::array<int, 7> kColumnStart = {0, 4, 0, 2, 0, 1, 0};
    constexpr std::array<int, 7> kColumnStep = {8, 8, 4, 4, 2, 2, 1};
    constexpr std::array<int, 7> kRowStart = {0, 0, 4, 0, 2, 0, 1};
    constexpr std::array<int, 7> kRowStep = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (std::size_t pass = 0; pass < 7; ++pass) {
        const auto columnStart = static_cast<std::uint64_t>(kColumnStart[pass]);
        const auto rowStart = static_cast<std::uint64_t>(kRowStart[pass]);
        // Rounds up, so a partly filled last step still counts: width 10 in the second pass gives
        // (10 - 4 + 7) / 8 = 1, column 4. The test before it keeps a narrow picture from wrapping
        // the unsigned subtraction.
        const std::uint64_t columns =
            width > columnStart ? (width - columnStart + kColumnStep[pass] - 1) / kColumnStep[pass] : 0;
        const std::uint64_t rows =
            height > rowStart ? (height - rowStart + kRowStep[pass] - 1) / kRowStep[pass] : 0;
        const auto bytes = PassBytes(columns, rows, bitsPerPixel);
        if (!bytes || __builtin_add_overflow(total, *bytes, &total)) {
            return std::nullopt;
        }
    }
    return total;
}

std::uint64_t MaxInflatedBytes(std::uint64_t compressedBytes) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping, as a small wrapped bound would make a sound file look too
    // short.
    if (compressedBytes > (kMax - kInflateBoundSlack) / kDeflateMaxRatio) {
        return kMax;
    }
    return compressedBytes * kDeflateMaxRatio + kInflateBoundSlack;
}

}  // namespace bowmeter
