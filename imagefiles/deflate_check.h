#pragma once
// A walk over a deflate stream that decodes its block headers and Huffman symbols without producing
// output, to tell whether zlib's inflate would read it without error.
//
// libdeflate, which the fast PNG path inflates with, is more lenient than zlib (which libspng uses) in a
// few corners of the format: it takes the length symbols 286 and 287 and the distance symbols 30 and 31
// of the fixed code, dynamic headers with more than 286 length or 30 distance symbols, a precode that is
// incomplete, and the unused half of a one-symbol code. On such a stream libspng fails while libdeflate
// makes a picture. The fast path therefore takes a stream only when this walk finds none of them; the
// walk is strict wherever in doubt, and costs a fraction of an inflate (no bytes are written).

#include <cstdint>
#include <span>

namespace bowmeter {

// True when `deflateData` (the raw deflate data, after the two-byte zlib header) is a sequence of blocks
// ending in a final block, every part of which zlib's inflate accepts, and which expands to exactly
// `expectedBytes` bytes.
bool IsZlibStrictDeflate(std::span<const std::uint8_t> deflateData, std::uint64_t expectedBytes);

}  // namespace bowmeter
