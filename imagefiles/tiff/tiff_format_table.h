#pragma once
// What a TIFF file becomes in the working image: one table from the first page's layout (photometric
// interpretation, bits per sample, the kind of extra sample) to the picture's depth, its alpha channel,
// its colour table and the way the decoded rows arrive.
//
// The rule behind it is the one of every format: a layout that the bitmap holds as it is (indexed 1, 4,
// 8 bits, 8-bit RGB, 8-bit RGBA) keeps its bits per pixel; everything else becomes 32 bits; alpha always
// gives 32 bits with an alpha channel, the alpha straight (not premultiplied).
//
// Decided choices the table encodes:
//  - only the first page (the first image file directory) is read;
//  - palette and grey pages of 1, 2, 4 and 8 bits stay indexed, as PNG's do: palette pages with their
//    ColorMap (16-bit entries by their high byte; a map whose entries all lie below 256 was written with
//    8-bit entries and is taken as it is), grey pages with a grey colour table, inverted for WhiteIsZero;
//    2-bit pages widen to 4 bits;
//  - 8-bit RGB gives 24 bits; 8-bit RGB with an unspecified fourth sample gives 32 bits without alpha,
//    the fourth byte as stored; RGB or grey with an alpha sample gives 32 bits with straight alpha,
//    associated (premultiplied) alpha un-premultiplied;
//  - 16-bit samples reduce to 8 bits by their high byte, as for PNG: 16-bit grey and RGB give 32 bits;
//  - JPEG-compressed YCbCr pages are decoded to RGB by libtiff's JPEG codec and then read as 8-bit RGB;
//  - everything else libtiff can turn into RGBA (CMYK, YCbCr of other codecs, CIE L*a*b*, LogLuv, other
//    bit depths, separate 8-bit planes in tiles, so 8-bit RGB in them too) goes through libtiff's RGBA
//    reader and gives 32 bits, with alpha when the page has an alpha sample; separate 16-bit planes in
//    tiles are read by the tile reader, by their high byte;
//  - strips and tiles, contiguous and separate planes, and every compression that libtiff reads;
//  - the Orientation tag is not applied: the pixels as stored, first row at the top.

#include <cstdint>

namespace bowmeter {

// The photometric interpretations the table distinguishes; the rest are kOther.
enum class TiffColor : std::uint8_t { kWhiteIsZero, kBlackIsZero, kRgb, kPalette, kOther };

// The first extra sample beyond the colour samples, from the ExtraSamples tag.
enum class TiffExtraSample : std::uint8_t { kNone, kUnspecified, kAssociatedAlpha, kUnassociatedAlpha };

enum class TiffColorTable : std::uint8_t { kNoTable, kGreyRamp, kInvertedGreyRamp, kColorMap };

// How the decoded rows become the picture's rows.
enum class TiffRoute : std::uint8_t {
    kCopyIndices,  // packed sample values, most significant bits first, copied as they are
    kWiden2To4,    // 2-bit sample values, each widened to a 4-bit index
    kRgbToBgr,     // 8-bit RGB, red and blue exchanged
    kRgbaToBgra,   // 8-bit RGBA with straight alpha, red and blue exchanged
    kSamples,      // any other 8- or 16-bit grey or RGB with or without an extra sample, pixel by pixel
    kRgbaReader,   // libtiff's RGBA reader for everything else
};

struct TiffConversion {
    // What the page holds.
    TiffColor color;
    int bitsPerSample;  // 0: any
    TiffExtraSample extra;
    // What the picture becomes.
    int depth;
    bool hasAlpha;
    TiffColorTable colors;
    TiffRoute route;
};

// The row of the table for a page with `colorSamples` colour samples (1 grey or palette, 3 RGB) and at
// most one extra sample. Never nullptr: what no row names goes through the RGBA reader, whose row says
// whether the page's alpha is kept; libtiff itself then refuses what it cannot read.
const TiffConversion& FindTiffConversion(TiffColor color, int bitsPerSample, TiffExtraSample extra);

}  // namespace bowmeter
