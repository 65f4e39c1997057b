#pragma once
// Writing a picture as a lossless WebP file with libwebp. Every colour is kept exactly, the colours under
// fully transparent pixels too; a 32-bit picture with alpha keeps its alpha, every other picture is
// written opaque: 24- and 32-bit rows go to libwebp as they are, indexed and 16-bit rows through their
// colours.

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"

namespace bowmeter {

// libwebp's lossless effort, 0 (fastest) to 9 (smallest): level 2 is about as small as the default level
// 6 on drawings like the measured arcs, at a fraction of the time.
inline constexpr int kWebPLosslessLevel = 2;

// Encodes `picture` (not empty) and writes it to the open file `fd`.
CodecOutcome EncodeWebPFile(const WorkingImage& picture, int fd, const CodecSettings& settings = {});

}  // namespace bowmeter
