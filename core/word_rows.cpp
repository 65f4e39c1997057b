#include "core/word_rows.h"

#include <cstring>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

namespace {

void BgrToWordsPlain(const std::uint8_t* bgr, int count, std::uint32_t* words) {
    for (int x = 0; x < count; ++x, bgr += 3) {
        words[x] = 0xFF000000U | (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
    }
}

#if BOWMETER_SIMD_X86
// Four pixels from twelve bytes a step. Each load takes 16 bytes, so the last pixels, whose load would
// reach past the row, are left to the plain loop.
__attribute__((target("ssse3"))) void BgrToWordsSsse3(const std::uint8_t* bgr, int count,
                                                      std::uint32_t* words) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    int x = 0;
    for (; x + 6 <= count; x += 4) {  // 16 bytes from pixel x lie within 6 pixels
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, spread), opaque));
    }
    BgrToWordsPlain(bgr + 3 * x, count - x, words + x);
}
#endif

}  // namespace

void BgrToWords(const std::uint8_t* bgr, int count, std::uint32_t* words) {
#if BOWMETER_SIMD_X86
    if (simd::HasSsse3()) {
        BgrToWordsSsse3(bgr, count, words);
        return;
    }
#endif
    BgrToWordsPlain(bgr, count, words);
}

IndexWords WordsOfTable(const ColorTable& table) {
    IndexWords words{};
    for (std::size_t i = 0; i < 256; ++i) {
        const RgbQuad& q = table.entries[i];
        words.word[i] = 0xFF000000U | (std::uint32_t{q.red} << 16) | (std::uint32_t{q.green} << 8) | q.blue;
    }
    return words;
}

void IndexedToWords(const std::uint8_t* indices, int count, const IndexWords& words, std::uint32_t* out) {
    for (int x = 0; x < count; ++x) {
        out[x] = words.word[indices[x]];
    }
}

}  // namespace bowmeter
