#include "core/threshold_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

namespace {

constexpr std::uint8_t Level(int sum, int maxDarkSum) { return sum <= maxDarkSum ? 0 : 255; }

}  // namespace

void ThresholdRow24Plain(std::uint8_t* row, int width, int maxDarkSum) {
    std::uint8_t* p = row;
    for (int x = 0; x < width; ++x, p += 3) {
        const std::uint8_t v = Level(p[0] + p[1] + p[2], maxDarkSum);
        p[0] = v;
        p[1] = v;
        p[2] = v;
    }
}

void ThresholdRow32Plain(std::uint8_t* row, int width, int maxDarkSum) {
    std::uint8_t* p = row;
    for (int x = 0; x < width; ++x, p += 4) {
        const std::uint8_t v = Level(p[0] + p[1] + p[2], maxDarkSum);
        p[0] = v;
        p[1] = v;
        p[2] = v;
        p[3] = 255;  // what the program writes is opaque
    }
}

#if BOWMETER_SIMD_X86

namespace {

// The limit in the two forms the masks use. Up to a sum of 254 the sums are taken in bytes, with
// saturation: b + g + r saturates at 255 only when the true sum is above the limit anyway, so "saturated
// sum >= limit + 1" is exactly "sum > limit". Above that (thresholds above 84) the sums are taken in 16-bit
// lanes. The window's 80 keeps the byte form, the cheaper one.
struct DarkLimit128 {
    bool inBytes;
    __m128i lowestWhite8;
    __m128i maxDark16;
};

struct DarkLimit256 {
    bool inBytes;
    __m256i lowestWhite8;
    __m256i maxDark16;
};

inline DarkLimit128 MakeDarkLimit128(int maxDarkSum) {
    return {maxDarkSum <= 254, _mm_set1_epi8(static_cast<char>(std::min(maxDarkSum + 1, 255))),
            _mm_set1_epi16(static_cast<short>(maxDarkSum))};
}

__attribute__((target("avx2"))) inline DarkLimit256 MakeDarkLimit256(int maxDarkSum) {
    return {maxDarkSum <= 254, _mm256_set1_epi8(static_cast<char>(std::min(maxDarkSum + 1, 255))),
            _mm256_set1_epi16(static_cast<short>(maxDarkSum))};
}

// Gives 0xFF for a white pixel, 0x00 for a black one, byte by byte. Unpacking to 16 bits and packing back
// work within each 16-byte half alike, so every byte keeps its place.
inline __m128i WhiteMask(__m128i blue, __m128i green, __m128i red, const DarkLimit128& limit) {
    if (limit.inBytes) {
        const __m128i sum = _mm_adds_epu8(_mm_adds_epu8(blue, green), red);
        return _mm_cmpeq_epi8(_mm_max_epu8(sum, limit.lowestWhite8), sum);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(blue, zero), _mm_unpacklo_epi8(green, zero)),
                      _mm_unpacklo_epi8(red, zero));
    const __m128i high =
        _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(blue, zero), _mm_unpackhi_epi8(green, zero)),
                      _mm_unpackhi_epi8(red, zero));
    return _mm_packs_epi16(_mm_cmpgt_epi16(low, limit.maxDark16), _mm_cmpgt_epi16(high, limit.maxDark16));
}

__attribute__((target("avx2"))) inline __m256i WhiteMask(__m256i blue, __m256i green, __m256i red,
                                                         const DarkLimit256& limit) {
    if (limit.inBytes) {
        const __m256i sum = _mm256_adds_epu8(_mm256_adds_epu8(blue, green), red);
        return _mm256_cmpeq_epi8(_mm256_max_epu8(sum, limit.lowestWhite8), sum);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpacklo_epi8(blue, zero), _mm256_unpacklo_epi8(green, zero)),
        _mm256_unpacklo_epi8(red, zero));
    const __m256i high = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpackhi_epi8(blue, zero), _mm256_unpackhi_epi8(green, zero)),
        _mm256_unpackhi_epi8(red, zero));
    return _mm256_packs_epi16(_mm256_cmpgt_epi16(low, limit.maxDark16),
                              _mm256_cmpgt_epi16(high, limit.maxDark16));
}

