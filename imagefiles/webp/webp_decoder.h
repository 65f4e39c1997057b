#pragma once
// Reading a WebP file with libwebp into a working image, as webp_format_table.h says.

#include <cstdint>
#include <optional>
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

// A lossy still file decoded a piece at a time from the open file `fd`, libwebp keeping only the data it
// has not used yet (a file of one token partition without alpha; otherwise it keeps what it was given).
// nullopt for every other file, and for a file whose decoding fails: read whole, it gives the reason.
std::optional<CodecOutcome> DecodeWebPFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                               const CodecSettings& options);

}  // namespace bowmeter
