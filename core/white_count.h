#pragma once
// How many pixels of a 24- or 32-bit row read as white (blue, green and red all 255; the fourth byte of a
// 32-bit pixel plays no part), counted 16 pixels at a time: a share of the non-white pixels is taken of
// every picture the chain measures.

#include <cstddef>
#include <cstdint>

namespace bowmeter {

// `bytesPerPixel` is 3 or 4.
std::size_t CountWhitePixels(const std::uint8_t* row, std::size_t pixels, int bytesPerPixel);

// The same one pixel at a time, for the tests.
std::size_t CountWhitePixelsPlain(const std::uint8_t* row, std::size_t pixels, int bytesPerPixel);

}  // namespace bowmeter
