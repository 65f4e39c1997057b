#pragma once
// The fast PNG decoding path, for the common kinds of file: not interlaced, 8-bit samples, grey, RGB,
// palette, grey+alpha or RGBA. It walks the chunks itself (every length and CRC checked), then inflates the
// IDAT stream band by band, as strictly as zlib, and undoes each band's row filters straight into the
// picture's rows while the band is still in the cache. Literal-heavy data (photos), whose inflating takes
// several times longer than the unfiltering, is unfiltered on a helper thread instead, a few bands behind
// the inflating. The IDAT chunks' data is inflated where it lies in the file, one chunk after the other.
// Besides the picture it needs a few megabytes at most whatever the picture's size.
//
// It never reports an error of its own. A file it does not take, or finds anything odd in, is declined,
// and the caller decodes the same bytes with libspng, so every damaged file gets libspng's verdict and
// reason. A file it takes becomes exactly the picture that libspng's path makes of it. Why a file was
// declined is kept in the result for tests and fuzzers; it is never shown to the user.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/working_image.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/deflate/strict_inflate.h"
#include "imagefiles/png/png_chunk_scan.h"
#include "plumbing/piece_reader.h"

namespace bowmeter {

// The step at which the fast path declined a file.
enum class FastDecline : std::uint8_t {
    kNone,             // not declined: `image` holds the picture
    kImageNotEmpty,    // the picture to decode into was not empty
    kChunks,           // the chunk walk left the file to libspng (see `chunks`)
    kUnhandledFormat,  // a colour type and tRNS that the conversion table does not pair with a layout
    kTooLarge,         // above the size limit, or rows too long to count
    kSmallWindow,      // the zlib header declares a window smaller than the data may reach back
    kTooLittleData,    // too little compressed data to fill the rows, whatever it holds
    kOutOfMemory,      // the picture could not be had
    kBadFilterType,    // a row with a filter type above 4
    kInflate,          // the inflater refused the zlib stream (see `inflate`)
};

struct FastDecodeResult {
    FastDecline decline = FastDecline::kNone;
    PngScanStatus chunks = PngScanStatus::kTaken;
    InflateStatus inflate = InflateStatus::kOk;

    // True when `image` holds the picture; false when it is empty and the file is for libspng.
    [[nodiscard]] bool Decoded() const { return decline == FastDecline::kNone; }
    bool operator==(const FastDecodeResult&) const = default;
};

// The result in words for test and fuzzer messages: "decoded", "chunks: bad CRC", "inflate: bad checksum".
std::string DescribeFastDecodeResult(const FastDecodeResult& result);

// How the rows are inflated and unfiltered: in bands of whole rows when a row fits in a band (256 KiB),
// else row by row in pieces of piecePixels pixels. largestPiece is the most the inflater holds at once,
// whatever the picture's shape.
struct FastDecodePieces {
    int rowsPerBand = 0;  // 0 for rows wider than a band
    int piecePixels = 0;  // for rows wider than a band
    std::size_t largestPiece = 0;
};
// For rows of `rowBytes` inflated bytes (the filter byte included) of `pngPixelBytes` a pixel.
FastDecodePieces PlanFastDecodePieces(std::uint64_t rowBytes, int pngPixelBytes, std::uint32_t height);

// Decodes the whole PNG file `file` into `image`, which must be empty. The size limit of `options` and the
// "too large" rule apply as on the libspng path: a picture above them is declined, and libspng's path
// then refuses it with its reason.
FastDecodeResult TryFastDecode(std::span<const std::uint8_t> file, WorkingImage& image,
                               const CodecSettings& options);

// The same for a file read a piece at a time (or held in memory): from a file the IDAT data passes
// through the reader's buffer, and a chunk's CRC is checked as its data is inflated.
FastDecodeResult TryFastDecode(PieceReader& file, WorkingImage& image, const CodecSettings& options);

}  // namespace bowmeter
