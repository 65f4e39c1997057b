#include "imagefiles/png/png_format_table.h"

#include <array>
#include <cstddef>

namespace bowmeter {

namespace {

using enum ColorTableSource;
using enum PixelRoute;
using enum TrnsMatch;

// clang-format off
constexpr std::array kPngConversions = {
    //            colour bits tRNS      depth alpha colour table route          decoded as
    // Grey: indexed with a grey ramp, unless a tRNS key makes one grey value transparent.
    PngConversion{0,  1,  kAbsent,  1,  false, kGreyRamp, kCopyIndices},     // 1bppIndexed
    PngConversion{0,  2,  kAbsent,  4,  false, kGreyRamp, kWiden2To4},       // 4bppIndexed
    PngConversion{0,  4,  kAbsent,  4,  false, kGreyRamp, kCopyIndices},     // 4bppIndexed
    PngConversion{0,  8,  kAbsent,  8,  false, kGreyRamp, kCopyIndices},     // 8bppIndexed
    PngConversion{0,  16, kAbsent,  32, false, kNone,     kRgbaToBgra},      // 16bppGrayScale
    PngConversion{0,  1,  kPresent, 32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{0,  2,  kPresent, 32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{0,  4,  kPresent, 32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{0,  8,  kPresent, 32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{0,  16, kPresent, 32, true,  kNone,     kRgbaToBgra},      // 64bppARGB
    // RGB: 24 bits, unless a tRNS key makes one colour transparent.
    PngConversion{2,  8,  kAbsent,  24, false, kNone,     kRgbToBgr},        // 24bppRGB
    PngConversion{2,  16, kAbsent,  32, false, kNone,     kRgbaToBgra},      // 48bppRGB
    PngConversion{2,  8,  kPresent, 32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{2,  16, kPresent, 32, true,  kNone,     kRgbaToBgra},      // 64bppARGB
    // Palette: indexed with the file's palette; its transparency is dropped.
    PngConversion{3,  1,  kAny,     1,  false, kPalette,  kCopyIndices},     // 1bppIndexed
    PngConversion{3,  2,  kAny,     4,  false, kPalette,  kWiden2To4},       // 4bppIndexed
    PngConversion{3,  4,  kAny,     4,  false, kPalette,  kCopyIndices},     // 4bppIndexed
    PngConversion{3,  8,  kAny,     8,  false, kPalette,  kCopyIndices},     // 8bppIndexed
    // Grey+alpha and RGBA: 32 bits with straight alpha.
    PngConversion{4,  8,  kAny,     32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{4,  16, kAny,     32, true,  kNone,     kRgbaToBgra},      // 64bppARGB
    PngConversion{6,  8,  kAny,     32, true,  kNone,     kRgbaToBgra},      // 32bppARGB
    PngConversion{6,  16, kAny,     32, true,  kNone,     kRgbaToBgra},      // 64bppARGB
};
// clang-format on

}  // namespace

const PngConversion* FindPngConversion(int colorType, int bitDepth, bool hasTrns) {
    for (const PngConversion& row : kPngConversions) {
        const bool trnsMatches = row.trns == kAny || (row.trns == kPresent) == hasTrns;
        if (row.colorType == colorType && row.bitDepth == bitDepth && trnsMatches) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace bowmeter
