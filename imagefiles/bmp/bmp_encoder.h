#pragma once
// Writing a picture as a BMP file in its own depth: indexed pictures (1, 4, 8 bits) with their colour
// table, 16-bit pictures as 5-5-5, 24-bit ones as they are, 32-bit ones without alpha as BI_RGB (fourth
// byte 0, written opaque), all with a 40-byte info header; 32-bit pictures with alpha with a 124-byte
// (V5) header whose bit fields give the alpha mask FF000000, the alpha straight. Rows go bottom-up, as
// the picture keeps them.

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"

namespace bowmeter {

// Encodes `picture` (not empty) and writes it to the open file `fd`.
CodecOutcome EncodeBmpFile(const WorkingImage& picture, int fd, const CodecSettings& settings = {});

}  // namespace bowmeter
