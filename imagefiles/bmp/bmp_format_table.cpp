/*
 * Chooses how a checked BMP header becomes a picture by searching a constant table for the first
 * row that fits. FindBmpConversion reduces the header's masks to two facts, whether they are the
 * kept layout and whether there is alpha, and compares them with each row along with the bit count
 * and storage. The decoder takes the depth, alpha flag and route from the row it gets.
 */
#include "imagefiles/bmp/bmp_format_table.h"

#include <array>

namespace bowmeter {

namespace {

using enum BmpStorage;
using enum BmpMaskMatch;
using enum BmpAlphaMatch;
using enum BmpRoute;

// clang-format off
constexpr std::array kBmpConversions = {
    //            bits storage     masks      alpha       depth alpha route            decoded as
    BmpConversion{1,  kRgb,       kAnyMasks, kAnyAlpha, 1,  false, kCopyRows},        // 1bppIndexed
    BmpConversion{4,  kRgb,       kAnyMasks, kAnyAlpha, 4,  false, kCopyRows},        // 4bppIndexed
    BmpConversion{4,  kRle4,      kAnyMasks, kAnyAlpha, 4,  false, kRunLengths},      // 4bppIndexed
    BmpConversion{8,  kRgb,       kAnyMasks, kAnyAlpha, 8,  false, kCopyRows},        // 8bppIndexed
    BmpConversion{8,  kRle8,      kAnyMasks, kAnyAlpha, 8,  false, kRunLengths},      // 8bppIndexed
    BmpConversion{16, kRgb,       kAnyMasks, kAnyAlpha, 16, false, kCopyRows},        // 16bppRGB555
    BmpConversion{16, kBitfields, kKept,     kAbsent,   16, false, kCopyRows},        // 16bppRGB555
    BmpConversion{16, kBitfields, kOther,    kAbsent,   16, false, kBitfieldsTo555},  // 16bppRGB565 and others
    BmpConversion{16, kBitfields, kAnyMasks, kPresent,  32, true,  kBitfieldsTo32},   // 16bppARGB1555 and others
    BmpConversion{24, kRgb,       kAnyMasks, kAnyAlpha, 24, false, kCopyRows},        // 24bppRGB
    BmpConversion{32, kRgb,       kAnyMasks, kAnyAlpha, 32, false, kCopyRows},        // 32bppRGB
    BmpConversion{32, kBitfields, kKept,     kAbsent,   32, false, kCopyRows},        // 32bppRGB
    BmpConversion{32, kBitfields, kKept,     kPresent,  32, true,  kCopyRows},        // 32bppARGB
    BmpConversion{32, kBitfields, kOther,    kAbsent,   32, false, kBitfieldsTo32},   // 32bppRGB
    BmpConversion{32, kBitfields, kOther,    kPresent,  32, true,  kBitfieldsTo32},   // 32bppARGB
};
// clang-format on

}  // namespace

// Bit counts other than 16 are compared with the 32-bit layout. For 1, 4, 8 and 24 bits the answer
// has no effect, since their rows accept any masks.
bool BmpMasksAreKept(const BmpMasks& masks, int bitsPerPixel) {
    if (bitsPerPixel == 16) {
        // The alpha mask must be 0 here: 16-bit pixels with alpha are widened to 32 bits, so their
        // layout is not kept.
        return masks == BmpMasks{0x7C00, 0x03E0, 0x001F, 0};
    }
    return masks.red == 0x00FF0000 && masks.green == 0x0000FF00 && masks.blue == 0x000000FF &&
           (masks.alpha == 0 || masks.alpha == 0xFF000000);
}

// The result points into the static table, so it stays valid and is not the caller's to free.
const BmpConversion* FindBmpConversion(const BmpHeader& header) {
    const bool kept = BmpMasksAreKept(header.masks, header.bitsPerPixel);
    const bool alpha = header.storage == BmpStorage::kBitfields && header.masks.alpha != 0;
    for (const BmpConversion& row : kBmpConversions) {
        // A row that asks for kKept needs `kept` true, one that asks for kOther needs it false.
        // For 5-6-5 (F800/07E0/001F, no alpha) `kept` is false, so the kKept row fails and the
        // next one, kBitfieldsTo555, is taken.
        const bool masksMatch = row.masks == kAnyMasks || (row.masks == kKept) == kept;
        const bool alphaMatches = row.alpha == kAnyAlpha || (row.alpha == kPresent) == alpha;
        if (row.bitsPerPixel == header.bitsPerPixel && row.storage == header.storage && masksMatch &&
            alphaMatches) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace bowmeter
