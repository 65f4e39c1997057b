#include "png_unfilter.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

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

// One row: `src` holds the PNG pixels after the filter byte, `out` the picture row, `above` the picture
// row above (all zero for the top row).
template <class L, Filter F>
void UnfilterRow(const std::uint8_t* src, std::uint8_t* out, const std::uint8_t* above, int width,
                 const Key& key) {
    // Rows without a filter are plain copies for indices and a red-blue exchange for RGBA: written as
    // such, the compiler vectorises them.
    if constexpr (F == kNone && std::is_same_v<L, IndexLayout>) {
        std::memcpy(out, src, static_cast<std::size_t>(width));
        return;
    } else if constexpr (F == kNone && std::is_same_v<L, RgbaToBgraLayout>) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t word = 0;
            std::memcpy(&word, src + 4 * static_cast<std::ptrdiff_t>(x), 4);
            word = (word & 0xFF00FF00U) | ((word >> 16) & 0xFFU) | ((word & 0xFFU) << 16);
            std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(x), &word, 4);
        }
        return;
    }
    // The left and upper-left samples are carried along in locals rather than read back from the row just
    // written, so that each pixel does not wait for the previous one's stores. The first pixel has no left
    // neighbour: a and c count as 0.
    std::array<std::uint8_t, L::kIn> left{};
    std::array<std::uint8_t, L::kIn> upLeft{};
    for (int x = 0; x < width; ++x) {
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
    assert(filtered.size() == srcRow * static_cast<std::size_t>(image.Height()));
    assert(0 <= firstRow && firstRow <= endRow && endRow <= image.Height());
    // The row above the top row holds zeros; any other row above is the picture's, already done.
    const std::vector<std::uint8_t> zeroRow(firstRow == 0 ? static_cast<std::size_t>(width) * L::kOut : 0, 0);
    const std::uint8_t* above = firstRow == 0 ? zeroRow.data() : image.Row(firstRow - 1);
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint8_t* src = filtered.data() + static_cast<std::size_t>(y) * srcRow;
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
