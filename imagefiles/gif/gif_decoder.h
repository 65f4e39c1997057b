#pragma once
// Reading the first frame of a GIF file held in memory into a working image with giflib, as
// gif_format_table.h decides. giflib reads from the memory through its read callback, never a file name.

#include <cstdint>
#include <optional>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codec.h"

namespace bowmeter {

// "GIF87a" or "GIF89a".
bool HasGifSignature(std::span<const std::uint8_t> head);

// The picture the start of a file declares: the screen grown to the first frame where the frame's
// descriptor lies in `head`, the screen alone otherwise.
std::optional<DeclaredPicture> DeclareGifPicture(std::span<const std::uint8_t> head);

// The screen and the first frame's descriptor judged as DecodeGif will judge them.
HeadVerdict JudgeGifHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                         const CodecSettings& options);

CodecOutcome DecodeGif(std::span<const std::uint8_t> file, WorkingImage& picture,
                       const CodecSettings& options);

}  // namespace bowmeter
