#include "imagefiles/png/png_codec.h"

#include "imagefiles/png/fast_png_decoder.h"
#include "imagefiles/png/png_decoder.h"
#include "imagefiles/png/png_encoder.h"
#include "imagefiles/png/png_signature.h"

namespace bowmeter {

namespace {

// The fast decoder for the common kinds goes first, on the same bytes; it declines whatever it does not
// handle or finds odd, and libspng stays the reference for everything else.
DecodeOutcome DecodePng(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const LoadOptions& options) {
    if (TryFastDecode(bytes, picture, options).Decoded()) {
        return {};
    }
    return DecodePngWithSpng(bytes, picture, options);
}

EncodeOutcome EncodePng(const WorkingImage& picture, int fd) { return EncodePngFile(picture, fd); }

}  // namespace

ImageCodec PngCodec() { return ImageCodec{"PNG", "*.PNG", &HasPngSignature, &DecodePng, &EncodePng}; }

}  // namespace bowmeter
