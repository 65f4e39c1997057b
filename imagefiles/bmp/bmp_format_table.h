#pragma once
// What a BMP file becomes in the working image: one table from how the file stores its pixels (bits per
// pixel, storage, whether the masks are the layout the picture keeps, whether there is an alpha mask) to
// the picture's depth, its alpha channel and the way the rows arrive.
//
// The rule behind the depth and alpha columns: a format that the bitmap layout holds as it is keeps its
// bits per pixel; everything else becomes 32 bits; an alpha mask always gives 32 bits with straight alpha.
//
// Decided choices the table encodes:
//  - 1-, 4- and 8-bit files, RLE4 and RLE8 included, stay indexed with their colour table;
//  - 16-bit 5-5-5 files (BI_RGB, or bit fields 7C00/03E0/001F) stay 16-bit, their rows copied;
//  - every other 16-bit bit-field layout without alpha (5-6-5 above all) is converted to 5-5-5: a channel
//    of more than 5 bits keeps its top 5, so 5-6-5 loses green's lowest bit, and a narrower one is widened
//    by repeating its bits. Copying 5-6-5 words unchanged into the 5-5-5 layout, as a plain row copy would,
//    shows wrong colours; this program converts instead;
//  - 24-bit files stay 24-bit; 32-bit files without an alpha mask stay 32-bit without alpha (BI_RGB's
//    fourth byte carries no meaning);
//  - bit fields with an alpha mask (in V3, V4 and V5 headers, or BI_ALPHABITFIELDS) give 32 bits with
//    straight alpha, 16-bit ones too;
//  - 32-bit bit fields other than 8-bit channels in blue, green, red (alpha) order are converted: a
//    channel of more than 8 bits keeps its top 8, a narrower one is widened by repeating its bits;
//  - top-down and bottom-up files both arrive with their top row at the top.

#include <cstdint>

#include "imagefiles/bmp/bmp_header.h"

namespace bowmeter {

enum class BmpMaskMatch : std::uint8_t {
    kAnyMasks,
    kKept,   // the layout the picture holds: 5-5-5 for 16 bits, blue-green-red bytes (+ alpha) for 32
    kOther,  // any other layout
};

enum class BmpAlphaMatch : std::uint8_t { kAnyAlpha, kAbsent, kPresent };

// How the stored rows become the picture's rows.
enum class BmpRoute : std::uint8_t {
    kCopyRows,        // stored as the picture holds them
    kRunLengths,      // RLE8 or RLE4 codes decoded into indices
    kBitfieldsTo555,  // 16-bit words, each channel brought to 5 bits
    kBitfieldsTo32,   // 16- or 32-bit pixels, each channel brought to 8 bits, alpha too
};

struct BmpConversion {
    // How the file stores its pixels.
    int bitsPerPixel;
    BmpStorage storage;
    BmpMaskMatch masks;
    BmpAlphaMatch alpha;
    // What the picture becomes.
    int depth;
    bool hasAlpha;
    BmpRoute route;
};

// The masks a picture of `bitsPerPixel` keeps as they are.
bool BmpMasksAreKept(const BmpMasks& masks, int bitsPerPixel);

// The row of the table for a header; nullptr for a combination that no row covers (the header check
// refuses those first).
const BmpConversion* FindBmpConversion(const BmpHeader& header);

}  // namespace bowmeter
