/*
 * Converts runs of pixels between the picture's rows, which hold blue first, and the layouts used
 * in files, in both directions. PictureToFile and FileToPicture choose by layout and depth between
 * a byte copy, a kernel from the table that Kernels() returns, and a slower read of single pixels.
 * In both, `row` means the start of the whole row while `file` points at the byte holding pixel
 * `begin`. PictureDifferenceToFile also subtracts a second row in the same pass, for the pairs
 * that TakesPictureDifference accepts. The vector kernels pass their remaining pixels to a
 * narrower or plain kernel.
 */
#include "imagefiles/pixels/pixel_layout.h"

#include <cstring>

#include "core/pixel_formats.h"
#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

namespace {

void Swap3Plain(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        // Saved before it is overwritten, so `from` and `to` may be the same row.
        const std::uint8_t first = from[3 * i];
        to[3 * i] = from[3 * i + 2];
        to[3 * i + 1] = from[3 * i + 1];
        to[3 * i + 2] = first;
    }
}

void Swap4Plain(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, from + 4 * i, 4);
        // On a little-endian machine this keeps bytes 1 and 3 and exchanges bytes 0 and 2:
        // 0x44332211 becomes 0x44112233.
        word = (word & 0xFF00FF00U) | ((word >> 16) & 0xFFU) | ((word & 0xFFU) << 16);
        std::memcpy(to + 4 * i, &word, 4);
    }
}

// No byte is saved before the writes, so unlike the swaps above this needs separate buffers: in
// place, the first write would destroy a byte that is still to be read.
void BgrxToRgbPlain(const std::uint8_t* from, std::uint8_t* to, std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        to[3 * i] = from[4 * i + 2];
        to[3 * i + 1] = from[4 * i + 1];
        to[3 * i + 2] = from[4 * i];
    }
}

// The same three conversions of the difference a - b of two rows, byte by byte (modulo 256): the PNG
// filters' subtraction and the conversion in one pass over the picture.
std::uint8_t Minus(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t i) {
    // The operands are subtracted as int and the cast wraps the result: 3 - 5 gives 254.
    return static_cast<std::uint8_t>(a[i] - b[i]);
}

void Swap3DifferencePlain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* to,
                          std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        // `to` must not be `a` or `b`: this write would replace the byte that the third line still
        // reads.
        to[3 * i] = Minus(a, b, 3 * i + 2);
        to[3 * i + 1] = Minus(a, b, 3 * i + 1);
        to[3 * i + 2] = Minus(a, b, 3 * i);
    }
}

void Swap4DifferencePlain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* to,
                          std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        to[4 * i] = Minus(a, b, 4 * i + 2);
        to[4 * i + 1] = Minus(a, b, 4 * i + 1);
        to[4 * i + 2] = Minus(a, b, 4 * i);
        // The fourth byte is subtracted like the others but keeps its place.
        to[4 * i + 3] = Minus(a, b, 4 * i + 3);
    }
}

// The fourth byte of either row is never read, so differences in it leave no trace in the output.
void BgrxToRgbDifferencePlain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* to,
                              std::ptrdiff_t pixels) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i) {
        to[3 * i] = Minus(a, b, 4 * i + 2);
        to[3 * i + 1] = Minus(a, b, 4 * i + 1);
        to[3 * i + 2] = Minus(a, b, 4 * i);
    }
}

#if BOWMETER_SIMD_X86

// Five pixels of 3 bytes a step: 16 bytes are loaded and stored, the 16th of them unchanged and written
// again by the next step (so in place works too), and the loop stops while 16 bytes still lie inside the
// row. The plain loop does the last few pixels.
__attribute__((target("ssse3"))) void Swap3Ssse3(const std::uint8_t* from, std::uint8_t* to,
                                                 std::ptrdiff_t pixels) {
    // Index 15 maps to itself. That byte is the first of the sixth pixel, and it has to stay
    // unswapped because in place the next step loads it again.
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    // Five pixels are 15 bytes, one short of the 16 that are loaded, hence the sixth. With 11
    // pixels the steps start at 0 and 5, and one pixel is left for the plain loop.
    for (; x + 6 <= pixels; x += 5) {
        // A picture's rows are read from memory far faster with the next few kilobytes asked for ahead.
        _mm_prefetch(reinterpret_cast<const char*>(from + 3 * x + 4096), _MM_HINT_T0);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm_shuffle_epi8(bytes, shuffle));
    }
    Swap3Plain(from + 3 * x, to + 3 * x, pixels - x);
}

