#pragma once
// Writing a picture as a PNG file: the chunks are written here, the image data compressed in bands by the
// project's own deflate (banded_deflate.h).
//
// Indexed pictures (1, 4, 8 bits) become palette files with their colour table at the same bit depth;
// 16- and 24-bit pictures and 32-bit pictures without alpha become 8-bit RGB, written opaque; 32-bit
// pictures with alpha become 8-bit RGBA with their straight alpha.

#include <cstddef>
#include <cstdint>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/png/png_filtered_bands.h"

namespace bowmeter {

// What Save uses for a picture (see png_encoder.cpp for the measurements).
PngFiltering ChooseFiltering(const WorkingImage& picture);

// Each thread holds one piece of its band, filtered, with the 32 KiB before it: the memory a save takes
// besides its picture stays a few megabytes on 8 threads. A piece starts a block of its own, a few dozen
// bytes more a piece on the flat pictures; the band's filter is measured once for all its pieces.
inline constexpr std::size_t kDefaultPieceBytes = std::size_t{512} << 10;
// The pieces of a band whose sample is dense with matches (PngFilteredBands::kDenseRatio): its compressed
// bytes and the deflater's lists of matches grow with the piece.
inline constexpr std::size_t kDefaultDensePieceBytes = std::size_t{128} << 10;

// How the image data is split for compression on several threads: in bands of whole rows of about
// `bandBytes` filtered bytes, each compressed on its own with the 32 KiB before it as its history (see
// banded_deflate.h). With one thread the bands are compressed in turn on the calling thread.
// A band is made and compressed in pieces of about `pieceBytes` (see kDefaultPieceBytes).
struct PngBanding {
    int threads;
    std::size_t bandBytes;
    std::size_t pieceBytes = kDefaultPieceBytes;
    std::size_t densePieceBytes = kDefaultDensePieceBytes;
};

// 1 MiB bands: each starts its own code tables and ends on a byte boundary, a few dozen bytes a band
// (1 % more on the flat pictures of Save/<kind>/24 than 2 MiB bands), while a 24-megapixel picture gives
// each of 8 threads some nine bands, so that they finish close together (Save/photo/24 about a tenth
// sooner than with 2 MiB bands).
inline constexpr std::size_t kDefaultBandBytes = std::size_t{1} << 20;

// The memory a save with bands of kDefaultBandBytes on `threads` threads takes besides the picture's
// pixels, at most: per thread its piece of filtered rows with the deflater's buffers and tables, and two
// bands' compressed bytes waiting to be written; and the file writer's buffer.
std::uint64_t PngSaveWorkingBytes(int threads);

// What Save uses: `threads` threads and bands of kDefaultBandBytes.
PngBanding DefaultBanding(int threads = DefaultCodecThreads());

// Encodes `picture` (not empty) and writes it to the open file `fd`.
CodecOutcome EncodePngFile(const WorkingImage& picture, int fd, const CodecSettings& settings = {});
CodecOutcome EncodePngFile(const WorkingImage& picture, int fd, const PngFiltering& filtering,
                           const PngBanding& banding);

}  // namespace bowmeter
