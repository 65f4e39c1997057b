#include "imagefiles/png/png_unfilter.h"

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <tmmintrin.h>
#endif

namespace bowmeter {

namespace {

using Key = std::array<std::uint8_t, 3>;

// Each layout: bytes per PNG pixel (kIn) and per picture pixel (kOut), where each PNG byte goes (kPos), and
// Finish, which fills the picture bytes that no PNG byte maps to once the pixel's samples are in place.
struct IndexLayout {
    static constexpr int kIn = 1;
    static constexpr int kOut = 1;
    static constexpr std::array<int, kIn> kPos = {0};
    static void Finish(std::uint8_t* /*px*/, const Key& /*key*/) {}
};

struct RgbToBgrLayout {
    static constexpr int kIn = 3;
    static constexpr int kOut = 3;
    static constexpr std::array<int, kIn> kPos = {2, 1, 0};
    static void Finish(std::uint8_t* /*px*/, const Key& /*key*/) {}
};

struct RgbaToBgraLayout {
    static constexpr int kIn = 4;
    static constexpr int kOut = 4;
    static constexpr std::array<int, kIn> kPos = {2, 1, 0, 3};
    static void Finish(std::uint8_t* /*px*/, const Key& /*key*/) {}
};

struct GreyAlphaToBgraLayout {
    static constexpr int kIn = 2;
    static constexpr int kOut = 4;
    static constexpr std::array<int, kIn> kPos = {0, 3};
    static void Finish(std::uint8_t* px, const Key& /*key*/) {
        px[1] = px[0];
        px[2] = px[0];
    }
};

struct GreyKeyToBgraLayout {
    static constexpr int kIn = 1;
    static constexpr int kOut = 4;
    static constexpr std::array<int, kIn> kPos = {0};
    static void Finish(std::uint8_t* px, const Key& key) {
        px[1] = px[0];
        px[2] = px[0];
        px[3] = px[0] == key[0] ? 0 : 255;
    }
};

struct RgbKeyToBgraLayout {
    static constexpr int kIn = 3;
    static constexpr int kOut = 4;
    static constexpr std::array<int, kIn> kPos = {2, 1, 0};
    static void Finish(std::uint8_t* px, const Key& key) {
        const bool keyed = px[2] == key[0] && px[1] == key[1] && px[0] == key[2];
        px[3] = keyed ? 0 : 255;
    }
};

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The PNG predictor from the byte to the left (a), above (b) and above-left (c).
template <Filter F>
std::uint8_t Predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if constexpr (F == kNone) {
        return 0;
    } else if constexpr (F == kSub) {
        return a;
    } else if constexpr (F == kUp) {
        return b;
    } else if constexpr (F == kAverage) {
        return static_cast<std::uint8_t>((a + b) / 2);
    } else {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        if (pa <= pb && pa <= pc) {
            return a;
        }
        return pb <= pc ? b : c;
    }
}

// SSSE3 kernels for the None, Sub and Up filters of RGB and RGBA rows, the kinds most pictures are saved
// in. Each does as many whole steps of 16 bytes as fit in the row and returns the pixel where it stopped.
// Sub adds each pixel to the one on its left: within a step that is a prefix sum over 4 pixels, done
// with two shifted additions, plus the last pixel of the step before.
#if BOWMETER_SIMD_X86

// The byte shuffle that turns RGB into BGR (kBytes 3) or RGBA into BGRA (kBytes 4) within 16 bytes.
template <int kBytes>
__attribute__((target("ssse3"))) __m128i RedBlueSwap() {
    if constexpr (kBytes == 3) {
        return _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    } else {
        return _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    }
}

// Sub, 4 pixels a step. For RGB that is 12 bytes: the 4 bytes after them are stored too, and written
// again by the next step or by the plain loop after the last step.
template <int kBytes>
__attribute__((target("ssse3"))) int SubSsse3(const std::uint8_t* src, std::uint8_t* out, int width) {
    const __m128i swap = RedBlueSwap<kBytes>();
    // The step's last pixel, repeated over the whole register: what the next step's pixels add.
    const __m128i spreadLast =
        kBytes == 3 ? _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9)
                    : _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
    __m128i carry = _mm_setzero_si128();
    int x = 0;
    for (; kBytes * x + 16 <= kBytes * width; x += 4) {
        const auto at = kBytes * static_cast<std::ptrdiff_t>(x);
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        v = _mm_add_epi8(v, _mm_slli_si128(v, kBytes));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * kBytes));
        v = _mm_add_epi8(v, carry);
        carry = _mm_shuffle_epi8(v, spreadLast);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(v, swap));
    }
    return x;
}

// None and Up: the samples put in place, plus the row above for Up; as many whole pixels a step as 16
// bytes hold (5 of RGB, 4 of RGBA).
template <int kBytes, bool kAddAbove>
__attribute__((target("ssse3"))) int PlaceSsse3(const std::uint8_t* src, std::uint8_t* out,
                                                const std::uint8_t* above, int width) {
    const __m128i swap = RedBlueSwap<kBytes>();
    int x = 0;
    for (; kBytes * x + 16 <= kBytes * width; x += 16 / kBytes) {
        const auto at = kBytes * static_cast<std::ptrdiff_t>(x);
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)), swap);
        if constexpr (kAddAbove) {
            v = _mm_add_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + at)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
    }
    return x;
}

