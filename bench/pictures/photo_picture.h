#pragma once
// A generated photo-like picture for benchmarks and tests: a dark arc, as a photographed bent strip, on a
// textured light background under uneven light, with sensor noise on every pixel of every channel. Unlike
// the flat arc pictures, its PNG data is mostly literals (each pixel's noise is new), as a real photo's is.

#include <cstdint>

#include "core/working_image.h"

namespace bowmeter {

struct PhotoPictureSpec {
    int width = 6000;  // 24 MP by default
    int height = 4000;
    std::uint64_t seed = 1;
};

// Fills `image` (which must be empty) with the 24-bit picture; false when it cannot be created.
bool MakePhotoPicture(const PhotoPictureSpec& spec, WorkingImage& image);

}  // namespace bowmeter
