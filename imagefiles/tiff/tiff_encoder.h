#pragma once
// Writing a picture as a TIFF file with libtiff, one page, Deflate-compressed strips of about 1 MiB.
//
// The picture keeps its depth where TIFF holds it: 1-, 4- and 8-bit pictures become palette pages with
// their colour table; 24-bit pictures 8-bit RGB; 32-bit pictures with alpha RGBA with unassociated
// (straight) alpha; 32-bit pictures without alpha RGB with a fourth, unspecified sample holding the top
// byte as it is. 16-bit 5-5-5 pictures, which baseline TIFF readers do not read, become 8-bit RGB.
// RGB rows use the horizontal predictor, which shrinks photographs and costs little on drawings.

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_codec.h"

namespace bowmeter {

// Encodes `picture` (not empty) and writes it to the open file `fd`.
CodecOutcome EncodeTiffFile(const WorkingImage& picture, int fd, const CodecSettings& settings = {});

// The memory EncodeTiffFile takes besides the picture's pixels: its strip of about 1 MiB (one row of up to
// 4 bytes a pixel where a row is larger) and libtiff's buffer of the strip's stored bytes, its tags.
std::uint64_t PlanTiffSave(const DeclaredPicture& picture, int threads);

}  // namespace bowmeter