__attribute__((target("ssse3"))) void Swap4Ssse3(const std::uint8_t* from, std::uint8_t* to,
                                                 std::ptrdiff_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    // Four pixels fill the 16 bytes exactly, so no spare pixel is needed. Of 7 pixels, one step
    // does four and the plain loop three.
    for (; x + 4 <= pixels; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), _mm_shuffle_epi8(bytes, shuffle));
    }
    Swap4Plain(from + 4 * x, to + 4 * x, pixels - x);
}

// Four pixels a step: 16 bytes in, 12 out, stored as 16 whose last 4 the next step writes again, so the
// loop stops while the 16 stored bytes still lie inside the output.
__attribute__((target("ssse3"))) void BgrxToRgbSsse3(const std::uint8_t* from, std::uint8_t* to,
                                                     std::ptrdiff_t pixels) {
    // A negative index makes the shuffle write zero, so the last four of the 16 stored bytes are
    // zeros until later pixels replace them.
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::ptrdiff_t x = 0;
    // The bound comes from the output: 16 bytes stored at 3 * x need six pixels of room, though
    // only four are converted. With 10 pixels the steps start at 0 and 4 and two pixels remain. At
    // least two always remain after a step, and their 6 bytes cover the four zeros.
    for (; x + 6 <= pixels; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm_shuffle_epi8(bytes, shuffle));
    }
    BgrxToRgbPlain(from + 4 * x, to + 3 * x, pixels - x);
}

// The differences as the conversions above lay out their steps: 16 bytes of each row loaded, subtracted
// and shuffled a step. `to` is never one of the rows.
__attribute__((target("ssse3"))) __m128i Difference(const std::uint8_t* a, const std::uint8_t* b) {
    // The subtraction wraps within each byte and borrows nothing from its neighbour, which matches
    // Minus.
    return _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}

__attribute__((target("ssse3"))) void Swap3DifferenceSsse3(const std::uint8_t* a, const std::uint8_t* b,
                                                           std::uint8_t* to, std::ptrdiff_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    // The 16th byte stored is an unswapped difference that belongs to the sixth pixel. The bound
    // guarantees that at least one pixel follows every step, so the next step or the plain loop
    // puts the right value there.
    for (; x + 6 <= pixels; x += 5) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x),
                         _mm_shuffle_epi8(Difference(a + 3 * x, b + 3 * x), shuffle));
    }
    Swap3DifferencePlain(a + 3 * x, b + 3 * x, to + 3 * x, pixels - x);
}

// 16 bytes from p and 16 from p + 15, in the two halves of the register.
__attribute__((target("avx2"))) __m256i LoadFiveAndFive(const std::uint8_t* p) {
    // The second load starts at pixel 5, so 31 bytes from p must be readable. The halves overlap
    // by one byte.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Ten pixels a step: each half of the register takes five, from 15 bytes apart, as the SSSE3 step does.
__attribute__((target("avx2"))) void Swap3DifferenceAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                         std::uint8_t* to, std::ptrdiff_t pixels) {
    // This shuffle works inside each 128-bit half and cannot move bytes across, so the same 16
    // indices stand twice and each half must start on a pixel boundary.
    const __m256i shuffle = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15, 2, 1, 0, 5,
                                             4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    // A step touches 31 bytes while ten pixels are only 30, hence the eleventh.
    for (; x + 11 <= pixels; x += 10) {
        // A prefetch is a hint that does not fault, so the address may lie beyond the end of the
        // row.
        _mm_prefetch(reinterpret_cast<const char*>(a + 3 * x + 4096), _MM_HINT_T0);  // as in Swap3Ssse3
        const __m256i swapped = _mm256_shuffle_epi8(
            _mm256_sub_epi8(LoadFiveAndFive(a + 3 * x), LoadFiveAndFive(b + 3 * x)), shuffle);
        // The low half's 16th byte is not yet swapped; the high half, stored after it, writes it again.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm256_castsi256_si128(swapped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x + 15), _mm256_extracti128_si256(swapped, 1));
    }
    // Up to ten pixels arrive here. Of 20 pixels, the loop above does ten, the SSSE3 step five and
    // the plain loop the last five.
    Swap3DifferenceSsse3(a + 3 * x, b + 3 * x, to + 3 * x, pixels - x);
}

