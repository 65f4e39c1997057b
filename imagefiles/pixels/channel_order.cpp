#include "imagefiles/pixels/channel_order.h"

#include <immintrin.h>

#include <cstring>

namespace bowmeter {

namespace {

const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");

// Five pixels of 3 bytes a step: 16 bytes are loaded and stored, the 16th of them unchanged and written
// again by the next step (so in place works too), and the loop stops while 16 bytes still lie inside the
// row.
__attribute__((target("ssse3"))) std::ptrdiff_t Swap3Ssse3(const std::uint8_t* from, std::uint8_t* to,
                                                           std::ptrdiff_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    for (; x + 6 <= pixels; x += 5) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm_shuffle_epi8(bytes, shuffle));
    }
    return x;
}

__attribute__((target("ssse3"))) std::ptrdiff_t Swap4Ssse3(const std::uint8_t* from, std::uint8_t* to,
                                                           std::ptrdiff_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), _mm_shuffle_epi8(bytes, shuffle));
    }
    return x;
}

}  // namespace

void CopySwappingRedBlue3(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = kHaveSsse3 ? Swap3Ssse3(from, to, pixels) : 0; i < pixels; ++i) {
        const std::uint8_t first = from[3 * i];
        to[3 * i] = from[3 * i + 2];
        to[3 * i + 1] = from[3 * i + 1];
        to[3 * i + 2] = first;
    }
}

void CopySwappingRedBlue4(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = kHaveSsse3 ? Swap4Ssse3(from, to, pixels) : 0; i < pixels; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, from + 4 * i, 4);
        word = (word & 0xFF00FF00U) | ((word >> 16) & 0xFFU) | ((word & 0xFFU) << 16);
        std::memcpy(to + 4 * i, &word, 4);
    }
}

}  // namespace bowmeter
