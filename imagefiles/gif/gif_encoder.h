#pragma once
// Writing a picture as a GIF file with giflib, one frame, not interlaced. An indexed picture (1, 4, 8
// bits) keeps its indices and colour table (of 2, 16 or 256 entries); 16-, 24- and 32-bit pictures are
// mapped to the fixed palette of gif_palette.h, each pixel to its closest entry, without dithering; alpha
// is dropped.

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"

namespace bowmeter {

// Encodes `picture` (not empty) and writes it to the open file `fd`.
CodecOutcome EncodeGifFile(const WorkingImage& picture, int fd, const CodecSettings& settings = {});

}  // namespace bowmeter