__attribute__((target("ssse3"))) void Swap4DifferenceSsse3(const std::uint8_t* a, const std::uint8_t* b,
                                                           std::uint8_t* to, std::ptrdiff_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::ptrdiff_t x = 0;
    // All 16 bytes belong to the four pixels of this step, so nothing has to be written twice, and
    // a row of a multiple of four leaves the plain loop no work.
    for (; x + 4 <= pixels; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x),
                         _mm_shuffle_epi8(Difference(a + 4 * x, b + 4 * x), shuffle));
    }
    Swap4DifferencePlain(a + 4 * x, b + 4 * x, to + 4 * x, pixels - x);
}

__attribute__((target("ssse3"))) void BgrxToRgbDifferenceSsse3(const std::uint8_t* a, const std::uint8_t* b,
                                                               std::uint8_t* to, std::ptrdiff_t pixels) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::ptrdiff_t x = 0;
    // The same bound as in BgrxToRgbSsse3: the output needs room for 16 bytes although a step
    // yields 12, and the pixels that follow replace the four zeros.
    for (; x + 6 <= pixels; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x),
                         _mm_shuffle_epi8(Difference(a + 4 * x, b + 4 * x), shuffle));
    }
    BgrxToRgbDifferencePlain(a + 4 * x, b + 4 * x, to + 3 * x, pixels - x);
}

#endif

// The entries are matched by position. The three conversions share one signature and the three
// differences another, so two entries exchanged within a group would still compile and give wrong
// pixels.
const PixelKernels kPlain{"plain",
                          Swap3Plain,
                          Swap4Plain,
                          BgrxToRgbPlain,
                          Swap3DifferencePlain,
                          Swap4DifferencePlain,
                          BgrxToRgbDifferencePlain};

// Chosen once, on first use.
const PixelKernels& Kernels() {
#if BOWMETER_SIMD_X86
    static const PixelKernels kSsse3{"ssse3",
                                     Swap3Ssse3,
                                     Swap4Ssse3,
                                     BgrxToRgbSsse3,
                                     Swap3DifferenceSsse3,
                                     Swap4DifferenceSsse3,
                                     BgrxToRgbDifferenceSsse3};
    // Only the 3-byte difference has an AVX2 version; the other entries are the SSSE3 kernels,
    // which processors with AVX2 can run as well.
    static const PixelKernels kAvx2{"avx2",
                                    Swap3Ssse3,
                                    Swap4Ssse3,
                                    BgrxToRgbSsse3,
                                    Swap3DifferenceAvx2,
                                    Swap4DifferenceSsse3,
                                    BgrxToRgbDifferenceSsse3};
    // The widest supported set wins. The initialization of a local static is thread-safe, and the
    // tables it refers to have static storage, so the returned reference stays valid.
    static const PixelKernels& chosen = simd::HasAvx2() ? kAvx2 : simd::HasSsse3() ? kSsse3 : kPlain;
    return chosen;
#else
    return kPlain;
#endif
}

// The bytes [first, last) that hold pixels [begin, end) of `bits` each.
std::size_t FirstByte(int begin, int bits) { return static_cast<std::size_t>(begin) * bits / 8; }
// Rounded up, while FirstByte rounds down, so a run that starts or ends inside a byte takes that
// whole byte. Pixels [3, 5) at 4 bits are bytes [1, 3), which also hold pixels 2 and 5.
std::size_t EndByte(int end, int bits) { return (static_cast<std::size_t>(end) * bits + 7) / 8; }

// Any pixel of the picture as 8-bit blue, green, red through its depth's own read.
void PictureToBgr(const WorkingImage& picture, const std::uint8_t* row, int begin, int end, std::uint8_t* out,
                  bool rgb) {
    VisitPixelFormat(picture.Depth(), [&](auto format) {
        for (int x = begin; x < end; ++x) {
            const ColorRef color = decltype(format)::Read(row, x, picture.Colors());
            // The read uses the position in the row, the write the position in the run, so `out`
            // starts with pixel `begin`.
            std::uint8_t* p = out + 3 * static_cast<std::ptrdiff_t>(x - begin);
            p[0] = rgb ? RedOf(color) : BlueOf(color);
            p[1] = GreenOf(color);
            p[2] = rgb ? BlueOf(color) : RedOf(color);
        }
    });
}

