#include "imagefiles/jpeg/jpeg_codec.h"

#include "imagefiles/jpeg/jpeg_decoder.h"
#include "imagefiles/jpeg/jpeg_encoder.h"

namespace bowmeter {

namespace {

// Every JPEG file starts with the start-of-image marker followed by the next marker's 0xFF.
bool HasJpegSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// The frame header (SOF0-SOF15 but DHT, JPG and DAC) behind the markers before it: height, width and
// the number of components; a grey picture takes 8 bits a pixel, every other 24.
std::optional<DeclaredPicture> DeclareJpeg(std::span<const std::uint8_t> head) {
    std::size_t at = 2;
    while (at + 4 <= head.size()) {
        if (head[at] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = head[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        const std::size_t length = (std::size_t{head[at + 2]} << 8) | head[at + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 10 > head.size()) {
                return std::nullopt;
            }
            const std::uint64_t height = (std::uint64_t{head[at + 5]} << 8) | head[at + 6];
            const std::uint64_t width = (std::uint64_t{head[at + 7]} << 8) | head[at + 8];
            return DeclaredAtDepth(width, height, head[at + 9] == 1 ? 8 : 24);
        }
        if (marker == 0xDA || length < 2) {
            return std::nullopt;  // image data before any frame header, or a broken marker
        }
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

ImageCodec JpegCodec() {
    return ImageCodec{
        "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", &HasJpegSignature, &DecodeJpeg, &EncodeJpegFile, &DeclareJpeg};
}

}  // namespace bowmeter
