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

// Besides the file in memory: a lossless picture is decoded into libwebp's own ARGB copy of every pixel
// (4 bytes each) with its cache rows before it is converted into the picture's rows; a lossy one
// macroblock row by row, with a plane of a byte a pixel for its alpha. A file that does not say which
// (extended, animated) is planned as lossless. A large lossy file without alpha is read a piece at a time
// (DecodeWebPFromFile): then the reader's piece and libwebp's, with the data it has not used yet, stand
// for the file (a file of several token partitions, which encoders write only when asked, is kept whole
// by libwebp after all).
LoadPlan PlanWebPLoad(const PlannedFile& file, int /*threads*/) {
    LoadPlan plan{DeclareWebP(file.head), file.fileBytes + (std::uint64_t{1} << 20)};
    WebPBitstreamFeatures features{};
    if (!plan.picture || WebPGetFeatures(file.head.data(), file.head.size(), &features) != VP8_STATUS_OK) {
        return plan;
    }
    const std::uint64_t width = plan.picture->width;
    const std::uint64_t pixels = width * plan.picture->height;
    const bool lossy = features.format == 1 && features.has_animation == 0;
    if (lossy && features.has_alpha == 0 && file.fd >= 0 && file.fileBytes >= kStraightFromFileBytes) {
        plan.workingBytes = std::uint64_t{4} << 20;
    }
    plan.workingBytes +=
        lossy ? (features.has_alpha != 0 ? pixels : 0) + 128 * width : 4 * pixels + 128 * width;
    return plan;
}

// libwebp's lossless encoder at the program's level keeps an ARGB copy of the picture, its transforms'
// and its backward references' buffers and hash chains. Measured with /usr/bin/time -f %M on bowmeter-cli
// -j 1 -o OUT.webp against -o OUT.png for generated photos: 34 MB more at 1000 x 1000, 130 MB at
// 2000 x 2000, 284 MB at 3000 x 3000 (32 to 34 bytes a pixel; a flat drawing took 17). Planned at 40
// bytes a pixel, and the file writer's block.
std::uint64_t PlanWebPSave(const DeclaredPicture& picture, int /*threads*/) {
    return 40 * std::uint64_t{picture.width} * picture.height + (std::uint64_t{4} << 20);
}

}  // namespace

ImageCodec WebPCodec() {
    ImageCodec codec{"WebP", "*.WEBP", &HasWebPSignature, &DecodeWebP, &EncodeWebPFile};
    codec.planLoad = &PlanWebPLoad;
    codec.planSave = &PlanWebPSave;
    codec.judgeHead = &JudgeWebPHead;
    codec.decodeFromFile = &DecodeWebPFromFile;
    return codec;
}

}  // namespace bowmeter