void PictureToRgba(const WorkingImage& picture, const std::uint8_t* row, int begin, int end,
                   std::uint8_t* out) {
    // The swap carries the fourth byte over as it is, whether or not the picture counts it as
    // alpha. Pictures of other depths get 255 below.
    if (picture.Depth() == 32) {
        Kernels().swap4(row + 4 * static_cast<std::ptrdiff_t>(begin), out, end - begin);
        return;
    }
    VisitPixelFormat(picture.Depth(), [&](auto format) {
        for (int x = begin; x < end; ++x) {
            const ColorRef color = decltype(format)::Read(row, x, picture.Colors());
            std::uint8_t* p = out + 4 * static_cast<std::ptrdiff_t>(x - begin);
            p[0] = RedOf(color);
            p[1] = GreenOf(color);
            p[2] = BlueOf(color);
            p[3] = 255;
        }
    });
}

// 2-bit indices [begin, end) into 4-bit ones; file[0] is the byte that holds pixel `begin`.
void Widen2To4(const std::uint8_t* file, int begin, int end, std::uint8_t* row) {
    // Pixels must be written from left to right. An even pixel sets the high half of its byte and
    // clears the low half; an odd one fills the low half and keeps the high one. A run ending on
    // an even pixel therefore zeroes its right neighbour until that is written.
    for (int x = begin; x < end; ++x) {
        const auto i = static_cast<std::size_t>(x);
        // The leftmost pixel sits in the top two bits. The file byte 0x1B holds 0, 1, 2, 3 and
        // becomes the row bytes 0x01 and 0x23. For begin = 5, pixel 5 is read from file[0] with a
        // shift of 4.
        const int index = (file[i / 4 - static_cast<std::size_t>(begin) / 4] >> (6 - 2 * (x % 4))) & 3;
        std::uint8_t& out = row[i / 2];
        out = x % 2 == 0 ? static_cast<std::uint8_t>(index << 4)  // the low half: the next pixel or zero
                         : static_cast<std::uint8_t>((out & 0xF0) | index);
    }
}

}  // namespace

int FileBitsPerPixel(FileLayout layout) {
    switch (layout) {
        case FileLayout::kIndex1:
            return 1;
        case FileLayout::kIndex2:
            return 2;
        case FileLayout::kIndex4:
            return 4;
        case FileLayout::kIndex8:
            return 8;
        case FileLayout::kRgb8:
        case FileLayout::kBgr8:
            return 24;
        case FileLayout::kRgba8:
            return 32;
    }
    // Reached when the value matches no case above.
    return 0;
}

FileLayout LosslessLayoutOf(const WorkingImage& picture, bool keepTopByte) {
    switch (picture.Depth()) {
        case 1:
        case 4:
        case 8:
            return IndexLayoutOf(picture.Depth());
        case 32:
            // Without alpha the top byte is dropped, and a quarter of the size with it, unless the
            // caller asks to keep it.
            return picture.HasAlpha() || keepTopByte ? FileLayout::kRgba8 : FileLayout::kRgb8;
        default:
            // Other depths, such as 16 and 24, are stored by their colours.
            return FileLayout::kRgb8;
    }
}

// Never yields kIndex2, since a picture row is not read as 2-bit pixels here. A depth other than 1
// or 4 counts as 8, so callers should pass the depth of an indexed picture.
FileLayout IndexLayoutOf(int depth) {
    switch (depth) {
        case 1:
            return FileLayout::kIndex1;
        case 4:
            return FileLayout::kIndex4;
        default:
            return FileLayout::kIndex8;
    }
}

void PictureToFile(const WorkingImage& picture, int y, int begin, int end, FileLayout layout,
                   std::uint8_t* file) {
    // An empty or reversed run writes nothing. Past this point the count is positive, which the
    // unsigned byte counts below rely on.
    if (begin >= end) {
        return;
    }
    const std::uint8_t* row = picture.Row(y);
    const auto count = static_cast<std::ptrdiff_t>(end - begin);
    const auto at = static_cast<std::ptrdiff_t>(begin);
    switch (layout) {
        case FileLayout::kIndex1:
        case FileLayout::kIndex2:
        case FileLayout::kIndex4:
        case FileLayout::kIndex8: {
            const int bits = FileBitsPerPixel(layout);
            const std::size_t first = FirstByte(begin, bits);
            // Indices are copied without conversion, so the picture's depth must equal the bits of
            // the layout. Whole bytes are copied, so neighbouring pixels that share the first or
            // last byte come along.
            std::memcpy(file, row + first, EndByte(end, bits) - first);
            break;
        }
        case FileLayout::kRgb8:
            if (picture.Depth() == 24) {
                Kernels().swap3(row + 3 * at, file, count);
            } else if (picture.Depth() == 32) {
                Kernels().bgrxToRgb(row + 4 * at, file, count);
            } else {
                // Reached for indexed and 16-bit pictures, whose pixels become colours one at a
                // time; `true` puts red first.
                PictureToBgr(picture, row, begin, end, file, true);
            }
            break;
        case FileLayout::kBgr8:
            if (picture.Depth() == 24) {
                // The picture already stores blue, green, red, so no channel has to move.
                std::memcpy(file, row + 3 * at, 3 * static_cast<std::size_t>(count));
            } else {
                PictureToBgr(picture, row, begin, end, file, false);
            }
            break;
        case FileLayout::kRgba8:
            PictureToRgba(picture, row, begin, end, file);
            break;
    }
}

