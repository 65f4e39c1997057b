/*
 * Builds PNG byte streams piece by piece, finds chunks in them again, and reduces a decoded
 * picture to a digest that can be compared. A stream starts with the signature, and each chunk is
 * then appended to the same buffer, with IHDR contents prepared separately. The functions share no
 * state, so the caller keeps the chunk order right.
 */
#include "tests/imagefiles/test_support.h"

#include <algorithm>
#include <array>

#include "tests/imagefiles/sha256.h"

namespace bowmeter::testing {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives an all-ones mask when the low bit is set and zero otherwise,
            // so the polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return crc ^ 0xFFFFFFFFU;
}

Bytes PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

namespace {

void AppendBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

void AppendChunk(Bytes& png, std::string_view type, const Bytes& data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers type and data but not the length
    // field.
    const std::size_t typeStart = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    AppendBigEndian(png, Crc32(png.data() + typeStart, png.size() - typeStart));
}

Bytes IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace) {
    Bytes data;
    AppendBigEndian(data, width);
    AppendBigEndian(data, height);
    data.push_back(static_cast<std::uint8_t>(bitDepth));
    data.push_back(static_cast<std::uint8_t>(colorType));
    data.push_back(0);  // deflate
    data.push_back(0);  // adaptive filtering
    data.push_back(static_cast<std::uint8_t>(interlace));
    return data;
}

// Returns the offset of the chunk's length field, not its type, or npos if the walk runs out. CRCs
// are not checked.
std::size_t FindChunk(const Bytes& png, std::string_view type) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = (static_cast<std::uint32_t>(png[at]) << 24) |
                                     (static_cast<std::uint32_t>(png[at + 1]) << 16) |
                                     (static_cast<std::uint32_t>(png[at + 2]) << 8) | png[at + 3];
        if (std::equal(type.begin(), type.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            return at;
        }
        // Length, type and CRC add 12 bytes around the data: a 13-byte IHDR at 8 puts the next
        // chunk at 33.
        at += 12 + static_cast<std::size_t>(length);
    }
    return std::string::npos;
}

std::string PictureSha256(const WorkingImage& image, bool withAlpha) {
    Sha256 hash;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const ColorRef color = image.GetPixel(x, y);
            const std::array<std::uint8_t, 4> rgba = {RedOf(color), GreenOf(color), BlueOf(color),
                                                      withAlpha ? AlphaAt(image, x, y) : std::uint8_t{0}};
            // Without alpha only three bytes per pixel are hashed, so the placeholder zero never
            // affects the digest.
            hash.Update(std::span<const std::uint8_t>(rgba.data(), withAlpha ? 4 : 3));
        }
    }
    return hash.HexDigest();
}

}  // namespace bowmeter::testing
