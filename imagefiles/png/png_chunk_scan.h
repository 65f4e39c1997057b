#pragma once
// The chunk walk of the fast PNG path: checks the signature, every chunk length and every CRC, the order of
// the chunks, and collects what the fast path needs (header, palette, tRNS colour key, the IDAT pieces).
//
// It answers only for non-interlaced files of 8-bit samples (grey, RGB, palette, grey+alpha, RGBA) that it
// fully understands and on which the reference decoder (libspng) cannot come to another picture or to an
// error: anything else gives nullopt, and the caller hands the file to libspng, whose verdict and reason
// then stand. The rules, with libspng 0.7.3's behaviour that they follow:
//  - an unknown critical chunk, a second IHDR, IEND before IDAT, IDAT pieces that are not consecutive, a
//    missing IEND, an IEND with data, or bytes after IEND: declined;
//  - a CRC error in any chunk: declined (libspng fails on critical chunks and silently drops ancillary ones);
//  - PLTE: only in palette files, once, before IDAT and before tRNS, bKGD and hIST (libspng refuses a PLTE
//    after those), with 1 to 256 entries;
//  - tRNS: only in grey, RGB and palette files, once, before IDAT, with the exact length and a key that
//    fits in 8 bits (libspng drops a malformed tRNS, and compares keys inconsistently when a high byte is
//    set); in palette files only after PLTE and never longer than the palette;
//  - zTXt, iTXt, iCCP and sPLT: declined (libspng inflates or allocates for them under its chunk limits,
//    and a limit hit is fatal there); tEXt and eXIf are accepted while they stay small; the metadata
//    chunks past the first kMaxReadMetadataChunks (png_chunk_survey.h) are skipped, as libspng's path
//    skips them;
//  - every other ancillary chunk is accepted: libspng either keeps or drops it, and none changes a pixel.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plumbing/piece_reader.h"

namespace bowmeter {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
};

struct PngPaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct PngFileRange {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

struct PngChunkScan {
    PngHeader header;
    std::array<PngPaletteEntry, 256> palette{};
    int paletteSize = 0;  // 0 when the file has no PLTE
    // The tRNS colour key of a grey (one value) or RGB (three values) file; palette transparency is not
    // kept, because the picture drops it.
    std::optional<std::array<std::uint8_t, 3>> colorKey;
    bool hasTrns = false;  // any tRNS chunk, including a palette one
    // The data of the IDAT chunks in file order; together they hold one zlib stream. Kept only for a file
    // held in memory.
    std::vector<std::span<const std::uint8_t>> idatPieces;
    // Where the same data lies in the file (the first byte of each chunk's data and its length).
    std::vector<PngFileRange> idatRanges;
};

// The limit on the bytes of the small text and metadata chunks that the scan accepts; beyond it it
// declines, so that the reference decoder's own chunk limits (far larger) are never the ones that decide.
inline constexpr std::uint64_t kMaxAcceptedMetadataBytes = std::uint64_t{1} << 20;

// Why the walk left a file to libspng, one status for each rule above.
enum class PngScanStatus : std::uint8_t {
    kTaken,              // the fast path may decode the file
    kNoSignature,        // not a PNG file
    kChunkPastEnd,       // a chunk runs past the end of the file (no IEND, or the file cut short)
    kBadCrc,             // a chunk's CRC is wrong
    kUnhandledHeader,    // no valid IHDR first, or not 8-bit samples of the five colour types, or interlaced
    kOutOfOrder,         // IEND before IDAT, IDAT pieces apart, or IDAT before PLTE in a palette file
    kBadEnd,             // an IEND with data, or bytes after IEND
    kUnknownCritical,    // a second IHDR, or a critical chunk nobody knows
    kBadPalette,         // a PLTE that libspng may read otherwise
    kBadTransparency,    // a tRNS that libspng may drop or compare otherwise
    kTooMuchMetadata,    // tEXt and eXIf beyond the accepted bytes
    kDeclinedAncillary,  // zTXt, iTXt, iCCP or sPLT
};

// The status as a short phrase, for test messages: "bad CRC".
const char* PngScanStatusName(PngScanStatus status);

// Walks the chunks of the whole PNG file `file` into `scan`; anything but kTaken when the fast path must
// leave the file to libspng.
PngScanStatus ScanPngChunks(std::span<const std::uint8_t> file, PngChunkScan& scan);

// The same for a file read a piece at a time, where the IDAT chunks' data is not read: their CRCs are
// checked as the data is read for inflating (IdatFileInput), and `scan.idatPieces` stays empty.
PngScanStatus ScanPngChunks(PieceReader& file, PngChunkScan& scan);

}  // namespace bowmeter
