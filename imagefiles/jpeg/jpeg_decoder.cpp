/*
 * Decodes a JPEG held in memory into a working image in two guarded libjpeg stages, first the
 * header and then the rows. Between them, ordinary C++ code picks a conversion from the format
 * table, checks the size limit and allocates the picture and buffers, because libjpeg's error jump
 * must not cross objects with destructors. The conversion decides whether libjpeg writes straight
 * into the picture's rows or into a scratch row that is converted pixel by pixel. An error in
 * either stage ends as a failed outcome built from the error manager's state.
 */
#include "imagefiles/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/codec_threads.h"
#include "imagefiles/grey_ramp.h"
#include "imagefiles/jpeg/jpeg_errors.h"
#include "imagefiles/jpeg/jpeg_format_table.h"
#include "imagefiles/picture_size_limit.h"
#include "imagefiles/pixel_prefault.h"

namespace bowmeter {

namespace {

DecodeOutcome Failure(HResult code, std::string reason) { return DecodeOutcome{code, std::move(reason)}; }

// The decompress object and its error manager, destroyed together.
struct Decompressor {
    // `info.err` points into this member, so the two live and die together, and a copy would still
    // point at the source's error manager.
    JpegErrors errors;
    jpeg_decompress_struct info{};
    // Stays false when jpeg_create_decompress itself jumps out, and the destructor then skips the
    // destroy call.
    bool created = false;

    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

DecodeOutcome LibraryFailure(const Decompressor& jpeg) {
    switch (jpeg.errors.manager.msg_code) {
        case JERR_OUT_OF_MEMORY:
            return Failure(kEOutOfMemory, "out of memory");
        // The limit set through max_memory_to_use ends here: libjpeg asks for a backing store once
        // its buffers would pass the bound, and has none.
        case JERR_NO_BACKING_STORE:
            return Failure(kEFail,
                           "too large: decoding this file needs more memory than the size limit allows");
        default:
            return Failure(kEFail, JpegDamageReason(jpeg.errors));
    }
}

// No value means the file is refused as unsupported. For example, libjpeg reports a two-component
// file as JCS_UNKNOWN, which falls to the default case.
std::optional<JpegColorSpace> ColorSpaceOf(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE:
            return JpegColorSpace::kGrey;
        case JCS_YCbCr:
            return JpegColorSpace::kYCbCr;
        case JCS_RGB:
            return JpegColorSpace::kRgb;
        case JCS_CMYK:
            return JpegColorSpace::kCmyk;
        case JCS_YCCK:
            return JpegColorSpace::kYcck;
        default:
            return std::nullopt;
    }
}

J_COLOR_SPACE OutputSpaceOf(JpegRoute route) {
    switch (route) {
        case JpegRoute::kGreyRows:
            return JCS_GRAYSCALE;
        case JpegRoute::kBgrRows:
            return JCS_EXT_BGR;
        // Asking for CMYK serves both four-component spaces, since libjpeg converts YCCK to CMYK
        // itself.
        case JpegRoute::kCmykToBgr:
            return JCS_CMYK;
    }
    return JCS_EXT_BGR;
}

// Reads every row straight into the picture (grey and BGR), several rows a call.
bool ReadRowsDirect(Decompressor& jpeg, JSAMPARRAY rows, std::size_t padding, std::size_t usedBytes,
                    PixelPrefaulter& prefaulter) {
    return GuardedJpegStep(jpeg.errors, [&] {
        jpeg_start_decompress(&jpeg.info);
        while (jpeg.info.output_scanline < jpeg.info.output_height) {
            const JDIMENSION first = jpeg.info.output_scanline;
            // A call may return fewer rows than asked for, so the loop resumes at output_scanline:
            // after 16 rows of 100, the next call starts at rows + 16 and asks for 84.
            const JDIMENSION read =
                jpeg_read_scanlines(&jpeg.info, rows + first, jpeg.info.output_height - first);
            for (JDIMENSION y = first; y < first + read; ++y) {
                std::memset(rows[y] + usedBytes, 0, padding);
            }
            // The prefaulter is told the total number of finished rows, not the size of this
            // batch.
            prefaulter.RowsDone(static_cast<int>(first + read));
        }
        // Finishing reads on to the end-of-image marker, so a file cut off just before it can
        // still fail after its last row was decoded.
        jpeg_finish_decompress(&jpeg.info);
    });
}

// Reads CMYK rows into `scratch` and converts each into its picture row.
bool ReadRowsCmyk(Decompressor& jpeg, JSAMPARRAY rows, std::size_t padding, JSAMPROW scratch,
                  PixelPrefaulter& prefaulter) {
    // jpeg_read_header has already set this flag, so it holds for the whole picture.
    const bool inverted = jpeg.info.saw_Adobe_marker != 0;
    return GuardedJpegStep(jpeg.errors, [&] {
        jpeg_start_decompress(&jpeg.info);
        const JDIMENSION width = jpeg.info.output_width;
        while (jpeg.info.output_scanline < jpeg.info.output_height) {
            const JDIMENSION y = jpeg.info.output_scanline;
            if (jpeg_read_scanlines(&jpeg.info, &scratch, 1) == 1) {
                for (JDIMENSION x = 0; x < width; ++x) {
                    // Four bytes in give three bytes out. An inverted pixel 255, 255, 255, 255
                    // flips to no ink and becomes white; the same bytes without inversion are full
                    // black and give 0, 0, 0.
                    CmykToBgr(scratch + 4 * static_cast<std::size_t>(x),
                              rows[y] + 3 * static_cast<std::size_t>(x), inverted);
                }
                std::memset(rows[y] + 3 * static_cast<std::size_t>(width), 0, padding);
                prefaulter.RowsDone(static_cast<int>(y + 1));
            }
        }
        jpeg_finish_decompress(&jpeg.info);
    });
}

// libjpeg's own buffers (a progressive file keeps every coefficient of the picture, 2 bytes each) are
// held to a bound of the same order as the picture itself; past it libjpeg fails instead of allocating.
long MemoryBoundFor(const LoadOptions& options) {
    constexpr std::uint64_t kWorkingMargin = std::uint64_t{64} << 20;
    // The cap keeps the doubling from overflowing: at most 2^61 plus the margin, which fits a
    // 64-bit long. The default limit of 4 GiB gives 8 GiB plus 64 MiB.
    const std::uint64_t bound =
        std::min<std::uint64_t>(options.maxPixelBytes, std::uint64_t{1} << 60) * 2 + kWorkingMargin;
    return static_cast<long>(bound);
}

}  // namespace

// A failure before CreateForDecoding leaves `picture` as it was; one while reading rows leaves it
// created but partly filled, so the outcome must be checked before the picture is used.
DecodeOutcome DecodeJpeg(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                         const LoadOptions& options) {
    Decompressor jpeg;
    // The error manager goes in before the create call, which can already report an error.
    jpeg.info.err = UseJpegErrors(jpeg.errors);
    const bool headerRead = GuardedJpegStep(jpeg.errors, [&] {
        jpeg_create_decompress(&jpeg.info);
        jpeg.created = true;
        // `mem` exists only after the create call, and the bound must be in place before libjpeg
        // allocates its large buffers.
        jpeg.info.mem->max_memory_to_use = MemoryBoundFor(options);
        // libjpeg reads from `bytes` without copying, so the span must stay valid until the rows
        // are done.
        jpeg_mem_src(&jpeg.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&jpeg.info, TRUE);
    });
    if (!headerRead) {
        return LibraryFailure(jpeg);
    }

    const std::optional<JpegColorSpace> space = ColorSpaceOf(jpeg.info.jpeg_color_space);
    const JpegConversion* conversion = space ? FindJpegConversion(*space, jpeg.info.num_components) : nullptr;
    if (conversion == nullptr) {
        return Failure(kEFail, "unsupported: a JPEG file of " + std::to_string(jpeg.info.num_components) +
                                   " colour components in an unknown colour space");
    }
    // Checked before the picture is allocated and with the depth it will have: a CMYK file counts
    // as 24 bits a pixel, not the 32 of its samples.
    if (auto tooLarge = TooLargeReason(jpeg.info.image_width, jpeg.info.image_height, conversion->depth,
                                       options.maxPixelBytes)) {
        return Failure(kEFail, std::move(*tooLarge));
    }
    // These settings belong between jpeg_read_header, which fills in defaults, and
    // jpeg_start_decompress, which acts on them.
    jpeg.info.out_color_space = OutputSpaceOf(conversion->route);
    jpeg.info.dct_method = JDCT_ISLOW;
    jpeg.info.do_fancy_upsampling = TRUE;

    const int width = static_cast<int>(jpeg.info.image_width);
    const int height = static_cast<int>(jpeg.info.image_height);
    std::vector<JSAMPROW> rows;
    std::vector<JSAMPLE> scratch;
    try {
        // Both buffers are allocated outside the guarded steps, so a later jump skips no
        // destructor and running out of memory is an ordinary failure.
        rows.resize(static_cast<std::size_t>(height));
        if (conversion->route == JpegRoute::kCmykToBgr) {
            scratch.resize(4 * static_cast<std::size_t>(width));
        }
    } catch (const std::bad_alloc&) {
        return Failure(kEOutOfMemory, "out of memory");
    }
    if (!picture.CreateForDecoding(width, height, conversion->depth, false)) {
        return Failure(kEOutOfMemory, "out of memory");
    }
    if (conversion->greyColorTable) {
        const ColorTable ramp = GreyRamp(8);
        picture.SetColorTable(0, ramp.size, ramp.entries.data());
    }
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = picture.Row(y);
    }
    // For a width of 5 this is 5 bytes at depth 8 and 15 at depth 24. With rows of 16 bytes, the
    // second case leaves a padding of 1, which the readers set to zero.
    const std::size_t usedBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(conversion->depth / 8);
    const std::size_t padding = static_cast<std::size_t>(picture.RowBytes()) - usedBytes;
    // The kernel's zeroing of the picture's fresh pages runs on helpers a little ahead of the rows.
    PixelPrefaulter prefaulter(picture, CodecThreadLimit());
    const bool decoded = conversion->route == JpegRoute::kCmykToBgr
                             ? ReadRowsCmyk(jpeg, rows.data(), padding, scratch.data(), prefaulter)
                             : ReadRowsDirect(jpeg, rows.data(), padding, usedBytes, prefaulter);
    return decoded ? DecodeOutcome{} : LibraryFailure(jpeg);
}

}  // namespace bowmeter
