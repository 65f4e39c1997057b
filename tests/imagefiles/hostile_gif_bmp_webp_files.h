#pragma once
// Hostile GIF, BMP and WebP files of a few bytes, built in code: each declares a picture of gigabytes that
// its data covers one pixel of, or none. Shared by the decoder tests and the command-line test.

#include <cstdint>

#include "tests/imagefiles/test_support.h"

namespace bowmeter::testing {

// A GIF with a global table of two colours and one 1 x 1 frame of index 0 at (left, top), coded with
// `codeSize` as the LZW minimum code size (2, or 11 for codes of 12 bits).
Bytes OnePixelGif(int screenWidth, int screenHeight, int left, int top, int codeSize = 2);

// An RLE8 (bits 8) or RLE4 (bits 4) BMP of width x height whose code is `code`.
Bytes RunLengthBmp(int bits, int width, int height, const Bytes& code);

// An animated WebP of a canvasWidth x canvasHeight canvas whose first frame, at (left, top) (even), is
// lossless and of `frameWidth` x `frameHeight` pixels of the BGRA colour `bgra`.
Bytes AnimatedWebP(int canvasWidth, int canvasHeight, int left, int top, int frameWidth, int frameHeight,
                   std::uint32_t bgra, bool alpha);

}  // namespace bowmeter::testing
