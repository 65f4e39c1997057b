/*
 * Compares two pictures in two ways: one by colour, whatever the storage, the other by stored
 * bytes. Both check sizes before touching pixels, then scan rows from y = 0 and stop at the first
 * difference.
 */
#include "tests/support/picture_compare.h"

#include <cstdio>
#include <cstring>

namespace bowmeter::testing {

// Pixels take four bytes with alpha last, so x = 2 reads byte 11; at a smaller depth the index
// would be wrong.
std::uint8_t AlphaAt(const WorkingImage& image, int x, int y) { return image.Row(y)[4 * x + 3]; }

std::string FirstDifference(const WorkingImage& a, const WorkingImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return "size " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " against " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    }
    // If just one picture has alpha, it is left out of the comparison and the message shows -1 for
    // both.
    const bool alpha = a.HasAlpha() && b.HasAlpha();
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const ColorRef ca = a.GetPixel(x, y);
            const ColorRef cb = b.GetPixel(x, y);
            if (ca != cb || (alpha && AlphaAt(a, x, y) != AlphaAt(b, x, y))) {
                char text[160];
                (void)std::snprintf(text, sizeof text,
                                    "pixel (%d, %d): 0x%06X alpha %d against 0x%06X alpha %d", x, y, ca,
                                    alpha ? AlphaAt(a, x, y) : -1, cb, alpha ? AlphaAt(b, x, y) : -1);
                return text;
            }
        }
    }
    return {};
}

::testing::AssertionResult SamePixels(const WorkingImage& expected, const WorkingImage& actual) {
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height() ||
        expected.Depth() != actual.Depth()) {
        return ::testing::AssertionFailure()
               << "size differs: " << expected.Width() << " x " << expected.Height() << " x "
               << expected.Depth() << " against " << actual.Width() << " x " << actual.Height() << " x "
               << actual.Depth();
    }
    for (int y = 0; y < expected.Height(); ++y) {
        // Comparing whole rows first keeps the slower pixel scan to rows that differ. Equal width
        // and depth were checked above, as one row length serves both pictures.
        if (std::memcmp(expected.Row(y), actual.Row(y), static_cast<std::size_t>(expected.RowBytes())) == 0) {
            continue;
        }
        for (int x = 0; x < expected.Width(); ++x) {
            const ColorRef want = expected.GetPixel(x, y);
            const ColorRef got = actual.GetPixel(x, y);
            if (want != got) {
                // The coordinates are written before std::hex, which stays in force for both
                // colours that follow.
                return ::testing::AssertionFailure()
                       << "first differing pixel (" << x << ", " << y << "): expected 0x" << std::hex << want
                       << ", got 0x" << got;
            }
        }
        // Reached when the bytes differ but every GetPixel colour matches, for instance when a
        // 32-bit pixel differs just in its top byte.
        return ::testing::AssertionFailure()
               << "row " << y << " differs in bytes that read the same (top byte or"
               << " padding)";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace bowmeter::testing
