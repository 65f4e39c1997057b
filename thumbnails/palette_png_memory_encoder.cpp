#include "thumbnails/palette_png_memory_encoder.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <string_view>

#include "core/simd_dispatch.h"
#include "imagefiles/deflate/run_deflate.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

namespace {

constexpr std::size_t kMaxPixels = std::size_t{1} << 24;

void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data,
              std::size_t size) {
    PutUint32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    PutUint32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// Whether the `count` pixels from `pixel` on all repeat the one before them: the bytes equal those three
// before them. A thumbnail is mostly long runs of one colour, which this passes 16 pixels at a time.
constexpr std::size_t kRunStep = 16;
bool RepeatsPrevious(const std::uint8_t* pixel) {
#if BOWMETER_SIMD_X86
    __m128i same = _mm_set1_epi8(-1);
    for (std::size_t offset = 0; offset < 3 * kRunStep; offset += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + offset));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + offset - 3));
        same = _mm_and_si128(same, _mm_cmpeq_epi8(here, before));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    return std::memcmp(pixel, pixel - 3, 3 * kRunStep) == 0;
#endif
}

// The colours of a picture as palette indices, found with a small open-addressing table; false when the
// picture has more than 256 colours.
bool Index(const RgbPicture& picture, std::vector<std::uint8_t>& palette, std::vector<std::uint8_t>& rows) {
    constexpr std::uint32_t kSlots = 1024;  // a power of two, four times the colours: short probes
    constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::array<std::uint32_t, kSlots> colors{};
    std::array<std::uint8_t, kSlots> indices{};
    colors.fill(kEmpty);
    std::uint32_t count = 0;
    const auto width = static_cast<std::size_t>(picture.width);
    rows.resize((width + 1) * static_cast<std::size_t>(picture.height));
    const std::uint8_t* first = picture.rgb.data();
    const std::uint8_t* pixel = first;
    std::uint8_t* out = rows.data();
    // A pixel like the one before takes its index unlooked.
    std::uint32_t previous = kEmpty;
    std::uint8_t previousIndex = 0;
    for (int y = 0; y < picture.height; ++y) {
        *out++ = 0;  // filter None: indices of few colours compress well as they are
        for (std::size_t x = 0; x < width;) {
            if (pixel != first && x + kRunStep <= width && RepeatsPrevious(pixel)) {
                std::memset(out, previousIndex, kRunStep);
                out += kRunStep;
                pixel += 3 * kRunStep;
                x += kRunStep;
                continue;
            }
            const std::uint32_t color =
                (std::uint32_t{pixel[0]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[2];
            pixel += 3;
            ++x;
            if (color == previous) {
                *out++ = previousIndex;
                continue;
            }
            std::uint32_t slot = (color * 2654435761U) >> 22;
            while (colors[slot] != color && colors[slot] != kEmpty) {
                slot = (slot + 1) & (kSlots - 1);
            }
            if (colors[slot] == kEmpty) {
                if (count == 256) {
                    return false;
                }
                colors[slot] = color;
                indices[slot] = static_cast<std::uint8_t>(count++);
                palette.insert(palette.end(), pixel - 3, pixel);
            }
            previous = color;
            previousIndex = indices[slot];
            *out++ = previousIndex;
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePalettePngInMemory(const RgbPicture& picture) {
    const std::size_t pixels =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (picture.width <= 0 || picture.height <= 0 || pixels > kMaxPixels || picture.rgb.size() < pixels * 3) {
        return {};
    }
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> rows;
    if (!Index(picture, palette, rows)) {
        return {};
    }
    // Runs of one index are what a thumbnail of few colours is made of.
    const std::vector<std::uint8_t> data = RunLengthZlib(rows);
    if (data.empty()) {
        return {};
    }
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(png.size() + 3 * 12 + 13 + palette.size() + data.size() + 12);
    std::vector<std::uint8_t> header;
    PutUint32(header, static_cast<std::uint32_t>(picture.width));
    PutUint32(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    PutChunk(png, "PLTE", palette.data(), palette.size());
    PutChunk(png, "IDAT", data.data(), data.size());
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace bowmeter
