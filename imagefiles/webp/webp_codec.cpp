#include "imagefiles/webp/webp_codec.h"

#include <cstring>

#include "imagefiles/webp/webp_decoder.h"
#include "imagefiles/webp/webp_encoder.h"

namespace bowmeter {

namespace {

// A RIFF container whose form type is "WEBP".
bool HasWebPSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

}  // namespace

ImageCodec WebPCodec() {
    return ImageCodec{"WebP", "*.WEBP", &HasWebPSignature, &DecodeWebP, &EncodeWebPFile};
}

}  // namespace bowmeter
