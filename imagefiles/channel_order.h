#pragma once
// Red and blue trade places: picture files store a pixel's channels as red, green, blue (and alpha), the
// picture as blue, green, red (and alpha). One copy for each pixel size, used by every codec that needs it;
// `from` and `to` may be the same row (in place).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bowmeter {

// 3-byte pixels: RGB <-> BGR.
inline void CopySwappingRedBlue3(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        const std::uint8_t first = from[3 * i];
        to[3 * i] = from[3 * i + 2];
        to[3 * i + 1] = from[3 * i + 1];
        to[3 * i + 2] = first;
    }
}

// 4-byte pixels: RGBA <-> BGRA. The word form lets the compiler vectorise it.
inline void CopySwappingRedBlue4(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, from + 4 * i, 4);
        word = (word & 0xFF00FF00U) | ((word >> 16) & 0xFFU) | ((word & 0xFFU) << 16);
        std::memcpy(to + 4 * i, &word, 4);
    }
}

}  // namespace bowmeter
