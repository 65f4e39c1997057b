#include "imagefiles/png/png_format_table.h"

#include <array>
#include <cstddef>

namespace bowmeter {

namespace {

using enum DecodedFormat;
using enum ColorTableSource;
using enum PixelRoute;
using enum TrnsMatch;

// clang-format off
constexpr std::array kPngConversions = {
    //            colour bits tRNS      decoded format    depth alpha colour table route
    // Grey: indexed with a grey ramp, unless a tRNS key makes one grey value transparent.
    PngConversion{0,  1,  kAbsent,  k1bppIndexed,     1,  false, kGreyRamp, kCopyIndices},
    PngConversion{0,  2,  kAbsent,  k4bppIndexed,     4,  false, kGreyRamp, kWiden2To4},
    PngConversion{0,  4,  kAbsent,  k4bppIndexed,     4,  false, kGreyRamp, kCopyIndices},
    PngConversion{0,  8,  kAbsent,  k8bppIndexed,     8,  false, kGreyRamp, kCopyIndices},
    PngConversion{0,  16, kAbsent,  k16bppGrayScale,  32, false, kNone,     kRgbaToBgra},
    PngConversion{0,  1,  kPresent, k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{0,  2,  kPresent, k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{0,  4,  kPresent, k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{0,  8,  kPresent, k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{0,  16, kPresent, k64bppARGB,       32, true,  kNone,     kRgbaToBgra},
    // RGB: 24 bits, unless a tRNS key makes one colour transparent.
    PngConversion{2,  8,  kAbsent,  k24bppRGB,        24, false, kNone,     kRgbToBgr},
    PngConversion{2,  16, kAbsent,  k48bppRGB,        32, false, kNone,     kRgbaToBgra},
    PngConversion{2,  8,  kPresent, k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{2,  16, kPresent, k64bppARGB,       32, true,  kNone,     kRgbaToBgra},
    // Palette: indexed with the file's palette; its transparency is dropped.
    PngConversion{3,  1,  kAny,     k1bppIndexed,     1,  false, kPalette,  kCopyIndices},
    PngConversion{3,  2,  kAny,     k4bppIndexed,     4,  false, kPalette,  kWiden2To4},
    PngConversion{3,  4,  kAny,     k4bppIndexed,     4,  false, kPalette,  kCopyIndices},
    PngConversion{3,  8,  kAny,     k8bppIndexed,     8,  false, kPalette,  kCopyIndices},
    // Grey+alpha and RGBA: 32 bits with straight alpha.
    PngConversion{4,  8,  kAny,     k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{4,  16, kAny,     k64bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{6,  8,  kAny,     k32bppARGB,       32, true,  kNone,     kRgbaToBgra},
    PngConversion{6,  16, kAny,     k64bppARGB,       32, true,  kNone,     kRgbaToBgra},
};
// clang-format on

}  // namespace

std::string_view DecodedFormatName(DecodedFormat format) {
    switch (format) {
        case k1bppIndexed:
            return "1bppIndexed";
        case k4bppIndexed:
            return "4bppIndexed";
        case k8bppIndexed:
            return "8bppIndexed";
        case k16bppGrayScale:
            return "16bppGrayScale";
        case k24bppRGB:
            return "24bppRGB";
        case k32bppARGB:
            return "32bppARGB";
        case k48bppRGB:
            return "48bppRGB";
        case k64bppARGB:
            return "64bppARGB";
    }
    return "unknown";
}

const PngConversion* FindPngConversion(int colorType, int bitDepth, bool hasTrns) {
    for (const PngConversion& row : kPngConversions) {
        const bool trnsMatches = row.trns == kAny || (row.trns == kPresent) == hasTrns;
        if (row.colorType == colorType && row.bitDepth == bitDepth && trnsMatches) {
            return &row;
        }
    }
    return nullptr;
}

ColorTable GreyRamp(int bitDepth) {
    ColorTable table;
    table.size = 1 << bitDepth;
    for (int i = 0; i < table.size; ++i) {
        const auto grey = static_cast<std::uint8_t>(i * 255 / (table.size - 1));
        table.entries[static_cast<std::size_t>(i)] = RgbQuad{grey, grey, grey, 0};
    }
    return table;
}

}  // namespace bowmeter
