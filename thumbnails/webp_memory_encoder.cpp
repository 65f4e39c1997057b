#include "thumbnails/webp_memory_encoder.h"

#include <webp/encode.h>

namespace bowmeter {

namespace {

// Frees the encoder's picture and output on every path.
struct WebpEncoding {
    WebPPicture picture{};
    WebPMemoryWriter writer{};
    WebpEncoding() { WebPMemoryWriterInit(&writer); }
    WebpEncoding(const WebpEncoding&) = delete;
    WebpEncoding& operator=(const WebpEncoding&) = delete;
    ~WebpEncoding() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
};

}  // namespace

std::vector<std::uint8_t> EncodeWebpInMemory(const RgbPicture& picture, float quality) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > WEBP_MAX_DIMENSION ||
        picture.height > WEBP_MAX_DIMENSION) {
        return {};
    }
    WebPConfig config;
    if (WebPConfigInit(&config) == 0) {
        return {};
    }
    config.quality = quality;
    config.method = 0;  // the fastest: method 4 takes three to four times as long for a few per cent less
    WebpEncoding encoding;
    if (WebPPictureInit(&encoding.picture) == 0) {
        return {};
    }
    encoding.picture.width = picture.width;
    encoding.picture.height = picture.height;
    encoding.picture.writer = WebPMemoryWrite;
    encoding.picture.custom_ptr = &encoding.writer;
    if (WebPPictureImportRGB(&encoding.picture, picture.rgb.data(), picture.width * 3) == 0 ||
        WebPEncode(&config, &encoding.picture) == 0) {
        return {};
    }
    return {encoding.writer.mem, encoding.writer.mem + encoding.writer.size};
}

}  // namespace bowmeter
