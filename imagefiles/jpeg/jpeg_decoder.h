#pragma once
// Reading a JPEG file with libjpeg (libjpeg-turbo) into a working image, as jpeg_format_table.h says.

#include <cstdint>
#include <optional>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codec.h"

namespace bowmeter {

CodecOutcome DecodeJpeg(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const CodecSettings& options);

// The same for the open file `fd` of `fileBytes` bytes, read a piece at a time (ImageCodec::decodeFromFile):
// nullopt when it fails, and the file is then read whole, which gives the reason.
std::optional<CodecOutcome> DecodeJpegFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                               const CodecSettings& options);

// Judges a file's start with libjpeg as the decoder reads it, up to and with the first scan header: the
// markers, the picture and its coefficients against the limit. A start that ends before the scan header
// is judged as far as it goes.
HeadVerdict JudgeJpegHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                          const CodecSettings& options);

// What decoding a JPEG file of `fileBytes` bytes costs, read by libjpeg from `header`: the file's start up
// to and with its first scan header (the metadata segments, which say nothing of the cost, may be left
// out). The picture at its conversion's depth, and besides it the file in memory (or the piece of a large
// one that is read at a time), the coefficients that a
// file of several scans keeps for the whole decoding (as DecodeJpeg checks them against the limit) and
// libjpeg's rows of working space. No picture when libjpeg cannot read the header from `header`.
LoadPlan PlanJpegDecode(std::span<const std::uint8_t> header, std::uint64_t fileBytes);

}  // namespace bowmeter
