#include "imagefiles/gif/gif_codec.h"

#include "imagefiles/gif/gif_decoder.h"
#include "imagefiles/gif/gif_encoder.h"

namespace bowmeter {

namespace {

// The logical screen's size after the six signature bytes; the first frame becomes an 8-bit picture.
std::optional<DeclaredPicture> DeclareGif(std::span<const std::uint8_t> head) {
    if (head.size() < 10) {
        return std::nullopt;
    }
    return DeclaredAtDepth(head[6] | (std::uint64_t{head[7]} << 8), head[8] | (std::uint64_t{head[9]} << 8),
                           8);
}

}  // namespace

ImageCodec GifCodec() {
    return ImageCodec{"GIF", "*.GIF", &HasGifSignature, &DecodeGif, &EncodeGifFile, &DeclareGif};
}

}  // namespace bowmeter
