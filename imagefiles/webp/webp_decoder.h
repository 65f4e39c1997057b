#pragma once
// Reading a WebP file with libwebp into a working image, as webp_format_table.h says.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codec.h"

namespace bowmeter {

// The headers judged as DecodeWebP judges them, and the longest file the RIFF container says it is.
HeadVerdict JudgeWebPHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                          const CodecSettings& options);

CodecOutcome DecodeWebP(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const CodecSettings& options);

}  // namespace bowmeter