// Byte shuffles for 16 pixels of 3 bytes (three 16-byte vectors): which byte of each vector holds a
// channel of pixel i (-128 yields 0), and which pixel's mask each output byte takes.
struct Shuffles24 {
    static __m128i Make(std::initializer_list<int> indices) {
        alignas(16) std::array<std::int8_t, 16> bytes{};
        std::size_t i = 0;
        for (const int index : indices) {
            bytes[i++] = static_cast<std::int8_t>(index);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data()));
    }
    static constexpr int Z = -128;
    const __m128i blue[3] = {Make({0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}),
                             Make({Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z}),
                             Make({Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13})};
    const __m128i green[3] = {Make({1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}),
                              Make({Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z}),
                              Make({Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14})};
    const __m128i red[3] = {Make({2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}),
                            Make({Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z}),
                            Make({Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15})};
    const __m128i out[3] = {Make({0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5}),
                            Make({5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10}),
                            Make({10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15})};
};

// One channel of 16 pixels, gathered from the three vectors that hold them.
__attribute__((target("ssse3"))) inline __m128i Channel(const __m128i (&shuffle)[3], __m128i a, __m128i b,
                                                        __m128i c) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, shuffle[0]), _mm_shuffle_epi8(b, shuffle[1])),
                        _mm_shuffle_epi8(c, shuffle[2]));
}

__attribute__((target("avx2"))) inline __m256i Channel(const __m256i (&shuffle)[3], __m256i a, __m256i b,
                                                       __m256i c) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(a, shuffle[0]), _mm256_shuffle_epi8(b, shuffle[1])),
        _mm256_shuffle_epi8(c, shuffle[2]));
}

// The same shuffle for both 16-byte halves.
__attribute__((target("avx2"))) inline __m256i Both(__m128i shuffle) {
    return _mm256_broadcastsi128_si256(shuffle);
}

// 16 pixels (48 bytes) at a time: the bytes are sorted into blue, green and red with byte shuffles, the
// mask is computed per pixel, and shuffled back out to three bytes per pixel.
__attribute__((target("ssse3"))) void ThresholdRow24Ssse3(std::uint8_t* row, int width, int maxDarkSum) {
    const Shuffles24 k;
    const DarkLimit128 limit = MakeDarkLimit128(maxDarkSum);
    int x = 0;
    std::uint8_t* p = row;
    for (; x + 16 <= width; x += 16, p += 48) {
        auto* v = reinterpret_cast<__m128i*>(p);
        const __m128i a = _mm_loadu_si128(v);
        const __m128i b = _mm_loadu_si128(v + 1);
        const __m128i c = _mm_loadu_si128(v + 2);
        const __m128i white =
            WhiteMask(Channel(k.blue, a, b, c), Channel(k.green, a, b, c), Channel(k.red, a, b, c), limit);
        _mm_storeu_si128(v, _mm_shuffle_epi8(white, k.out[0]));
        _mm_storeu_si128(v + 1, _mm_shuffle_epi8(white, k.out[1]));
        _mm_storeu_si128(v + 2, _mm_shuffle_epi8(white, k.out[2]));
    }
    ThresholdRow24Plain(p, width - x, maxDarkSum);
}

// The same on 32 pixels (96 bytes) at a time where the processor has AVX2: its byte shuffles work within
// each 16-byte half, so the low halves carry the first 16 pixels and the high halves the next 16.
__attribute__((target("avx2"))) void ThresholdRow24Avx2(std::uint8_t* row, int width, int maxDarkSum) {
    const Shuffles24 k;
    const __m256i blue[3] = {Both(k.blue[0]), Both(k.blue[1]), Both(k.blue[2])};
    const __m256i green[3] = {Both(k.green[0]), Both(k.green[1]), Both(k.green[2])};
    const __m256i red[3] = {Both(k.red[0]), Both(k.red[1]), Both(k.red[2])};
    const __m256i out[3] = {Both(k.out[0]), Both(k.out[1]), Both(k.out[2])};
    const DarkLimit256 limit = MakeDarkLimit256(maxDarkSum);
    int x = 0;
    std::uint8_t* p = row;
    for (; x + 32 <= width; x += 32, p += 96) {
        auto* low = reinterpret_cast<__m128i*>(p);
        auto* high = reinterpret_cast<__m128i*>(p + 48);
        const __m256i a = _mm256_loadu2_m128i(high, low);
        const __m256i b = _mm256_loadu2_m128i(high + 1, low + 1);
        const __m256i c = _mm256_loadu2_m128i(high + 2, low + 2);
        const __m256i white =
            WhiteMask(Channel(blue, a, b, c), Channel(green, a, b, c), Channel(red, a, b, c), limit);
        _mm256_storeu2_m128i(high, low, _mm256_shuffle_epi8(white, out[0]));
        _mm256_storeu2_m128i(high + 1, low + 1, _mm256_shuffle_epi8(white, out[1]));
        _mm256_storeu2_m128i(high + 2, low + 2, _mm256_shuffle_epi8(white, out[2]));
    }
    ThresholdRow24Ssse3(p, width - x, maxDarkSum);
}

