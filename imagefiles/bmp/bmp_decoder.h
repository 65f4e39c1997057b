#pragma once
// Reading a BMP (or DIB) file held in memory into a working image, as bmp_format_table.h decides.

#include <cstdint>
#include <optional>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codec.h"

namespace bowmeter {

// The headers judged as DecodeBmp judges them, and the longest file a picture of their size can need.
HeadVerdict JudgeBmpHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                         const CodecSettings& options);

CodecOutcome DecodeBmp(std::span<const std::uint8_t> file, WorkingImage& picture,
                       const CodecSettings& options);

// The same for an open file of `fileBytes` bytes: uncompressed bottom-up rows, the most common BMP, are
// read from the file straight into the picture, without a copy of the whole file in memory. nullopt for
// every other file, which is then read into memory and decoded by DecodeBmp.
std::optional<CodecOutcome> DecodeBmpFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                              const CodecSettings& options);

}  // namespace bowmeter