// A caller has to ask this before PictureDifferenceToFile. The accepted pairs are the ones with a
// kernel that subtracts and converts in one pass.
bool TakesPictureDifference(int depth, FileLayout layout) {
    return (depth == 24 && layout == FileLayout::kRgb8) ||
           (depth == 32 && (layout == FileLayout::kRgb8 || layout == FileLayout::kRgba8));
}

void PictureDifferenceToFile(int depth, FileLayout layout, const std::uint8_t* row, const std::uint8_t* base,
                             std::ptrdiff_t pixels, std::uint8_t* file) {
    // The pair is not checked here: at depth 24 the layout is ignored, and whatever matches
    // neither test is treated as 32-bit pixels going to kRgb8. Both pointers already stand at the
    // first pixel of the run, as there is no `begin`.
    if (depth == 24) {
        Kernels().swap3Difference(row, base, file, pixels);
    } else if (layout == FileLayout::kRgba8) {
        Kernels().swap4Difference(row, base, file, pixels);
    } else {
        Kernels().bgrxToRgbDifference(row, base, file, pixels);
    }
}

void FileToPicture(FileLayout layout, const std::uint8_t* file, int begin, int end, std::uint8_t* row,
                   int depth) {
    if (begin >= end) {
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(end - begin);
    const auto at = static_cast<std::ptrdiff_t>(begin);
    switch (layout) {
        case FileLayout::kIndex2:
            // A 4-bit row needs each index widened. For another depth the 2-bit indices are copied
            // packed, like the other index layouts.
            if (depth == 4) {
                Widen2To4(file, begin, end, row);
                break;
            }
            [[fallthrough]];
        case FileLayout::kIndex1:
        case FileLayout::kIndex4:
        case FileLayout::kIndex8: {
            const int bits = FileBitsPerPixel(layout);
            const std::size_t first = FirstByte(begin, bits);
            // memmove lets the file bytes lie in the same memory as the row. Whole bytes are
            // written, so pixels sharing the first or last byte with the run are overwritten too.
            std::memmove(row + first, file, EndByte(end, bits) - first);
            break;
        }
        case FileLayout::kRgb8:
            // `depth` is not consulted here: the row must hold 3-byte pixels for this layout and
            // for kBgr8, and 4-byte pixels for kRgba8.
            Kernels().swap3(file, row + 3 * at, count);
            break;
        case FileLayout::kBgr8:
            std::memmove(row + 3 * at, file, 3 * static_cast<std::size_t>(count));
            break;
        case FileLayout::kRgba8:
            Kernels().swap4(file, row + 4 * at, count);
            break;
    }
}

// Lists the kernel sets this processor can run, the plain one first, so that they can be used side
// by side. The entries repeat the tables inside Kernels(), so a kernel changed there has to be
// changed here as well.
std::vector<PixelKernels> PixelKernelVersions() {
    std::vector<PixelKernels> versions{kPlain};
#if BOWMETER_SIMD_X86
    if (simd::HasSsse3()) {
        versions.push_back({"ssse3", Swap3Ssse3, Swap4Ssse3, BgrxToRgbSsse3, Swap3DifferenceSsse3,
                            Swap4DifferenceSsse3, BgrxToRgbDifferenceSsse3});
    }
    if (simd::HasAvx2()) {
        versions.push_back({"avx2", Swap3Ssse3, Swap4Ssse3, BgrxToRgbSsse3, Swap3DifferenceAvx2,
                            Swap4DifferenceSsse3, BgrxToRgbDifferenceSsse3});
    }
#endif
    return versions;
}

}  // namespace bowmeter
