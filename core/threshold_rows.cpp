#include "threshold_rows.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BOWMETER_X86 1
#endif

namespace bowmeter {

namespace {

constexpr std::uint8_t Level(int sum) { return sum <= kMaxDarkSum ? 0 : 255; }

}  // namespace

void ThresholdRow24Plain(std::uint8_t* row, int width) {
    std::uint8_t* p = row;
    for (int x = 0; x < width; ++x, p += 3) {
        const std::uint8_t v = Level(p[0] + p[1] + p[2]);
        p[0] = v;
        p[1] = v;
        p[2] = v;
    }
}

void ThresholdRow32Plain(std::uint8_t* row, int width) {
    std::uint8_t* p = row;
    for (int x = 0; x < width; ++x, p += 4) {
        const std::uint8_t v = Level(p[0] + p[1] + p[2]);
        p[0] = v;
        p[1] = v;
        p[2] = v;
        p[3] = 255;  // what the program writes is opaque
    }
}

#if defined(BOWMETER_X86)

namespace {

// In bytes, with saturation: b + g + r saturates at 255 only when the true sum is above 242 anyway, so
// "saturated sum >= 243" is exactly "sum > 242". Gives 0xFF for a white pixel, 0x00 for a black one.
inline __m128i WhiteMask(__m128i blue, __m128i green, __m128i red) {
    const __m128i sum = _mm_adds_epu8(_mm_adds_epu8(blue, green), red);
    const __m128i lowestWhite = _mm_set1_epi8(static_cast<char>(kMaxDarkSum + 1));
    return _mm_cmpeq_epi8(_mm_max_epu8(sum, lowestWhite), sum);
}

// 16 pixels (48 bytes) at a time: the bytes are sorted into blue, green and red with byte shuffles, the
// mask is computed per pixel, and shuffled back out to three bytes per pixel.
__attribute__((target("ssse3"))) void ThresholdRow24Ssse3(std::uint8_t* row, int width) {
    const auto m = [](int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l,
                      int n, int o, int p, int q) {
        return _mm_setr_epi8(
            static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d),
            static_cast<char>(e), static_cast<char>(f), static_cast<char>(g), static_cast<char>(h),
            static_cast<char>(i), static_cast<char>(j), static_cast<char>(k), static_cast<char>(l),
            static_cast<char>(n), static_cast<char>(o), static_cast<char>(p), static_cast<char>(q));
    };
    constexpr int Z = -128;  // a shuffle index that yields 0
    // Which byte of each of the three input vectors holds channel c of pixel i.
    const __m128i blue0 = m(0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i blue1 = m(Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z);
    const __m128i blue2 = m(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13);
    const __m128i green0 = m(1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i green1 = m(Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z);
    const __m128i green2 = m(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14);
    const __m128i red0 = m(2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i red1 = m(Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z);
    const __m128i red2 = m(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15);
    // Which pixel's mask each output byte takes.
    const __m128i out0 = m(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i out1 = m(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i out2 = m(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);

    int x = 0;
    std::uint8_t* p = row;
    for (; x + 16 <= width; x += 16, p += 48) {
        auto* v = reinterpret_cast<__m128i*>(p);
        const __m128i a = _mm_loadu_si128(v);
        const __m128i b = _mm_loadu_si128(v + 1);
        const __m128i c = _mm_loadu_si128(v + 2);
        const __m128i blue = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a, blue0), _mm_shuffle_epi8(b, blue1)), _mm_shuffle_epi8(c, blue2));
        const __m128i green =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, green0), _mm_shuffle_epi8(b, green1)),
                         _mm_shuffle_epi8(c, green2));
        const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, red0), _mm_shuffle_epi8(b, red1)),
                                         _mm_shuffle_epi8(c, red2));
        const __m128i white = WhiteMask(blue, green, red);
        _mm_storeu_si128(v, _mm_shuffle_epi8(white, out0));
        _mm_storeu_si128(v + 1, _mm_shuffle_epi8(white, out1));
        _mm_storeu_si128(v + 2, _mm_shuffle_epi8(white, out2));
    }
    ThresholdRow24Plain(p, width - x);
}

// 4 pixels (16 bytes) at a time, SSE2 only: the channels are brought to the low byte of each pixel by
// shifts, and the mask is spread back over blue, green and red, with the top byte set.
void ThresholdRow32Sse2(std::uint8_t* row, int width) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    int x = 0;
    std::uint8_t* p = row;
    for (; x + 4 <= width; x += 4, p += 16) {
        auto* v = reinterpret_cast<__m128i*>(p);
        const __m128i pixels = _mm_loadu_si128(v);
        const __m128i white =
            _mm_and_si128(WhiteMask(pixels, _mm_srli_epi32(pixels, 8), _mm_srli_epi32(pixels, 16)), lowByte);
        const __m128i spread =
            _mm_or_si128(white, _mm_or_si128(_mm_slli_epi32(white, 8), _mm_slli_epi32(white, 16)));
        _mm_storeu_si128(v, _mm_or_si128(spread, opaque));
    }
    ThresholdRow32Plain(p, width - x);
}

// The same as ThresholdRow32Sse2 on 8 pixels (32 bytes) at a time, where the processor has AVX2: at 4
// pixels a step the loop's instructions, not the memory, would set the pace.
__attribute__((target("avx2"))) void ThresholdRow32Avx2(std::uint8_t* row, int width) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000U));
    const __m256i lowestWhite = _mm256_set1_epi8(static_cast<char>(kMaxDarkSum + 1));
    int x = 0;
    std::uint8_t* p = row;
    for (; x + 8 <= width; x += 8, p += 32) {
        auto* v = reinterpret_cast<__m256i*>(p);
        const __m256i pixels = _mm256_loadu_si256(v);
        const __m256i sum = _mm256_adds_epu8(_mm256_adds_epu8(pixels, _mm256_srli_epi32(pixels, 8)),
                                             _mm256_srli_epi32(pixels, 16));
        const __m256i white =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(sum, lowestWhite), sum), lowByte);
        const __m256i spread = _mm256_or_si256(
            white, _mm256_or_si256(_mm256_slli_epi32(white, 8), _mm256_slli_epi32(white, 16)));
        _mm256_storeu_si256(v, _mm256_or_si256(spread, opaque));
    }
    ThresholdRow32Sse2(p, width - x);
}

}  // namespace

ThresholdRowFunction ThresholdRow24() {
    return __builtin_cpu_supports("ssse3") ? ThresholdRow24Ssse3 : ThresholdRow24Plain;
}

ThresholdRowFunction ThresholdRow32() {
    return __builtin_cpu_supports("avx2") ? ThresholdRow32Avx2 : ThresholdRow32Sse2;
}

std::vector<ThresholdRowFunction> ThresholdRow24Versions() {
    std::vector<ThresholdRowFunction> versions{ThresholdRow24Plain};
    if (__builtin_cpu_supports("ssse3")) {
        versions.push_back(ThresholdRow24Ssse3);
    }
    return versions;
}

std::vector<ThresholdRowFunction> ThresholdRow32Versions() {
    std::vector<ThresholdRowFunction> versions{ThresholdRow32Plain, ThresholdRow32Sse2};
    if (__builtin_cpu_supports("avx2")) {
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
