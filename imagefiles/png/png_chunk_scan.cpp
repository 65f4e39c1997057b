#include "imagefiles/png/png_chunk_scan.h"

#include <libdeflate.h>

#include "imagefiles/png/png_chunk_survey.h"

#include <algorithm>
#include <cstring>

#include "imagefiles/pixels/byte_order.h"
#include "imagefiles/png/png_signature.h"
#include "plumbing/piece_reader.h"

namespace bowmeter {

namespace {

// A chunk length above 2^31 - 1 is invalid in PNG.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

using ChunkType = std::array<char, 4>;

bool Is(const ChunkType& type, const char (&name)[5]) { return std::memcmp(type.data(), name, 4) == 0; }

// Bit 5 of the first letter marks an ancillary chunk; a decoder may skip those it does not know.
bool IsCritical(const ChunkType& type) { return (static_cast<unsigned char>(type[0]) & 0x20) == 0; }

struct Chunk {
    ChunkType type{};
    std::uint32_t length = 0;
    // The chunk's data; read from a file only for a chunk of at most kKeptChunkBytes, which covers every
    // chunk whose data the scan looks at (IHDR, PLTE, tRNS).
    std::span<const std::uint8_t> data;
};

constexpr std::uint32_t kKeptChunkBytes = 4096;

// The CRC of the chunk at `offset` (`length` bytes of data), over its type and data, compared with the one
// stored after them; read a piece at a time from a file.
bool CrcMatches(PieceReader& file, std::uint64_t offset, std::uint32_t length) {
    std::uint32_t crc = 0;
    std::uint64_t at = offset + 4;
    std::uint64_t left = std::uint64_t{length} + 4;
    while (left > 0) {
        const std::span<const std::uint8_t> piece =
            file.Read(at, static_cast<std::size_t>(std::min<std::uint64_t>(left, PieceReader::kPieceBytes)));
        if (piece.empty()) {
            return false;
        }
        crc = libdeflate_crc32(crc, piece.data(), piece.size());
        at += piece.size();
        left -= piece.size();
    }
    const std::span<const std::uint8_t> stored = file.Read(at, 4);
    return stored.size() == 4 && crc == LoadBigEndian32(stored.data());
}

// Reads the chunk at `offset` into `chunk` and moves `offset` past it. From a file the IDAT chunks' CRCs
// are left to the reading of their data.
PngScanStatus NextChunk(PieceReader& file, std::uint64_t& offset, Chunk& chunk) {
    if (file.Size() - offset < 12) {
        return PngScanStatus::kChunkPastEnd;
    }
    const std::span<const std::uint8_t> start = file.Peek(offset, 8);
    if (start.size() < 8) {
        return PngScanStatus::kChunkPastEnd;
    }
    const std::uint32_t length = LoadBigEndian32(start.data());
    std::memcpy(chunk.type.data(), start.data() + 4, 4);
    if (length > kMaxChunkLength || file.Size() - offset - 12 < length) {
        return PngScanStatus::kChunkPastEnd;
    }
    const bool idatFromFile = !file.InMemory() && Is(chunk.type, "IDAT");
    if (!idatFromFile && !CrcMatches(file, offset, length)) {
        return PngScanStatus::kBadCrc;
    }
    chunk.length = length;
    chunk.data = {};
    if (file.InMemory() || (!idatFromFile && length <= kKeptChunkBytes)) {
        chunk.data = file.Read(offset + 8, length);
        if (chunk.data.size() < length) {
            return PngScanStatus::kChunkPastEnd;  // the file became shorter meanwhile
        }
    }
    offset += std::uint64_t{length} + 12;
    return PngScanStatus::kTaken;
}

std::optional<PngHeader> ParseHeader(const Chunk& chunk) {
    if (!Is(chunk.type, "IHDR") || chunk.length != 13) {
        return std::nullopt;
    }
    const std::uint8_t* d = chunk.data.data();
    PngHeader header;
    header.width = LoadBigEndian32(d);
    header.height = LoadBigEndian32(d + 4);
    header.bitDepth = d[8];
    header.colorType = d[9];
    const int compression = d[10];
    const int filter = d[11];
    const int interlace = d[12];
    // The fast path handles 8-bit samples of the five colour types, rows not interlaced.
    const bool knownColorType = header.colorType == 0 || header.colorType == 2 || header.colorType == 3 ||
                                header.colorType == 4 || header.colorType == 6;
    if (header.width == 0 || header.width > kMaxChunkLength || header.height == 0 ||
        header.height > kMaxChunkLength || header.bitDepth != 8 || !knownColorType || compression != 0 ||
        filter != 0 || interlace != 0) {
        return std::nullopt;
    }
    return header;
}

// What has been seen so far, for the order rules.
struct ScanState {
    bool seenPalette = false;
    bool seenIdat = false;
    bool idatEnded = false;  // a chunk other than IDAT came after the IDAT pieces
    bool seenBackgroundOrHistogram = false;
    int metadataChunks = 0;
    std::uint64_t metadataBytes = 0;
};

bool TakePalette(const Chunk& chunk, ScanState& state, PngChunkScan& scan) {
    const std::size_t size = chunk.length;
    if (scan.header.colorType != 3 || state.seenPalette || state.seenIdat || scan.hasTrns ||
        state.seenBackgroundOrHistogram || size == 0 || size % 3 != 0 || size > 3 * 256) {
        return false;
    }
    scan.paletteSize = static_cast<int>(size / 3);
    for (int i = 0; i < scan.paletteSize; ++i) {
        const std::uint8_t* p = chunk.data.data() + 3 * i;
        scan.palette[static_cast<std::size_t>(i)] = PngPaletteEntry{p[0], p[1], p[2]};
    }
    state.seenPalette = true;
    return true;
}

bool TakeTransparency(const Chunk& chunk, const ScanState& state, PngChunkScan& scan) {
    if (scan.hasTrns || state.seenIdat) {
        return false;
    }
    const std::uint8_t* d = chunk.data.data();
    const std::size_t size = chunk.length;
    switch (scan.header.colorType) {
        case 0:  // one 16-bit grey value
            if (size != 2 || d[0] != 0) {
                return false;
            }
            scan.colorKey = std::array<std::uint8_t, 3>{d[1], d[1], d[1]};
            break;
        case 2:  // 16-bit red, green, blue
            if (size != 6 || d[0] != 0 || d[2] != 0 || d[4] != 0) {
                return false;
            }
            scan.colorKey = std::array<std::uint8_t, 3>{d[1], d[3], d[5]};
            break;
        case 3:  // alpha of the first palette entries; the picture drops it
            if (!state.seenPalette || size == 0 || size > static_cast<std::size_t>(scan.paletteSize)) {
                return false;
            }
            break;
        default:  // grey+alpha and RGBA files may not carry tRNS
            return false;
    }
    scan.hasTrns = true;
    return true;
}

// tEXt and eXIf are stored by libspng under its chunk count and cache limits; accept only a few small ones.
// Both paths skip the metadata chunks past kMaxReadMetadataChunks unread, so those are not counted.
bool TakeSmallMetadata(const Chunk& chunk, ScanState& state) {
    state.metadataBytes += chunk.length;
    return state.metadataBytes <= kMaxAcceptedMetadataBytes;
}

// The ancillary chunks that the scan does not accept.
bool IsDeclinedAncillary(const ChunkType& type) {
    return Is(type, "zTXt") || Is(type, "iTXt") || Is(type, "iCCP") || Is(type, "sPLT");
}

}  // namespace

const char* PngScanStatusName(PngScanStatus status) {
    switch (status) {
        case PngScanStatus::kTaken:
            return "taken";
        case PngScanStatus::kNoSignature:
            return "no signature";
        case PngScanStatus::kChunkPastEnd:
            return "chunk past the end";
        case PngScanStatus::kBadCrc:
            return "bad CRC";
        case PngScanStatus::kUnhandledHeader:
            return "unhandled header";
        case PngScanStatus::kOutOfOrder:
            return "chunks out of order";
        case PngScanStatus::kBadEnd:
            return "bad end";
        case PngScanStatus::kUnknownCritical:
            return "unknown critical chunk";
        case PngScanStatus::kBadPalette:
            return "bad palette";
        case PngScanStatus::kBadTransparency:
            return "bad transparency";
        case PngScanStatus::kTooMuchMetadata:
            return "too much metadata";
        case PngScanStatus::kDeclinedAncillary:
            return "declined ancillary chunk";
    }
    return "unknown";
}

PngScanStatus ScanPngChunks(std::span<const std::uint8_t> file, PngChunkScan& scan) {
    PieceReader reader(file);
    return ScanPngChunks(reader, scan);
}

PngScanStatus ScanPngChunks(PieceReader& file, PngChunkScan& scan) {
    scan = PngChunkScan{};
    const std::span<const std::uint8_t> signature = file.Read(0, kPngSignature.size());
    if (signature.size() < kPngSignature.size() ||
        std::memcmp(signature.data(), kPngSignature.data(), kPngSignature.size()) != 0) {
        return PngScanStatus::kNoSignature;
    }
    std::uint64_t offset = kPngSignature.size();
    Chunk chunk;
    if (const PngScanStatus status = NextChunk(file, offset, chunk); status != PngScanStatus::kTaken) {
        return status;
    }
    const auto header = ParseHeader(chunk);
    if (!header) {
        return PngScanStatus::kUnhandledHeader;
    }
    scan.header = *header;
    ScanState state;
    while (true) {
        if (const PngScanStatus status = NextChunk(file, offset, chunk); status != PngScanStatus::kTaken) {
            return status;
        }
        const ChunkType& type = chunk.type;
        if (Is(type, "IDAT")) {
            if (state.idatEnded || (scan.header.colorType == 3 && !state.seenPalette)) {
                return PngScanStatus::kOutOfOrder;
            }
            state.seenIdat = true;
            if (file.InMemory()) {
                scan.idatPieces.push_back(chunk.data);
            }
            scan.idatRanges.push_back(PngFileRange{offset - chunk.length - 4, chunk.length});
            continue;
        }
        state.idatEnded = state.seenIdat;
        if (Is(type, "IEND")) {
            if (!state.seenIdat) {
                return PngScanStatus::kOutOfOrder;
            }
            // The file must end here: what follows IEND is neither read nor checked by libspng.
            return chunk.length == 0 && offset == file.Size() ? PngScanStatus::kTaken
                                                              : PngScanStatus::kBadEnd;
        }
        PngScanStatus status = PngScanStatus::kTaken;
        if (Is(type, "PLTE")) {
            status = TakePalette(chunk, state, scan) ? status : PngScanStatus::kBadPalette;
        } else if (IsCritical(type)) {
            status = PngScanStatus::kUnknownCritical;  // IHDR again, or a critical chunk nobody knows
        } else if (Is(type, "tRNS")) {
            status = TakeTransparency(chunk, state, scan) ? status : PngScanStatus::kBadTransparency;
        } else if (Is(type, "bKGD") || Is(type, "hIST")) {
            state.seenBackgroundOrHistogram = true;
        } else if (IsMetadataChunk(std::string_view(type.data(), type.size())) &&
                   ++state.metadataChunks > kMaxReadMetadataChunks) {
            // skipped unread, as on libspng's path
        } else if (Is(type, "tEXt") || Is(type, "eXIf")) {
            status = TakeSmallMetadata(chunk, state) ? status : PngScanStatus::kTooMuchMetadata;
        } else if (IsDeclinedAncillary(type)) {
            status = PngScanStatus::kDeclinedAncillary;
        }
        if (status != PngScanStatus::kTaken) {
            return status;
        }
    }
}

}  // namespace bowmeter
