#pragma once
// The fast PNG decoding path, for the common kinds of file: not interlaced, 8-bit samples, grey, RGB,
// palette, grey+alpha or RGBA. It walks the chunks itself (every length and CRC checked), then inflates the
// IDAT stream band by band, as strictly as zlib, and undoes each band's row filters straight into the
// picture's rows while the band is still in the cache: besides the picture it needs a few hundred
// kilobytes whatever the picture's size, plus a joined copy of the compressed data when the file splits
// it over several IDAT chunks.
//
// It never reports an error of its own. A file it does not take, or finds anything odd in, is declined,
// and the caller decodes the same bytes with libspng, so every damaged file gets libspng's verdict and
// reason. A file it takes becomes exactly the picture that libspng's path makes of it.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

enum class FastDecodeResult : std::uint8_t {
    kDecoded,   // `image` holds the picture
    kDeclined,  // `image` is empty; decode the file with libspng
};

// Decodes the whole PNG file `file` into `image`, which must be empty. The size limit of `options` and the
// "too large" rule apply as on the libspng path: a picture above them is declined, and libspng's path
// then refuses it with its reason.
FastDecodeResult TryFastDecode(std::span<const std::uint8_t> file, WorkingImage& image,
                               const LoadOptions& options);

}  // namespace bowmeter
