#pragma once
// Reading the first page of a TIFF file with libtiff into a working image, as tiff_format_table.h says.

#include <cstdint>
#include <optional>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codec.h"

namespace bowmeter {

CodecOutcome DecodeTiff(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const CodecSettings& options);

// For a large file: a first page of uncompressed strips of whole bytes (8-bit RGB, RGBA, grey or palette)
// is read from the open file `fd` straight into the picture's rows on several threads, sparing the copy
// of the whole file in memory; nullopt for every other file, which is then read into memory and decoded.
std::optional<CodecOutcome> DecodeTiffFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                               const CodecSettings& options);

// Judges a file's start that is not the whole file: the header (byte order, 42 or BigTIFF's 43, the first
// directory's offset within the file) and, where the first directory lies in the start, the page's size
// against the limit at the least depth its samples give.
HeadVerdict JudgeTiffHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                          const CodecSettings& options);

// What loading `file` on up to `threads` threads costs, from its first directory (read with libtiff from
// the open file, or from the head when no file is open): the picture at the depth the page's conversion
// gives, and the buffers of the route that reads it (a strip per thread, or a tile of every plane, each
// with libtiff's copy of its stored bytes) besides the file in memory.
LoadPlan PlanTiffLoad(const PlannedFile& file, int threads);

}  // namespace bowmeter
