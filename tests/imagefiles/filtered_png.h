#pragma once
// Small PNG files of 8-bit samples built in the test, each row filtered with a chosen filter type, so that
// a decoder's unfiltering of every type meets every colour type.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/imagefiles/test_support.h"

namespace bowmeter::testing {

struct FilteredPngSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = 2;
    // The samples, rows from the top, width x channels bytes each (channels from the colour type).
    Bytes samples;
    // The filter type of row y (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth).
    std::function<int(int y)> filterOfRow = [](int y) { return y % 5; };
    Bytes palette;  // PLTE data (3 bytes per entry); written when not empty
    Bytes trns;     // tRNS data; written when not empty
    // Extra chunks written after the header chunks and before the image data.
    std::vector<std::pair<std::string_view, Bytes>> extraChunks;
    int idatPieces = 1;  // the zlib stream split into this many IDAT chunks
};

int ChannelsOf(int colorType);

// The samples of `spec` filtered row by row: each row its filter-type byte, then the filtered bytes.
Bytes FilterRows(const FilteredPngSpec& spec);

// The whole PNG file.
Bytes MakeFilteredPng(const FilteredPngSpec& spec);

// A zlib stream of `raw` (libdeflate at level 6).
Bytes ZlibCompress(const Bytes& raw);

// Random bytes, the same for the same seed.
Bytes RandomBytes(std::size_t count, std::uint32_t seed);

}  // namespace bowmeter::testing
