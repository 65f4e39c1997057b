#pragma once
// Writing a picture as a PNG file: the chunks are written here, the image data compressed with zlib.
//
// Indexed pictures (1, 4, 8 bits) become palette files with their colour table at the same bit depth;
// 16- and 24-bit pictures and 32-bit pictures without alpha become 8-bit RGB, written opaque; 32-bit
// pictures with alpha become 8-bit RGBA with their straight alpha.

#include <cstddef>
#include <cstdint>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"

namespace bowmeter {

// The PNG row filters offered: each row is stored as its difference from the row above (Up) or from the
// pixel to its left (Sub), or as it is (None).
enum class PngRowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

// How the image data is compressed.
struct PngCompression {
    int zlibLevel;
    int zlibStrategy;  // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, ...
    PngRowFilter filter;
};

// What Save uses for a picture: chosen from its content (see png_encoder.cpp for the measurements).
PngCompression ChooseCompression(const WorkingImage& picture);

// How the image data is split for compression on several threads: in bands of whole rows of about
// `bandBytes` filtered bytes, each compressed on its own (see banded_deflate.h). A picture of fewer than
// two bands, or with one thread, is compressed as one stream on the calling thread.
struct PngBanding {
    int threads;
    std::size_t bandBytes;
};

// 2 MiB bands: each starts with a fresh window and its own code tables, some 20 bytes a band on the flat
// arc pictures (about 1 % of their 40-470 kB) and 0.01 % on the photo-like one, while a 24-megapixel
// picture still gives every thread several bands.
inline constexpr std::size_t kDefaultBandBytes = std::size_t{2} << 20;

// What Save uses: CodecThreadLimit() threads and bands of kDefaultBandBytes.
PngBanding DefaultBanding();

// Encodes `picture` (not empty) and writes it to the open file `fd`.
EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd);
EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd, const PngCompression& compression,
                            const PngBanding& banding);

}  // namespace bowmeter
