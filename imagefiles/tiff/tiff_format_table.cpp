#include "imagefiles/tiff/tiff_format_table.h"

#include <array>

namespace bowmeter {

namespace {

using enum TiffColor;
using enum TiffExtraSample;
using enum TiffColorTable;
using enum TiffRoute;

// clang-format off
constexpr std::array kTiffConversions = {
    //             page          bits extra               depth alpha  colour table        route           decoded as
    // Grey: indexed with a grey ramp (inverted for WhiteIsZero); 16 bits and alpha give 32 bits.
    TiffConversion{kBlackIsZero, 1,  kNone,               1,  false, kGreyRamp,         kCopyIndices},  // 1bppIndexed
    TiffConversion{kBlackIsZero, 2,  kNone,               4,  false, kGreyRamp,         kWiden2To4},    // 4bppIndexed
    TiffConversion{kBlackIsZero, 4,  kNone,               4,  false, kGreyRamp,         kCopyIndices},  // 4bppIndexed
    TiffConversion{kBlackIsZero, 8,  kNone,               8,  false, kGreyRamp,         kCopyIndices},  // 8bppIndexed
    TiffConversion{kBlackIsZero, 16, kNone,               32, false, kNoTable,          kSamples},      // 16bppGrayScale
    TiffConversion{kWhiteIsZero, 1,  kNone,               1,  false, kInvertedGreyRamp, kCopyIndices},  // 1bppIndexed
    TiffConversion{kWhiteIsZero, 2,  kNone,               4,  false, kInvertedGreyRamp, kWiden2To4},    // 4bppIndexed
    TiffConversion{kWhiteIsZero, 4,  kNone,               4,  false, kInvertedGreyRamp, kCopyIndices},  // 4bppIndexed
    TiffConversion{kWhiteIsZero, 8,  kNone,               8,  false, kInvertedGreyRamp, kCopyIndices},  // 8bppIndexed
    TiffConversion{kWhiteIsZero, 16, kNone,               32, false, kNoTable,          kSamples},      // 16bppGrayScale
    TiffConversion{kBlackIsZero, 8,  kAssociatedAlpha,    32, true,  kNoTable,          kSamples},      // 32bppPARGB
    TiffConversion{kBlackIsZero, 8,  kUnassociatedAlpha,  32, true,  kNoTable,          kSamples},      // 32bppARGB
    TiffConversion{kBlackIsZero, 16, kAssociatedAlpha,    32, true,  kNoTable,          kSamples},      // 64bppPARGB
    TiffConversion{kBlackIsZero, 16, kUnassociatedAlpha,  32, true,  kNoTable,          kSamples},      // 64bppARGB
    // Palette: indexed with the ColorMap.
    TiffConversion{kPalette,     1,  kNone,               1,  false, kColorMap,         kCopyIndices},  // 1bppIndexed
    TiffConversion{kPalette,     2,  kNone,               4,  false, kColorMap,         kWiden2To4},    // 4bppIndexed
    TiffConversion{kPalette,     4,  kNone,               4,  false, kColorMap,         kCopyIndices},  // 4bppIndexed
    TiffConversion{kPalette,     8,  kNone,               8,  false, kColorMap,         kCopyIndices},  // 8bppIndexed
    // RGB: 24 bits; a fourth sample gives 32 bits, with alpha when it is alpha.
    TiffConversion{kRgb,         8,  kNone,               24, false, kNoTable,          kRgbToBgr},     // 24bppRGB
    TiffConversion{kRgb,         8,  kUnspecified,        32, false, kNoTable,          kSamples},      // 32bppRGB
    TiffConversion{kRgb,         8,  kUnassociatedAlpha,  32, true,  kNoTable,          kRgbaToBgra},   // 32bppARGB
    TiffConversion{kRgb,         8,  kAssociatedAlpha,    32, true,  kNoTable,          kSamples},      // 32bppPARGB
    TiffConversion{kRgb,         16, kNone,               32, false, kNoTable,          kSamples},      // 48bppRGB
    TiffConversion{kRgb,         16, kUnspecified,        32, false, kNoTable,          kSamples},      // 48bppRGB
    TiffConversion{kRgb,         16, kUnassociatedAlpha,  32, true,  kNoTable,          kSamples},      // 64bppARGB
    TiffConversion{kRgb,         16, kAssociatedAlpha,    32, true,  kNoTable,          kSamples},      // 64bppPARGB
};

// Everything else: libtiff's RGBA reader, 32 bits, with alpha when the page has an alpha sample.
constexpr TiffConversion kOpaqueViaReader{kOther, 0, kNone, 32, false, kNoTable,kRgbaReader};              // 32bppRGB
constexpr TiffConversion kAlphaViaReader{kOther, 0, kUnassociatedAlpha, 32, true, kNoTable,kRgbaReader};   // 32bppARGB
// clang-format on

}  // namespace

const TiffConversion& FindTiffConversion(TiffColor color, int bitsPerSample, TiffExtraSample extra) {
    for (const TiffConversion& row : kTiffConversions) {
        if (row.color == color && row.bitsPerSample == bitsPerSample && row.extra == extra) {
            return row;
        }
    }
    return extra == kAssociatedAlpha || extra == kUnassociatedAlpha ? kAlphaViaReader : kOpaqueViaReader;
}

}  // namespace bowmeter
