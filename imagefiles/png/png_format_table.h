#pragma once
// What a PNG file becomes in the working image: one table from what the decoder reports (colour type, bit
// depth, whether a tRNS chunk is present) to the decoded pixel format, and from it the picture's depth,
// its alpha channel and the way the rows arrive.
//
// The rule behind the depth and alpha columns: a format that the bitmap layout holds as it is (indexed
// 1, 4, 8 bits, 24-bit RGB, 32-bit ARGB) keeps its bits per pixel; every other format becomes 32 bits; a
// format with alpha always becomes 32 bits with an alpha channel, the alpha straight (not premultiplied).
//
// Decided choices the table encodes:
//  - palette files of 1, 4 and 8 bits stay indexed at that depth; 2-bit palette files widen to 4 bits;
//  - grey files of 1, 2, 4 and 8 bits become indexed pictures with a grey colour table (2-bit ones at
//    4 bits); 16-bit grey becomes 32-bit RGB;
//  - transparency of palette entries is dropped (the colour table has no alpha);
//  - grey+alpha, RGBA and a tRNS colour key in a grey or RGB file give 32 bits with straight alpha;
//  - 16-bit channels reduce to 8 bits by taking the high byte;
//  - interlaced files follow the same table.

#include <cstdint>

#include "core/color_table.h"
#include "imagefiles/pixels/grey_ramp.h"

namespace bowmeter {

// Where the colour table of an indexed picture comes from.
enum class ColorTableSource : std::uint8_t {
    kNone,      // not indexed
    kPalette,   // the file's PLTE entries, their alpha dropped; positions past the palette stay black
    kGreyRamp,  // sample value v of a b-bit grey file shows v * 255 / (2^b - 1)
};

// How the decoded rows become the picture's rows.
enum class PixelRoute : std::uint8_t {
    kCopyIndices,  // packed sample values, most significant bits first, copied as they are
    kWiden2To4,    // 2-bit sample values, each widened to a 4-bit index
    kRgbToBgr,     // 8-bit RGB, each pixel's red and blue exchanged
    kRgbaToBgra,   // converted to 8-bit RGBA (tRNS key applied, high byte of 16-bit samples), red and blue
                   // exchanged
};

enum class TrnsMatch : std::uint8_t { kAny, kAbsent, kPresent };

struct PngConversion {
    // What the decoder reports.
    int colorType;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth;
    TrnsMatch trns;
    // What the picture becomes.
    int depth;
    bool hasAlpha;
    ColorTableSource colors;
    PixelRoute route;
};

// The row of the table for a file; nullptr for a combination that the PNG format does not allow.
const PngConversion* FindPngConversion(int colorType, int bitDepth, bool hasTrns);

}  // namespace bowmeter
