#pragma once
// The one pixel-layout module of the codecs: how a file lays out the pixels of a row, and the conversions
// between such a row and a row of the working image, in both directions. Every codec converts through it.
//
// The working image stores indices of 1, 4 or 8 bits, 16-bit 5-5-5 words, or blue, green, red (and a top
// byte); files store red, green, blue (and alpha), and some store 2-bit indices, which a picture holds at 4
// bits. The byte-sized conversions run SIMD kernels where the processor has them (core/simd_dispatch.h),
// with the plain loop beside each; both give the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/working_image.h"

namespace bowmeter {

// How a file stores the pixels of a row.
enum class FileLayout : std::uint8_t {
    kIndex1,  // packed indices, the first pixel in the most significant bits
    kIndex2,
    kIndex4,
    kIndex8,
    kRgb8,   // red, green, blue
    kBgr8,   // blue, green, red
    kRgba8,  // red, green, blue and alpha: a 32-bit picture's top byte as it is, 255 from other depths
};

// Bits of one pixel of the layout.
int FileBitsPerPixel(FileLayout layout);

// The index layout of the same bits as an indexed picture's depth (1, 4 or 8).
FileLayout IndexLayoutOf(int depth);

// The layout a lossless file keeps the picture in: indices as they are; 32-bit pixels as RGBA when they
// carry alpha, or always with `keepTopByte`; every other depth as RGB.
FileLayout LosslessLayoutOf(const WorkingImage& picture, bool keepTopByte = false);

// Pixels [begin, end) of row y of `picture`, in `layout`, into `file`: the byte that holds the file's pixel
// `begin`. An index layout takes a picture of its own depth and copies whole bytes (the bytes that hold
// the range, whatever else they hold); kRgb8, kBgr8 and kRgba8 take a picture of any depth (indices
// through its colour table).
void PictureToFile(const WorkingImage& picture, int y, int begin, int end, FileLayout layout,
                   std::uint8_t* file);

// Whether PictureDifferenceToFile takes pictures of `depth` into `layout`: 24 bits into kRgb8, 32 bits into
// kRgb8 or kRgba8.
bool TakesPictureDifference(int depth, FileLayout layout);

// `pixels` pixels of a picture of `depth` at `row` less those at `base`, byte by byte modulo 256, as
// `layout` lays out the pixels, into `file`: what PictureToFile gives for the one less what it gives for
// the other, in one pass (the PNG filters Up and Sub: `base` the row above, or the same row a pixel back).
// TakesPictureDifference(depth, layout) must hold.
void PictureDifferenceToFile(int depth, FileLayout layout, const std::uint8_t* row, const std::uint8_t* base,
                             std::ptrdiff_t pixels, std::uint8_t* file);

// Pixels [begin, end) of a file row in `layout`, from `file` (the byte that holds the file's pixel
// `begin`), into `row`, a row of a picture of `depth`: indices of the same bits copied by whole bytes,
// kIndex2 widened to 4 bits (exactly the range's pixels, and when `end` is odd the half byte after it set
// to zero, as at the end of a row), kRgb8 into 24 bits, kRgba8 into 32. `file` may be `row` itself.
void FileToPicture(FileLayout layout, const std::uint8_t* file, int begin, int end, std::uint8_t* row,
                   int depth);

// The kernels of the byte-sized conversions, each version this build and processor runs, plain first: for
// the tests that hold each against the plain one. `from` and `to` may be the same row.
using PixelKernel = void (*)(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels);
// The same conversion of a - b, byte by byte; `to` is neither row.
using PixelDifferenceKernel = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* to,
                                       std::ptrdiff_t pixels);
struct PixelKernels {
    const char* name;       // "plain", "ssse3", "avx2"
    PixelKernel swap3;      // RGB <-> BGR
    PixelKernel swap4;      // RGBA <-> BGRA
    PixelKernel bgrxToRgb;  // 4-byte B, G, R, X -> R, G, B (not in place)
    PixelDifferenceKernel swap3Difference;
    PixelDifferenceKernel swap4Difference;
    PixelDifferenceKernel bgrxToRgbDifference;
};
std::vector<PixelKernels> PixelKernelVersions();

}  // namespace bowmeter
