#pragma once
// Generated pictures for benchmarks and tests: one dark anti-aliased arc on white, crossing the picture from
// left to right, with some light noise and a few dark specks, as a scan of a bent strip looks.

#include <cstdint>

#include "core/working_image.h"

namespace bowmeter {

struct ArcPictureSpec {
    int width = 2048;
    int height = 1536;
    int depth = 24;          // 8 (grey colour table), 24 or 32
    bool withAlpha = false;  // 32 bits only: the top byte is alpha (opaque everywhere but the noise)
    std::uint64_t seed = 1;
};

// Megapixel sizes used by the benchmarks: 3 -> 2048 x 1536, 24 -> 6000 x 4000, 108 -> 12000 x 9000.
ArcPictureSpec ArcPictureOfMegapixels(int megapixels, int depth, bool withAlpha = false);

// Fills `image` (which must be empty) with the picture; false when it cannot be created.
bool MakeArcPicture(const ArcPictureSpec& spec, WorkingImage& image);

}  // namespace bowmeter
