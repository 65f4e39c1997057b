#include "core/white_count.h"

#include <bit>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <emmintrin.h>
#endif

namespace bowmeter {

std::size_t CountWhitePixelsPlain(const std::uint8_t* row, std::size_t pixels, int bytesPerPixel) {
    std::size_t white = 0;
    for (std::size_t x = 0; x < pixels; ++x) {
        const std::uint8_t* p = row + static_cast<std::size_t>(bytesPerPixel) * x;
        white += (p[0] & p[1] & p[2]) == 0xFF ? 1 : 0;
    }
    return white;
}

#if BOWMETER_SIMD_X86

namespace {

// One bit a byte of `bytes` 16 bytes: set where the byte is 255.
std::uint64_t FullBytes(const std::uint8_t* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))));
}

// Sixteen pixels a step. With a bit for each byte that is 255, a pixel is white when the bits of its first
// three bytes are all set: the mask ANDed with itself shifted by one and by two holds that at each
// pixel's first bit, which the constant picks out.
std::size_t CountWhitePixelsSse2(const std::uint8_t* row, std::size_t pixels, int bytesPerPixel) {
    std::size_t white = 0;
    std::size_t x = 0;
    if (bytesPerPixel == 3) {
        constexpr std::uint64_t kFirstBytes = 0x249249249249;  // bits 0, 3, ..., 45
        for (; x + 16 <= pixels; x += 16) {
            const std::uint8_t* p = row + 3 * x;
            const std::uint64_t full = FullBytes(p) | FullBytes(p + 16) << 16 | FullBytes(p + 32) << 32;
            white += static_cast<std::size_t>(std::popcount(full & full >> 1 & full >> 2 & kFirstBytes));
        }
    } else {
        constexpr std::uint64_t kFirstBytes = 0x1111111111111111;  // bits 0, 4, ..., 60
        for (; x + 16 <= pixels; x += 16) {
            const std::uint8_t* p = row + 4 * x;
            const std::uint64_t full =
                FullBytes(p) | FullBytes(p + 16) << 16 | FullBytes(p + 32) << 32 | FullBytes(p + 48) << 48;
            white += static_cast<std::size_t>(std::popcount(full & full >> 1 & full >> 2 & kFirstBytes));
        }
    }
    return white + CountWhitePixelsPlain(row + static_cast<std::size_t>(bytesPerPixel) * x, pixels - x,
                                         bytesPerPixel);
}

}  // namespace

#endif

std::size_t CountWhitePixels(const std::uint8_t* row, std::size_t pixels, int bytesPerPixel) {
#if BOWMETER_SIMD_X86
    return CountWhitePixelsSse2(row, pixels, bytesPerPixel);
#else
    return CountWhitePixelsPlain(row, pixels, bytesPerPixel);
#endif
}

}  // namespace bowmeter
