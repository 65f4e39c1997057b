#pragma once
// Reading the first frame of a GIF file held in memory into a working image with giflib, as
// gif_format_table.h decides. giflib reads from the memory through its read callback, never a file name.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

// "GIF87a" or "GIF89a".
bool HasGifSignature(std::span<const std::uint8_t> head);

DecodeOutcome DecodeGif(std::span<const std::uint8_t> file, WorkingImage& picture,
                        const LoadOptions& options);

}  // namespace bowmeter
