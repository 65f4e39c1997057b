#include "imagefiles/jpeg/jpeg_codec.h"

#include "imagefiles/jpeg/jpeg_decoder.h"
#include "imagefiles/jpeg/jpeg_encoder.h"

namespace bowmeter {

namespace {

// Every JPEG file starts with the start-of-image marker followed by the next marker's 0xFF.
bool HasJpegSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace

ImageCodec JpegCodec() {
    return ImageCodec{"JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", &HasJpegSignature, &DecodeJpeg, &EncodeJpegFile};
}

}  // namespace bowmeter
