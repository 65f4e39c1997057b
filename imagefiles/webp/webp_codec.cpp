#include "imagefiles/webp/webp_codec.h"

#include <webp/decode.h>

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

// libwebp reads the size from the first chunk's header; planned at 32 bits, alpha or not.
std::optional<DeclaredPicture> DeclareWebP(std::span<const std::uint8_t> head) {
    int width = 0;
    int height = 0;
    if (WebPGetInfo(head.data(), head.size(), &width, &height) == 0) {
        return std::nullopt;
    }
    return DeclaredAtDepth(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 32);
}

}  // namespace

ImageCodec WebPCodec() {
    ImageCodec codec{"WebP", "*.WEBP", &HasWebPSignature, &DecodeWebP, &EncodeWebPFile, &DeclareWebP};
    codec.judgeHead = &JudgeWebPHead;
    return codec;
}

}  // namespace bowmeter
