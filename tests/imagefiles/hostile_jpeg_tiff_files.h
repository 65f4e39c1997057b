#pragma once
// Small hostile JPEG and TIFF files built byte by byte: headers that declare far more than their data can
// fill, floods of scans, strips and tiles whose byte counts reach past the file. Each builder says what its
// file holds; the tests and the measurements of the command-line tool use the same bytes.

#include <cstdint>
#include <vector>

namespace bowmeter::testing {

using HostileBytes = std::vector<std::uint8_t>;

// A JPEG file of `components` (1 or 3) components at full resolution, every Huffman code 1 bit long.
struct JpegPlan {
    std::uint16_t width = 8;
    std::uint16_t height = 8;
    int components = 1;
    int precision = 8;
    bool progressive = true;
    bool dcScan = true;  // one interleaved DC scan (progressive) or one sequential scan of everything
    int acScans = 0;     // progressive only: scans of coefficients 1-63 of one component, each block an
                         // end-of-band run, the components in turn
};
HostileBytes BuildJpeg(const JpegPlan& plan);

// A little-endian TIFF file of one 8-bit grey page (or, of 4 samples, RGB with an unassociated alpha
// sample) with one strip (or one tile), whose offset and byte count are as given; `stored` bytes of zeros
// follow the directory, and `offset` 0 means just after it.
struct TiffPlan {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint16_t compression = 1;
    std::uint16_t bitsPerSample = 8;
    std::uint32_t tileWidth = 0;  // 0: strips, one strip of every row
    std::uint32_t tileHeight = 0;
    std::uint32_t offset = 0;
    std::uint32_t byteCount = 64;
    std::uint32_t stored = 64;
    std::uint16_t samplesPerPixel = 1;  // 1 or 4
};
HostileBytes BuildTiff(const TiffPlan& plan);

}  // namespace bowmeter::testing
