#pragma once
// Which pixels the arc measurement counts as background: exactly those that read as 0xFFFFFF. Per depth,
// without building the colour: an indexed pixel by a table made once from the colour table, a 16-bit pixel
// when all three 5-bit channels are 31 (which reads as 255), a 24- or 32-bit pixel when its blue, green and
// red bytes are all 255 (the top byte of a 32-bit pixel plays no part).
//
// `FirstNonWhite` finds the first non-white pixel of a row span. On 24- and 32-bit rows it compares 64
// bytes at a time, so a white row is read at memory speed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/color_table.h"
#include "core/pixel_formats.h"
#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <emmintrin.h>
#endif

namespace bowmeter {

namespace white_bytes {

// The index of the first byte in p[0, n) that is not 0xFF, counting only bytes whose index modulo
// `Stride` is below 3 (the colour bytes of a 3- or 4-byte pixel); n when there is none.
// `Stride` is 3 (every byte is a colour byte) or 4 (the fourth byte of each pixel is skipped).
template <int Stride>
std::size_t FirstNonWhiteByte(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
#if BOWMETER_SIMD_X86
    // In 4-byte pixels the top byte is forced to 0xFF before the comparison.
    const __m128i ignored = Stride == 4 ? _mm_set1_epi32(static_cast<int>(0xFF000000U)) : _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; i + 64 <= n; i += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(p + i);
        const __m128i all =
            _mm_and_si128(_mm_and_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                          _mm_and_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(all, ignored), ones)) != 0xFFFF) {
            break;
        }
    }
#else
    // The top bytes of two 4-byte pixels, whatever the byte order of a word.
    constexpr std::array<std::uint8_t, 8> kIgnoredBytes{0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    std::uint64_t ignored = 0;
    if constexpr (Stride == 4) {
        std::memcpy(&ignored, kIgnoredBytes.data(), sizeof ignored);
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        if ((word | ignored) != ~std::uint64_t{0}) {
            break;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] != 0xFF && (Stride == 3 || i % 4 != 3)) {
            return i;
        }
    }
    return n;
}

}  // namespace white_bytes

template <class Format>
class WhiteTest {
  public:
    explicit WhiteTest(const ColorTable& colors) {
        if constexpr (Format::kDepth <= 8) {
            for (int i = 0; i < colors.size; ++i) {
                const auto index = static_cast<std::size_t>(i);
                whiteIndex_[index] = ColorOf(colors.entries[index]) == kWhite;
            }
        }
    }

    [[nodiscard]] bool IsWhite(const std::uint8_t* row, int x) const {
        if constexpr (Format::kDepth <= 8) {
            return whiteIndex_[Format::IndexAt(row, x)];
        } else if constexpr (Format::kDepth == 16) {
            return (Format16::WordAt(row, x) & 0x7FFF) == 0x7FFF;
        } else {
            const std::uint8_t* p = row + (Format::kDepth / 8) * static_cast<std::ptrdiff_t>(x);
            return (p[0] & p[1] & p[2]) == 0xFF;
        }
    }

    // The first x in [begin, end) whose pixel is not white, or end.
    [[nodiscard]] int FirstNonWhite(const std::uint8_t* row, int begin, int end) const {
        if (begin >= end) {
            return end;
        }
        if constexpr (Format::kDepth == 24 || Format::kDepth == 32) {
            constexpr int kBytes = Format::kDepth / 8;
            // A pixel is white exactly when its colour bytes are all 0xFF, so the first colour byte that is
            // not 0xFF lies in the first non-white pixel.
            const std::size_t byte =
                white_bytes::FirstNonWhiteByte<kBytes>(row + kBytes * static_cast<std::ptrdiff_t>(begin),
                                                       static_cast<std::size_t>(end - begin) * kBytes);
            return begin + static_cast<int>(byte / kBytes);
        } else {
            int x = begin;
            while (x < end && IsWhite(row, x)) {
                ++x;
            }
            return x;
        }
    }

  private:
    std::array<bool, 256> whiteIndex_{};
};

}  // namespace bowmeter