#endif

// The pixel up to which a kernel has done the row: 0 where none applies (the plain loop does it all).
template <class L, Filter F>
int UnfilterFrontSimd([[maybe_unused]] const std::uint8_t* src, [[maybe_unused]] std::uint8_t* out,
                      [[maybe_unused]] const std::uint8_t* above, [[maybe_unused]] int width) {
#if BOWMETER_SIMD_X86
    if (!simd::HasSsse3()) {
        return 0;
    }
    if constexpr (std::is_same_v<L, RgbToBgrLayout> || std::is_same_v<L, RgbaToBgraLayout>) {
        if constexpr (F == kSub) {
            return SubSsse3<L::kIn>(src, out, width);
        } else if constexpr (F == kNone || F == kUp) {
            return PlaceSsse3<L::kIn, F == kUp>(src, out, above, width);
        }
    }
#endif
    return 0;
}

// One row: `src` holds the PNG pixels after the filter byte, `out` the picture row, `above` the picture
// row above (all zero for the top row).
// A piece that continues a row (`continued`) finds its left neighbours done in out[-kOut, 0) and above
// them in above[-kOut, 0).
template <class L, Filter F>
void UnfilterRow(const std::uint8_t* src, std::uint8_t* out, const std::uint8_t* above, int width,
                 const Key& key, bool continued = false) {
    // Rows of indices without a filter are plain copies.
    if constexpr (F == kNone && std::is_same_v<L, IndexLayout>) {
        std::memcpy(out, src, static_cast<std::size_t>(width));
        return;
    }
    // The SIMD kernels do the row's front where they apply; the loop below does the rest. Sub's kernel
    // starts from a zero left neighbour, so a continued piece of Sub goes through the loop only.
    const int start = continued && F == kSub ? 0 : UnfilterFrontSimd<L, F>(src, out, above, width);
    // The left and upper-left samples are carried along in locals rather than read back from the row just
    // written, so that each pixel does not wait for the previous one's stores. The first pixel has no left
    // neighbour: a and c count as 0.
    std::array<std::uint8_t, L::kIn> left{};
    std::array<std::uint8_t, L::kIn> upLeft{};
    if (start > 0 || continued) {
        for (std::size_t i = 0; i < L::kIn; ++i) {
            const auto at = static_cast<std::ptrdiff_t>(start - 1) * L::kOut + L::kPos[i];
            left[i] = out[at];
            upLeft[i] = above[at];
        }
    }
    for (int x = start; x < width; ++x) {
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(x) * L::kIn;
        std::uint8_t* px = out + static_cast<std::ptrdiff_t>(x) * L::kOut;
        const std::uint8_t* up = above + static_cast<std::ptrdiff_t>(x) * L::kOut;
        for (int k = 0; k < L::kIn; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const int p = L::kPos[i];
            const std::uint8_t b = up[p];
            const auto value = static_cast<std::uint8_t>(s[k] + Predict<F>(left[i], b, upLeft[i]));
            px[p] = value;
            left[i] = value;
            upLeft[i] = b;
        }
        L::Finish(px, key);
    }
}

template <class L>
bool UnfilterRows(std::span<const std::uint8_t> filtered, const WorkingImage& image, const Key& key,
                  int firstRow, int endRow) {
    const int width = image.Width();
    const std::size_t srcRow = 1 + static_cast<std::size_t>(width) * L::kIn;
    assert(filtered.size() == srcRow * static_cast<std::size_t>(endRow - firstRow));
    assert(0 <= firstRow && firstRow <= endRow && endRow <= image.Height());
    // The row above the top row holds zeros; any other row above is the picture's, already done.
    const std::vector<std::uint8_t> zeroRow(firstRow == 0 ? static_cast<std::size_t>(width) * L::kOut : 0, 0);
    const std::uint8_t* above = firstRow == 0 ? zeroRow.data() : image.Row(firstRow - 1);
    const std::size_t padStart = static_cast<std::size_t>(width) * L::kOut;
    const auto padBytes = static_cast<std::size_t>(image.RowBytes()) - padStart;
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint8_t* src = filtered.data() + static_cast<std::size_t>(y - firstRow) * srcRow;
        std::uint8_t* out = image.Row(y);
        switch (src[0]) {
            case kNone:
                UnfilterRow<L, kNone>(src + 1, out, above, width, key);
                break;
            case kSub:
                UnfilterRow<L, kSub>(src + 1, out, above, width, key);
                break;
            case kUp:
                UnfilterRow<L, kUp>(src + 1, out, above, width, key);
                break;
            case kAverage:
                UnfilterRow<L, kAverage>(src + 1, out, above, width, key);
                break;
            case kPaeth:
                UnfilterRow<L, kPaeth>(src + 1, out, above, width, key);
                break;
            default:
                return false;
        }
        // The bytes after the last pixel, up to the next 4-byte boundary, are zero in every picture.
        std::memset(out + padStart, 0, padBytes);
        above = out;
    }
    return true;
}

}  // namespace

