#pragma once
// Red and blue trade places: picture files store a pixel's channels as red, green, blue (and alpha), the
// picture as blue, green, red (and alpha). One copy for each pixel size, used by every codec that needs it;
// `from` and `to` may be the same row (in place). SSSE3 where the processor has it, a plain loop elsewhere
// and for the last few pixels.

#include <cstddef>
#include <cstdint>

namespace bowmeter {

// 3-byte pixels: RGB <-> BGR.
void CopySwappingRedBlue3(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels);

// 4-byte pixels: RGBA <-> BGRA.
void CopySwappingRedBlue4(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels);

}  // namespace bowmeter
