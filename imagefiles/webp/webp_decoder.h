#pragma once
// Reading a WebP file with libwebp into a working image, as webp_format_table.h says.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/image_codec.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

// The headers judged as DecodeWebP judges them, and the longest file the RIFF container says it is.
HeadVerdict JudgeWebPHead(std::span<const std::uint8_t> head, bool whole, const LoadOptions& options);

CodecOutcome DecodeWebP(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const LoadOptions& options);

}  // namespace bowmeter
