#pragma once
// The headers of a BMP (or DIB) file read and checked: the file header, the info header of any version
// this program reads (OS/2 1.x 12 bytes, OS/2 2.x 16 or 64 bytes, Windows 40, 52, 56, 108 and 124
// bytes), the colour masks, where the colour table and the pixels lie. Every size is computed in 64 bits
// and every offset checked against the file before anything is read from it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imagefiles/codec_outcome.h"

namespace bowmeter {

inline constexpr std::size_t kBmpFileHeaderBytes = 14;

// "BM", and for a file long enough to hold it, an info header size that a BMP can have.
bool HasBmpSignature(std::span<const std::uint8_t> head);

// How the pixels are stored.
enum class BmpStorage : std::uint8_t {
    kRgb,        // uncompressed: indices, or 5-5-5, 24-bit or 32-bit pixels
    kRle8,       // run-length coded 8-bit indices
    kRle4,       // run-length coded 4-bit indices
    kBitfields,  // uncompressed 16- or 32-bit pixels whose channels the masks give
};

// The bits of a 16- or 32-bit pixel that hold each channel; alpha 0 when the file has none.
struct BmpMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;
    friend bool operator==(const BmpMasks&, const BmpMasks&) = default;
};

struct BmpHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows, always positive
    bool topDown = false;     // the first stored row is the top one (a negative height in the file)
    int bitsPerPixel = 0;     // 1, 4, 8, 16, 24 or 32
    BmpStorage storage = BmpStorage::kRgb;
    BmpMasks masks;  // for kBitfields; the fixed layouts of kRgb otherwise
    // The colour table of an indexed file: where it starts, how many entries it holds (1 to 2^bits) and
    // how many bytes each takes (3 in OS/2 1.x files, 4 otherwise).
    std::size_t colorTableOffset = 0;
    int colorCount = 0;
    int colorEntryBytes = 4;
    // The stored pixels: all rows of an uncompressed file, the whole code of a compressed one. Lies
    // inside the file.
    std::size_t pixelOffset = 0;
    std::size_t pixelBytes = 0;        // set by CheckBmpExtent
    std::uint64_t storedRowBytes = 0;  // an uncompressed row with its padding to 32 bits
    // As the header gives them, checked by CheckBmpExtent.
    std::uint32_t declaredFileBytes = 0;   // 0: not given
    std::uint32_t declaredPixelBytes = 0;  // 0: not given
};

// Reads and checks the headers of `file`; on failure the reason says what is wrong ("damaged: ...", or
// what kind of BMP this program does not read). The sizes and the colour table are checked; whether the
// file holds all the pixels is left to CheckBmpExtent, so that a picture too large to hold is refused as
// such first.
CodecOutcome ReadBmpHeader(std::span<const std::uint8_t> file, BmpHeader& header);
// The same for a file of `fileBytes` bytes of which `file` holds the start: at least everything before
// the pixels (all of the file when it is shorter than that).
CodecOutcome ReadBmpHeader(std::span<const std::uint8_t> file, std::uint64_t fileBytes, BmpHeader& header);

// Checks that the file holds what its header declares: the file size and pixel data size it gives and,
// for an uncompressed file, every row. Sets header.pixelBytes.
CodecOutcome CheckBmpExtent(std::uint64_t fileBytes, BmpHeader& header);

}  // namespace bowmeter
