/*
 * Builds 8-bit PNG files in memory whose row filters are chosen by the caller. MakeFilteredPng
 * writes the header and optional chunks, then sends the samples through FilterRows and
 * ZlibCompress and splits the resulting single zlib stream across IDAT chunks. RandomBytes stands
 * apart and gives repeatable noise. Nothing is shared between calls.
 */
#include "tests/imagefiles/filtered_png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace bowmeter::testing {

namespace {

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, then c. For a=14, b=8,
// c=12 the estimate is 10 and the distances are 4, 2, 2, so b wins. The estimate can be negative
// or above 255, hence int.
std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

int ChannelsOf(int colorType) {
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        // Grey and palette pictures both land here, with one byte per pixel.
        default:
            return 1;
    }
}

Bytes FilterRows(const FilteredPngSpec& spec) {
    const auto bpp = static_cast<std::size_t>(ChannelsOf(spec.colorType));
    const std::size_t rowBytes = spec.width * bpp;
    // The row pointers below rely on this exact size.
    if (spec.samples.size() != rowBytes * spec.height) {
        throw std::invalid_argument("samples do not fill the picture");
    }
    Bytes out;
    const Bytes zeroRow(rowBytes, 0);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        const std::uint8_t* row = spec.samples.data() + y * rowBytes;
        // The first row is predicted from zeros.
        const std::uint8_t* above = y == 0 ? zeroRow.data() : row - rowBytes;
        // Called once per row, top to bottom; a value outside 1 to 4 is still written as the
        // filter byte, but the row stays unpredicted.
        const int filter = spec.filterOfRow(static_cast<int>(y));
        out.push_back(static_cast<std::uint8_t>(filter));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above[i];
            const int c = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = Paeth(a, b, c);
                    break;
                default:
                    break;
            }
            // The difference wraps modulo 256: sample 3 with prediction 10 stores 249, and a
            // decoder gets 259, which is 3 again.
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

Bytes ZlibCompress(const Bytes& raw) {
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    // Sized for the worst case, then cut to the length actually written.
    Bytes out(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    out.resize(libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), out.data(), out.size()));
    return out;
}

Bytes MakeFilteredPng(const FilteredPngSpec& spec) {
    Bytes png = PngSignature();
    AppendChunk(png, "IHDR", IhdrData(spec.width, spec.height, 8, spec.colorType));
    if (!spec.palette.empty()) {
        AppendChunk(png, "PLTE", spec.palette);
    }
    if (!spec.trns.empty()) {
        AppendChunk(png, "tRNS", spec.trns);
    }
    // Extra chunks keep their given order and always precede the image data.
    for (const auto& [type, data] : spec.extraChunks) {
        AppendChunk(png, type, data);
    }
    const Bytes stream = ZlibCompress(FilterRows(spec));
    const auto pieces = static_cast<std::size_t>(spec.idatPieces);
    // Rounded up so that no tail is lost: 10 bytes in 4 pieces give 3, 3, 3, 1. The piece count
    // must be at least 1.
    const std::size_t pieceBytes = (stream.size() + pieces - 1) / pieces;
    for (std::size_t i = 0; i < pieces; ++i) {
        // Clamping lets surplus pieces become empty IDAT chunks when the stream runs out early.
        const std::size_t begin = std::min(stream.size(), i * pieceBytes);
        const std::size_t end = std::min(stream.size(), begin + pieceBytes);
        AppendChunk(png, "IDAT",
                    Bytes(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                          stream.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    AppendChunk(png, "IEND", {});
    return png;
}

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    // Adding 1 makes seed 0 start at 1, since the shifts and xors below can never leave a zero
    // state.
    std::uint32_t state = seed * 2654435761U + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

}  // namespace bowmeter::testing
