#pragma once
// The image data of a picture whose rows are too wide for bands of whole rows (a picture of one row of a
// billion pixels, say): each row is converted to the file's layout, filtered and compressed a piece at a
// time on the calling thread, so that no buffer grows with the row. Peak memory stays the picture's own
// plus a few megabytes, whatever its shape.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/working_image.h"

namespace bowmeter {

// Rows with more bytes than this (in the file's layout, the filter byte included) go piece by piece.
inline constexpr std::size_t kWideRowBytes = std::size_t{8} << 20;
// The most bytes of a row converted and filtered at once.
inline constexpr std::size_t kWideRowPieceBytes = std::size_t{1} << 20;

enum class WideRowStatus : std::uint8_t { kOk, kOutOfMemory, kZlibFailed, kWriteFailed };

// Takes each piece of the zlib stream, in order; false (a failed write) stops the compression.
using ZlibPieceSink = std::function<bool(std::span<const std::uint8_t> piece)>;

// Compresses the whole image data of `picture` as one zlib stream with `filter` (0 None, 1 Sub, 2 Up) on
// every row, at `zlibLevel` with `zlibStrategy`, handing the stream to `sink` in pieces of at most 256 KiB.
WideRowStatus DeflateWideRows(const WorkingImage& picture, int filter, int zlibLevel, int zlibStrategy,
                              const ZlibPieceSink& sink);

// Of the sampled pixels in the first piece of every 64th row, the share (0 to 1) equal to the pixel on
// their left in the file's layout: what the save's choice of compression reads for these pictures.
double WideRowsRunShare(const WorkingImage& picture);

}  // namespace bowmeter
