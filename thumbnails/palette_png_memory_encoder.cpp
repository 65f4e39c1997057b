#include "thumbnails/palette_png_memory_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string_view>

#include "core/simd_dispatch.h"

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

// The indices as a zlib stream. Runs of one index are what a thumbnail of few colours is made of, and
// zlib's run-length strategy finds them at a fraction of a full match search's cost (on the thumbnail of
// a 640 x 480 picture 43 us against 78 us for libdeflate's level 6, the file 10 % larger). The stream is
// raw, with the zlib header and checksum written here: zlib's checksum, computed as it compresses, took
// more time than the compression, and libdeflate's is many times quicker. (A smaller window, though runs
// need only the byte before, makes zlib slide it all the time: slower.) Empty on failure.
std::vector<std::uint8_t> Compressed(std::vector<std::uint8_t>& rows) {
    z_stream stream{};
    constexpr int kRawWindow = -15;
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindow, 8, Z_RLE) != Z_OK) {
        return {};
    }
    // The zlib header (deflate, a 32 KiB window claimed, which a decoder allows for whatever was used),
    // the raw stream, and the Adler-32 of the indices, most significant byte first. The stream is mostly
    // a small fraction of the indices: the buffer starts small and grows when it fills.
    std::vector<std::uint8_t> data(2 + rows.size() / 16 + 64);
    data[0] = 0x78;
    data[1] = 0x01;
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = data.data() + 2 + stream.total_out;
        stream.avail_out = static_cast<uInt>(data.size() - 2 - stream.total_out);
        status = deflate(&stream, Z_FINISH);
        if (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0)) {
            data.resize(data.size() * 2);
            status = Z_OK;
        }
    }
    const std::size_t size = 2 + stream.total_out;
    (void)deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return {};
    }
    data.resize(size + 4);
    const std::uint32_t adler = libdeflate_adler32(1, rows.data(), rows.size());
    for (int i = 0; i < 4; ++i) {
        data[size + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    }
    return data;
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
    const std::vector<std::uint8_t> data = Compressed(rows);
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