// 4 pixels (16 bytes) at a time, SSE2 only: the channels are brought to the low byte of each pixel by
// shifts, and the mask is spread back over blue, green and red, with the top byte set.
void ThresholdRow32Sse2(std::uint8_t* row, int width, int maxDarkSum) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    const DarkLimit128 limit = MakeDarkLimit128(maxDarkSum);
    int x = 0;
    std::uint8_t* p = row;
    for (; x + 4 <= width; x += 4, p += 16) {
        auto* v = reinterpret_cast<__m128i*>(p);
        const __m128i pixels = _mm_loadu_si128(v);
        const __m128i white = _mm_and_si128(
            WhiteMask(pixels, _mm_srli_epi32(pixels, 8), _mm_srli_epi32(pixels, 16), limit), lowByte);
        const __m128i spread =
            _mm_or_si128(white, _mm_or_si128(_mm_slli_epi32(white, 8), _mm_slli_epi32(white, 16)));
        _mm_storeu_si128(v, _mm_or_si128(spread, opaque));
    }
    ThresholdRow32Plain(p, width - x, maxDarkSum);
}

// The same as ThresholdRow32Sse2 on 8 pixels (32 bytes) at a time, where the processor has AVX2: at 4
// pixels a step the loop's instructions, not the memory, would set the pace.
__attribute__((target("avx2"))) void ThresholdRow32Avx2(std::uint8_t* row, int width, int maxDarkSum) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000U));
    const DarkLimit256 limit = MakeDarkLimit256(maxDarkSum);
    int x = 0;
    std::uint8_t* p = row;
    for (; x + 8 <= width; x += 8, p += 32) {
        auto* v = reinterpret_cast<__m256i*>(p);
        const __m256i pixels = _mm256_loadu_si256(v);
        const __m256i white = _mm256_and_si256(
            WhiteMask(pixels, _mm256_srli_epi32(pixels, 8), _mm256_srli_epi32(pixels, 16), limit), lowByte);
        const __m256i spread = _mm256_or_si256(
            white, _mm256_or_si256(_mm256_slli_epi32(white, 8), _mm256_slli_epi32(white, 16)));
        _mm256_storeu_si256(v, _mm256_or_si256(spread, opaque));
    }
    ThresholdRow32Sse2(p, width - x, maxDarkSum);
}

}  // namespace

ThresholdRowFunction ThresholdRow24() {
    if (simd::HasAvx2()) {
        return ThresholdRow24Avx2;
    }
    return simd::HasSsse3() ? ThresholdRow24Ssse3 : ThresholdRow24Plain;
}

ThresholdRowFunction ThresholdRow32() { return simd::HasAvx2() ? ThresholdRow32Avx2 : ThresholdRow32Sse2; }

std::vector<ThresholdRowFunction> ThresholdRow24Versions() {
    std::vector<ThresholdRowFunction> versions{ThresholdRow24Plain};
    if (simd::HasSsse3()) {
        versions.push_back(ThresholdRow24Ssse3);
    }
    if (simd::HasAvx2()) {
        versions.push_back(ThresholdRow24Avx2);
    }
    return versions;
}

std::vector<ThresholdRowFunction> ThresholdRow32Versions() {
    std::vector<ThresholdRowFunction> versions{ThresholdRow32Plain, ThresholdRow32Sse2};
    if (simd::HasAvx2()) {
        versions.push_back(ThresholdRow32Avx2);
    }
    return versions;
}

#else

ThresholdRowFunction ThresholdRow24() { return ThresholdRow24Plain; }
ThresholdRowFunction ThresholdRow32() { return ThresholdRow32Plain; }
std::vector<ThresholdRowFunction> ThresholdRow24Versions() { return {ThresholdRow24Plain}; }
std::vector<ThresholdRowFunction> ThresholdRow32Versions() { return {ThresholdRow32Plain}; }

#endif

}  // namespace bowmeter
