/*
 * Builds small GIF, BMP and WebP files in memory whose headers may declare far more than their
 * data holds. Each builder writes the fields in file order through the little-endian and append
 * helpers, and computes the length fields from the real data, so only the sizes and codes chosen
 * by the caller are out of proportion. Nothing is checked against the format's limits.
 */
#include "tests/imagefiles/hostile_gif_bmp_webp_files.h"

#include <webp/encode.h>

#include <cstring>
#include <vector>

namespace bowmeter::testing {

namespace {

// Appends the lowest count bytes of value, lowest first; higher bytes are dropped. 65534 in 2
// bytes becomes FE FF.
void Little(Bytes& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// RIFF chunks take an even number of bytes, but the padding byte is not counted in the size field:
// 5 bytes of data are stored with size 5 and fill 14 bytes with the header.
void RiffChunk(Bytes& bytes, const char* fourcc, const Bytes& data) {
    bytes.insert(bytes.end(), fourcc, fourcc + 4);
    Little(bytes, data.size(), 4);
    Append(bytes, data);
    if (data.size() % 2 != 0) {
        bytes.push_back(0);
    }
}

}  // namespace

// codeSize has to be 2 or 11, since the pixel data is ready-made for these two. The frame may lie
// outside the screen.
Bytes OnePixelGif(int screenWidth, int screenHeight, int left, int top, int codeSize) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    Little(gif, static_cast<std::uint64_t>(screenWidth), 2);
    Little(gif, static_cast<std::uint64_t>(screenHeight), 2);
    Append(gif, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a global table of two colours
    gif.push_back(0x2C);
    Little(gif, static_cast<std::uint64_t>(left), 2);
    Little(gif, static_cast<std::uint64_t>(top), 2);
    Append(gif, {1, 0, 1, 0, 0});
    gif.push_back(static_cast<std::uint8_t>(codeSize));
    // Clear, index 0, end: 3-bit codes for a code size of 2, 12-bit ones for 11.
    Append(gif, codeSize == 2 ? Bytes{2, 0x44, 0x01, 0} : Bytes{5, 0x00, 0x08, 0x00, 0x01, 0x08, 0});
    gif.push_back(0x3B);
    return gif;
}

Bytes RunLengthBmp(int bits, int width, int height, const Bytes& code) {
    const int colours = 1 << bits;
    // The 14-byte file header and 40-byte info header make 54, followed by 4 bytes per colour:
    // 1078 for 8 bits.
    const std::uint64_t offset = 54 + 4 * static_cast<std::uint64_t>(colours);
    Bytes bmp = {'B', 'M'};
    Little(bmp, offset + code.size(), 4);
    Little(bmp, 0, 4);
    Little(bmp, offset, 4);
    Little(bmp, 40, 4);
    Little(bmp, static_cast<std::uint64_t>(width), 4);
    Little(bmp, static_cast<std::uint64_t>(height), 4);
    Little(bmp, 1, 2);
    Little(bmp, static_cast<std::uint64_t>(bits), 2);
    Little(bmp, bits == 8 ? 1 : 2, 4);  // RLE8, RLE4
    Little(bmp, code.size(), 4);
    Little(bmp, 2835, 4);
    Little(bmp, 2835, 4);
    Little(bmp, static_cast<std::uint64_t>(colours), 4);
    Little(bmp, 0, 4);
    for (int i = 0; i < colours; ++i) {
        // Spreads the greys evenly from 0 to 255; with 4 bits the step is 17.
        const auto v = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        Append(bmp, {v, v, v, 0});
    }
    Append(bmp, code);
    return bmp;
}

// One frame of a single colour on a canvas of any size. The encoder makes a still file, whose
// image chunk is then wrapped in the animation chunks.
Bytes AnimatedWebP(int canvasWidth, int canvasHeight, int left, int top, int frameWidth, int frameHeight,
                   std::uint32_t bgra, bool alpha) {
    std::vector<std::uint32_t> pixels(
        static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight), bgra);
    std::uint8_t* encoded = nullptr;
    // On a little-endian machine 0xFF0000FF lies in memory as blue 255, green 0, red 0, alpha 255.
    const std::size_t size = WebPEncodeLosslessBGRA(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                                    frameWidth, frameHeight, frameWidth * 4, &encoded);
    const Bytes still(encoded, encoded + size);
    WebPFree(encoded);
    Bytes body;
    Bytes vp8x = {static_cast<std::uint8_t>(0x02 | (alpha ? 0x10 : 0))};  // animation, alpha
    Little(vp8x, 0, 3);
    // WebP stores sides less one, so 16384 is written as 16383.
    Little(vp8x, static_cast<std::uint64_t>(canvasWidth - 1), 3);
    Little(vp8x, static_cast<std::uint64_t>(canvasHeight - 1), 3);
    RiffChunk(body, "VP8X", vp8x);
    Bytes anim;
    Little(anim, 0, 6);  // background colour, loop count
    RiffChunk(body, "ANIM", anim);
    Bytes anmf;
    // Offsets are stored halved, so an odd left or top loses its last pixel.
    Little(anmf, static_cast<std::uint64_t>(left / 2), 3);
    Little(anmf, static_cast<std::uint64_t>(top / 2), 3);
    Little(anmf, static_cast<std::uint64_t>(frameWidth - 1), 3);
    Little(anmf, static_cast<std::uint64_t>(frameHeight - 1), 3);
    Little(anmf, 100, 3);                                      // duration
    anmf.push_back(0);                                         // blend, keep
    anmf.insert(anmf.end(), still.begin() + 12, still.end());  // the VP8L chunk after "RIFF" size "WEBP"
    RiffChunk(body, "ANMF", anmf);
    Bytes webp = {'R', 'I', 'F', 'F'};
    // The RIFF size also counts the four letters WEBP, but not the eight bytes before them.
    Little(webp, body.size() + 4, 4);
    Append(webp, {'W', 'E', 'B', 'P'});
    Append(webp, body);
    return webp;
}

}  // namespace bowmeter::testing
