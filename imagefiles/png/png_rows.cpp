/*
 * Turns picture rows into the filter byte and filtered bytes of a PNG row, by either of two
 * routes. One converts rows with ConvertRowForPng and passes them to FilterPngRow, which leaves
 * the differences to SubtractRows. The other, FilterPictureRow, reads the picture's rows directly
 * and serves the pictures FiltersPictureRows accepts. Both take the file layout from
 * LosslessLayoutOf, so their bytes agree with what PngLayoutOf reports.
 */
#include "imagefiles/png/png_rows.h"

#include <algorithm>
#include <cstring>

#include "core/simd_dispatch.h"
#include "imagefiles/pixels/pixel_layout.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

namespace {

// out[i] = a[i] - b[i]: the Up filter with b the row above, and the Sub filter with b the row one pixel
// back (the two may overlap).
void SubtractRowsPlain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        // The difference wraps modulo 256, as PNG filters need: 3 - 5 is stored as 254, and a
        // reader adding 5 gets 3 back.
        out[i] = static_cast<std::uint8_t>(a[i] - b[i]);
    }
}

#if BOWMETER_SIMD_X86

void SubtractRowsSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, y));
    }
    // Fewer than 16 bytes are left here. A row of 37 bytes takes two steps for 32 bytes and leaves
    // 5 to the plain loop.
    SubtractRowsPlain(a + i, b + i, out + i, bytes - i);
}

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after simd::HasAvx2() has said yes. A rest below 32 bytes goes down the chain: 55 bytes are
// split into 32 here, 16 in SSE2 and 7 in the plain loop.
__attribute__((target("avx2"))) void SubtractRowsAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                      std::uint8_t* out, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi8(x, y));
    }
    SubtractRowsSse2(a + i, b + i, out + i, bytes - i);
}

SubtractRowsFunction ChooseSubtractRows() { return simd::HasAvx2() ? SubtractRowsAvx2 : SubtractRowsSse2; }

#else

SubtractRowsFunction ChooseSubtractRows() { return SubtractRowsPlain; }

#endif

// Chosen on first use, once the processor's features are known.
void SubtractRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes) {
    // A local static is initialised once even when several threads arrive together, so later calls
    // only go through the pointer.
    static const SubtractRowsFunction chosen = ChooseSubtractRows();
    chosen(a, b, out, bytes);
}

}  // namespace

PngLayout PngLayoutOf(const WorkingImage& picture) {
    const auto width = static_cast<std::size_t>(picture.Width());
    const FileLayout layout = LosslessLayoutOf(picture);
    switch (layout) {
        case FileLayout::kRgba8:
            return {kPngRgba, 8, 4, width * 4};
        case FileLayout::kRgb8:
            return {kPngRgb, 8, 3, width * 3};
        default: {
            const auto bits = static_cast<std::uint8_t>(FileBitsPerPixel(layout));
            // Packed indices round up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2
            // bytes.
            return {kPngIndexed, bits, 1, (width * bits + 7) / 8};
        }
    }
}

void ConvertRowForPng(const WorkingImage& picture, int y, std::uint8_t* out) {
    PictureToFile(picture, y, 0, picture.Width(), LosslessLayoutOf(picture), out);
}

void FilterPngRow(PngRowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t rowBytes, std::size_t bytesPerPixel, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* filtered = out + 1;
    switch (filter) {
        case PngRowFilter::kNone:
            std::memcpy(filtered, row, rowBytes);
            break;
        case PngRowFilter::kUp:
            SubtractRows(row, above, filtered, rowBytes);
            break;
        case PngRowFilter::kSub: {
            // The minimum keeps rowBytes - first from wrapping below zero when the row is shorter
            // than one pixel.
            const std::size_t first = std::min(bytesPerPixel, rowBytes);
            std::memcpy(filtered, row, first);
            // Both inputs come from the unfiltered row, so the order of the subtractions does not
            // matter, but out must not overlap row. RGB bytes 10 20 30 13 18 30 become 10 20 30 3
            // 254 0.
            SubtractRows(row + first, row, filtered + first, rowBytes - first);
            break;
        }
    }
}

bool FiltersPictureRows(const WorkingImage& picture) {
    return TakesPictureDifference(picture.Depth(), LosslessLayoutOf(picture));
}

void FilterPictureRow(PngRowFilter filter, const WorkingImage& picture, int y, const PngLayout& layout,
                      std::uint8_t* out) {
    const FileLayout fileLayout = LosslessLayoutOf(picture);
    const int depth = picture.Depth();
    const int width = picture.Width();
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* filtered = out + 1;
    const std::uint8_t* row = picture.Row(y);
    // Up on the top row subtracts zeros, which leaves the converted row as it is. Handling it here
    // also avoids asking for row -1; the filter byte written still says Up.
    if (filter == PngRowFilter::kNone || (filter == PngRowFilter::kUp && y == 0)) {
        PictureToFile(picture, y, 0, width, fileLayout, filtered);
    } else if (filter == PngRowFilter::kUp) {
        PictureDifferenceToFile(depth, fileLayout, row, picture.Row(y - 1), width, filtered);
    } else {
        // Sub: the first pixel as it is, every other less the one before it.
        PictureToFile(picture, y, 0, 1, fileLayout, filtered);
        // The two offsets differ in kind: depth / 8 steps one pixel in the picture, bytesPerPixel
        // one pixel in the file. A 32-bit picture saved as RGB steps 4 bytes on the input side and
        // 3 on the output side.
        PictureDifferenceToFile(depth, fileLayout, row + depth / 8, row, width - 1,
                                filtered + layout.bytesPerPixel);
    }
}

std::vector<SubtractRowsFunction> SubtractRowsVersions() {
    std::vector<SubtractRowsFunction> versions{SubtractRowsPlain};
#if BOWMETER_SIMD_X86
    versions.push_back(SubtractRowsSse2);
    if (simd::HasAvx2()) {
        versions.push_back(SubtractRowsAvx2);
    }
#endif
    return versions;
}

}  // namespace bowmeter
