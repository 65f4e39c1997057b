#pragma once
// Writing a picture as a PNG file with libspng.
//
// Indexed pictures (1, 4, 8 bits) become palette files with their colour table at the same bit depth;
// 16- and 24-bit pictures and 32-bit pictures without alpha become 8-bit RGB, written opaque; 32-bit
// pictures with alpha become 8-bit RGBA with their straight alpha.

#include "image_encoders.h"
#include "working_image.h"

namespace bowmeter {

// How the image data is compressed; kPngSaveSettings is what Save uses (see png_encoder.cpp for why).
struct PngCompression {
    int zlibLevel;
    int zlibStrategy;  // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, ...
    int filterChoice;  // SPNG_DISABLE_FILTERING, or SPNG_FILTER_CHOICE_* bits (adaptive among them)
};
extern const PngCompression kPngSaveSettings;

// Encodes `picture` (not empty) and writes it to the open file `fd`.
EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd);
EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd, const PngCompression& compression);

}  // namespace bowmeter