int PngBytesPerPixel(PngRowLayout layout) {
    switch (layout) {
        case PngRowLayout::kIndex:
            return IndexLayout::kIn;
        case PngRowLayout::kRgbToBgr:
            return RgbToBgrLayout::kIn;
        case PngRowLayout::kRgbaToBgra:
            return RgbaToBgraLayout::kIn;
        case PngRowLayout::kGreyAlphaToBgra:
            return GreyAlphaToBgraLayout::kIn;
        case PngRowLayout::kGreyKeyToBgra:
            return GreyKeyToBgraLayout::kIn;
        case PngRowLayout::kRgbKeyToBgra:
            return RgbKeyToBgraLayout::kIn;
    }
    return 0;
}

namespace {

// Zeros for the row above the top row, with one pixel of zeros before a piece as its upper-left neighbours.
constexpr std::size_t kZeroRowBytes = 4 * kMaxRowPiecePixels + 4;
alignas(64) const std::array<std::uint8_t, kZeroRowBytes> kZeroRow{};

template <class L>
bool UnfilterPiece(int filterType, std::span<const std::uint8_t> pixels, const WorkingImage& image,
                   const Key& key, int y, int firstPixel) {
    const auto count = static_cast<int>(pixels.size() / L::kIn);
    assert(pixels.size() == static_cast<std::size_t>(count) * L::kIn && count <= kMaxRowPiecePixels);
    assert(firstPixel >= 0 && firstPixel + count <= image.Width());
    const auto at = static_cast<std::ptrdiff_t>(firstPixel) * L::kOut;
    std::uint8_t* out = image.Row(y) + at;
    const std::uint8_t* above = y > 0 ? image.Row(y - 1) + at : kZeroRow.data() + L::kOut;
    const bool continued = firstPixel > 0;
    const std::uint8_t* src = pixels.data();
    switch (filterType) {
        case kNone:
            UnfilterRow<L, kNone>(src, out, above, count, key, continued);
            break;
        case kSub:
            UnfilterRow<L, kSub>(src, out, above, count, key, continued);
            break;
        case kUp:
            UnfilterRow<L, kUp>(src, out, above, count, key, continued);
            break;
        case kAverage:
            UnfilterRow<L, kAverage>(src, out, above, count, key, continued);
            break;
        case kPaeth:
            UnfilterRow<L, kPaeth>(src, out, above, count, key, continued);
            break;
        default:
            return false;
    }
    if (firstPixel + count == image.Width()) {
        const std::size_t padStart = static_cast<std::size_t>(image.Width()) * L::kOut;
        std::memset(image.Row(y) + padStart, 0, static_cast<std::size_t>(image.RowBytes()) - padStart);
    }
    return true;
}

}  // namespace

bool UnfilterPngRowPiece(PngRowLayout layout, int filterType, std::span<const std::uint8_t> pixels,
                         const WorkingImage& image, const std::array<std::uint8_t, 3>& colorKey, int y,
                         int firstPixel) {
    const auto piece = [&](auto layoutTag) {
        return UnfilterPiece<decltype(layoutTag)>(filterType, pixels, image, colorKey, y, firstPixel);
    };
    switch (layout) {
        case PngRowLayout::kIndex:
            return piece(IndexLayout{});
        case PngRowLayout::kRgbToBgr:
            return piece(RgbToBgrLayout{});
        case PngRowLayout::kRgbaToBgra:
            return piece(RgbaToBgraLayout{});
        case PngRowLayout::kGreyAlphaToBgra:
            return piece(GreyAlphaToBgraLayout{});
        case PngRowLayout::kGreyKeyToBgra:
            return piece(GreyKeyToBgraLayout{});
        case PngRowLayout::kRgbKeyToBgra:
            return piece(RgbKeyToBgraLayout{});
    }
    return false;
}

bool UnfilterPngRows(PngRowLayout layout, std::span<const std::uint8_t> filtered, const WorkingImage& image,
                     const std::array<std::uint8_t, 3>& colorKey, int firstRow, int endRow) {
    const auto rows = [&](auto layoutTag) {
        return UnfilterRows<decltype(layoutTag)>(filtered, image, colorKey, firstRow, endRow);
    };
    switch (layout) {
        case PngRowLayout::kIndex:
            return rows(IndexLayout{});
        case PngRowLayout::kRgbToBgr:
            return rows(RgbToBgrLayout{});
        case PngRowLayout::kRgbaToBgra:
            return rows(RgbaToBgraLayout{});
        case PngRowLayout::kGreyAlphaToBgra:
            return rows(GreyAlphaToBgraLayout{});
        case PngRowLayout::kGreyKeyToBgra:
            return rows(GreyKeyToBgraLayout{});
        case PngRowLayout::kRgbKeyToBgra:
            return rows(RgbKeyToBgraLayout{});
    }
    return false;
}

}  // namespace bowmeter
