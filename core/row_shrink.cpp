#include "core/row_shrink.h"

#include <cstddef>
#include <cstring>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

namespace {

// out[i] = mean of the words at 4 * 2i and 4 * (2i + 1) bytes from `words`, for i < pairs. In place
// when `out` is `words`, as i never passes 2i. The words are read as bytes: a 32-bit picture's row is
// halved where it lies.
void HalveRow(const std::uint8_t* words, int pairs, std::uint32_t* out) {
    int i = 0;
#if BOWMETER_SIMD_X86
    for (; i + 4 <= pairs; i += 4) {
        const __m128 low = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 8 * i)));
        const __m128 high =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 8 * i + 16)));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_avg_epu8(even, odd));
    }
#endif
    for (; i < pairs; ++i) {
        std::uint32_t pair[2];
        std::memcpy(pair, words + 8 * static_cast<std::ptrdiff_t>(i), sizeof pair);
        out[i] = MeanOfWords(pair[0], pair[1]);
    }
}

// means[i] = mean of words[i] and words[i + 1], for i < count.
void NeighbourMeans(const std::uint32_t* words, int count, std::uint32_t* means) {
    int i = 0;
#if BOWMETER_SIMD_X86
    for (; i + 4 <= count; i += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(means + i), _mm_avg_epu8(here, next));
    }
#endif
    for (; i < count; ++i) {
        means[i] = MeanOfWords(words[i], words[i + 1]);
    }
}

// rgb[3i..3i + 2] = red, green, blue of words[picks[i]], for i < count. Each box is stored as four bytes,
// the fourth overwritten by the next box, so one store a box; the last box takes three.
void PickAsRgbPlain(const std::uint32_t* words, const std::uint32_t* picks, int count, std::uint8_t* rgb) {
    int i = 0;
    for (; i + 1 < count; ++i, rgb += 3) {
        const std::uint32_t word = words[picks[i]];
        const std::uint32_t bytes = ((word >> 16) & 0xFFU) | (word & 0xFF00U) | ((word & 0xFFU) << 16);
        std::memcpy(rgb, &bytes, 4);
    }
    if (i < count) {
        const std::uint32_t word = words[picks[i]];
        rgb[0] = static_cast<std::uint8_t>(word >> 16);
        rgb[1] = static_cast<std::uint8_t>(word >> 8);
        rgb[2] = static_cast<std::uint8_t>(word);
    }
}

#if BOWMETER_SIMD_X86
// Four boxes a step, packed to twelve bytes in one register. Each step stores 16 bytes, four past its
// own, so the last steps are left to the plain loop.
__attribute__((target("ssse3"))) void PickAsRgbSsse3(const std::uint32_t* words, const std::uint32_t* picks,
                                                     int count, std::uint8_t* rgb) {
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i low = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(words[picks[i]])),
                                               _mm_cvtsi32_si128(static_cast<int>(words[picks[i + 1]])));
        const __m128i high = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(words[picks[i + 2]])),
                                                _mm_cvtsi32_si128(static_cast<int>(words[picks[i + 3]])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * static_cast<std::ptrdiff_t>(i)),
                         _mm_shuffle_epi8(_mm_unpacklo_epi64(low, high), pack));
    }
    PickAsRgbPlain(words, picks + i, count - i, rgb + 3 * static_cast<std::ptrdiff_t>(i));
}
#endif

void PickAsRgb(const std::uint32_t* words, const std::uint32_t* picks, int count, std::uint8_t* rgb) {
#if BOWMETER_SIMD_X86
    if (simd::HasSsse3()) {
        PickAsRgbSsse3(words, picks, count, rgb);
        return;
    }
#endif
    PickAsRgbPlain(words, picks, count, rgb);
}

}  // namespace

RowShrinker::RowShrinker(int width, int boxes) : width_(width), boxes_(boxes), halvedWidth_(width) {
    while (halvedWidth_ >= 2 * boxes_) {
        halvedWidth_ /= 2;
        ++halvings_;
    }
    // The halved row, then its neighbours' means (one fewer), in one buffer that also holds the whole row.
    row_.resize(static_cast<std::size_t>(std::max(width_, 2 * halvedWidth_)));
    picks_.resize(static_cast<std::size_t>(boxes_));
    for (int box = 0; box < boxes_; ++box) {
        // Boxes of the halved row, which is less than twice as wide as the boxes: each one or two pixels.
        const auto start = static_cast<std::uint32_t>(static_cast<std::int64_t>(box) * halvedWidth_ / boxes_);
        const auto end =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(box + 1) * halvedWidth_ / boxes_);
        picks_[static_cast<std::size_t>(box)] =
            end - start == 1 ? start : static_cast<std::uint32_t>(halvedWidth_) + start;
    }
}

void RowShrinker::Shrink(std::uint8_t* rgb) {
    ShrinkFrom(reinterpret_cast<const std::uint8_t*>(row_.data()), rgb);
}

void RowShrinker::ShrinkFrom(const std::uint8_t* words, std::uint8_t* rgb) {
    auto* row = reinterpret_cast<const std::uint8_t*>(row_.data());
    if (halvings_ == 0 && words != row) {
        std::memcpy(row_.data(), words, static_cast<std::size_t>(width_) * 4);
    }
    int width = width_;
    for (int k = 0; k < halvings_; ++k) {
        width /= 2;
        HalveRow(k == 0 ? words : row, width, row_.data());
    }
    Finish(width, rgb);
}

void RowShrinker::Finish(int width, std::uint8_t* rgb) {
    NeighbourMeans(row_.data(), width - 1, row_.data() + width);
    PickAsRgb(row_.data(), picks_.data(), boxes_, rgb);
}

}  // namespace bowmeter
