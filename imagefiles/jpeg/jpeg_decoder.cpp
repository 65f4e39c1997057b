#include "imagefiles/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/jpeg/jpeg_errors.h"
#include "imagefiles/jpeg/jpeg_format_table.h"
#include "imagefiles/pixels/grey_ramp.h"
#include "imagefiles/pixels/picture_size_limit.h"
#include "plumbing/piece_reader.h"
#include "threads/pixel_prefault.h"

namespace bowmeter {

namespace {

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

CodecOutcome LibraryFailure(const Decompressor& jpeg) {
    switch (jpeg.errors.manager.msg_code) {
        case JERR_OUT_OF_MEMORY:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case JERR_NO_BACKING_STORE:
            return Failure(OutcomeKind::TooLarge,
                           "too large: decoding this file needs more memory than the size limit allows");
        case JERR_BAD_PRECISION:
            // A valid file of another sample precision than the library's 8 bits.
            return Failure(
                OutcomeKind::NotSupported,
                "not supported: " + std::to_string(jpeg.errors.manager.msg_parm.i[0]) + "-bit JPEG");
        default:
            return Failure(OutcomeKind::Damaged, JpegDamageReason(jpeg.errors));
    }
}

// libjpeg reads every scan of a file with several of them before the first row comes out, each scan a
// pass over all the picture's coefficients; a file of thousands of tiny scans takes minutes that way.
// libjpeg-turbo's own advice is to refuse such files past a few hundred scans, from its progress monitor.
constexpr int kMaxScans = 500;

struct ScanLimit {
    jpeg_progress_mgr manager{};  // first, so that the library's pointer is the struct's address
    JpegErrors* errors = nullptr;
    bool exceeded = false;
};

void CountScans(j_common_ptr info) {
    auto& limit =
        *reinterpret_cast<ScanLimit*>(info->progress);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number >
                                     kMaxScans) {  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        limit.exceeded = true;
        std::longjmp(limit.errors->jump, 1);  // NOLINT(cert-err52-cpp)
    }
}

// A file whose scans hold several passes over the coefficients keeps all of them in libjpeg's buffers
// for the whole decoding: 64 coefficients of 2 bytes for every 8 x 8 block of every component, the
// blocks counted to whole MCUs.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    const bool multipleScans = info.progressive_mode != 0 || info.comps_in_scan < info.num_components;
    if (!multipleScans) {
        return 0;
    }
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; };
        bytes += roundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

// The entropy-coded data cannot be shorter than one Huffman code of at least 1 bit for every block of
// every component: a sequential scan codes each block's DC difference and its end of block (2 bits at
// the least); a progressive file codes every DC coefficient in a scan of its own first (1 bit), the AC
// scans can cover thousands of blocks with one end-of-band run. The blocks are counted without the
// padding to whole MCUs.
std::uint64_t LeastScanDataBytes(const jpeg_decompress_struct& info) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    const std::uint64_t bitsPerBlock = info.progressive_mode != 0 ? 1 : 2;
    return (blocks * bitsPerBlock + 7) / 8;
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

// libjpeg's own buffers, past which it fails instead of allocating: the coefficients of a file of several
// scans (checked against the limit beforehand, so this is a second guard) and some rows of working space.
constexpr std::uint64_t kWorkingMargin = std::uint64_t{64} << 20;

long MemoryBoundFor(std::uint64_t bytes) {
    return static_cast<long>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 60) + kWorkingMargin);
}

// libjpeg's source for a file read a piece at a time: each refill is the reader's next piece, and past the
// file's end an end-of-image marker, with the warning libjpeg's own memory source gives there.
struct PieceSource {
    jpeg_source_mgr manager{};
    PieceReader* file = nullptr;
    std::uint64_t next = 0;  // the file offset of the next piece

    // The bytes not yet given to libjpeg, and those in its buffer.
    [[nodiscard]] std::uint64_t Remaining() const {
        return manager.bytes_in_buffer + (next < file->Size() ? file->Size() - next : 0);
    }
};

PieceSource& SourceOf(j_decompress_ptr info) {
    return *reinterpret_cast<PieceSource*>(info->src);  // NOLINT: the manager is the struct's first member
}

void StartPieces(j_decompress_ptr /*info*/) {}

boolean FillPiece(j_decompress_ptr info) {
    static constexpr std::array<JOCTET, 2> kEndOfImage = {0xFF, JPEG_EOI};
    PieceSource& source = SourceOf(info);
    const std::span<const std::uint8_t> piece = source.file->Read(source.next, PieceReader::kPieceBytes);
    if (piece.empty()) {
        WARNMS(info, JWRN_JPEG_EOF);
        source.manager.next_input_byte = kEndOfImage.data();
        source.manager.bytes_in_buffer = kEndOfImage.size();
        return TRUE;
    }
    source.next += piece.size();
    source.manager.next_input_byte = piece.data();
    source.manager.bytes_in_buffer = piece.size();
    return TRUE;
}

void SkipPieces(j_decompress_ptr info, long count) {
    PieceSource& source = SourceOf(info);
    if (count <= 0) {
        return;
    }
    const auto skip = static_cast<std::uint64_t>(count);
    if (skip <= source.manager.bytes_in_buffer) {
        source.manager.next_input_byte += skip;
        source.manager.bytes_in_buffer -= skip;
        return;
    }
    source.next += skip - source.manager.bytes_in_buffer;
    source.manager.bytes_in_buffer = 0;
}

void EndPieces(j_decompress_ptr /*info*/) {}

// Reads the header up to and with the first scan header into `jpeg`, from `bytes` in memory or, when
// `pieces` is given, from its file a piece at a time; false when libjpeg failed, which its error manager
// tells.
bool ReadHeader(Decompressor& jpeg, std::span<const std::uint8_t> bytes, const CodecSettings& options,
                PieceSource* pieces = nullptr) {
    jpeg.info.err = UseJpegErrors(jpeg.errors);
    return GuardedJpegStep(jpeg.errors, [&] {
        jpeg_create_decompress(&jpeg.info);
        jpeg.created = true;
        jpeg.info.mem->max_memory_to_use = MemoryBoundFor(options.maxWorkingBytes);
        if (pieces != nullptr) {
            pieces->manager.init_source = &StartPieces;
            pieces->manager.fill_input_buffer = &FillPiece;
            pieces->manager.skip_input_data = &SkipPieces;
            pieces->manager.resync_to_restart = &jpeg_resync_to_restart;
            pieces->manager.term_source = &EndPieces;
            jpeg.info.src = &pieces->manager;
        } else {
            jpeg_mem_src(&jpeg.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        }
        jpeg_read_header(&jpeg.info, TRUE);
    });
}

// What the header read into `jpeg` decides before anything of the picture is allocated: its conversion
// (in `conversion`), the picture and the coefficients against the limit.
CodecOutcome JudgeHeader(const Decompressor& jpeg, const CodecSettings& options,
                         const JpegConversion*& conversion) {
    const std::optional<JpegColorSpace> space = ColorSpaceOf(jpeg.info.jpeg_color_space);
    conversion = space ? FindJpegConversion(*space, jpeg.info.num_components) : nullptr;
    if (conversion == nullptr) {
        return Failure(OutcomeKind::NotSupported, "unsupported: a JPEG file of " +
                                                      std::to_string(jpeg.info.num_components) +
                                                      " colour components in an unknown colour space");
    }
    if (auto tooLarge = TooLargeReason(jpeg.info.image_width, jpeg.info.image_height, conversion->depth,
                                       options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    const auto pictureBytes = static_cast<std::uint64_t>(
        *WorkingImage::PixelMemoryBytes(jpeg.info.image_width, jpeg.info.image_height, conversion->depth));
    const std::uint64_t coefficientBytes = CoefficientBytes(jpeg.info);
    if (coefficientBytes > options.maxPixelBytes - pictureBytes) {
        return Failure(OutcomeKind::TooLarge,
                       "too large: " + std::to_string(jpeg.info.image_width) + " x " +
                           std::to_string(jpeg.info.image_height) + " pixels need " +
                           ByteSizeText(pictureBytes + coefficientBytes) +
                           " with the coefficients of the file's scans, the limit is " +
                           ByteSizeText(options.maxPixelBytes));
    }
    return {};
}

}  // namespace

HeadVerdict JudgeJpegHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t /*fileBytes*/,
                          const CodecSettings& options) {
    Decompressor jpeg;
    if (!ReadHeader(jpeg, head, options)) {
        if (whole || jpeg.errors.manager.msg_code != JWRN_JPEG_EOF) {
            return HeadVerdict{LibraryFailure(jpeg)};
        }
        // The markers go on past the head: the decoder judges them. A frame header read by then already
        // declares the size, judged at the least depth of its components' conversions (the colour space,
        // which can raise it, is told only by the scan header).
        const int components = jpeg.info.num_components;
        if (jpeg.info.image_width == 0 || jpeg.info.image_height == 0 ||
            (components != 1 && components != 3 && components != 4)) {
            return {};
        }
        if (auto tooLarge = TooLargeReason(jpeg.info.image_width, jpeg.info.image_height,
                                           components == 1 ? 8 : 24, options.maxPixelBytes)) {
            return HeadVerdict{Failure(OutcomeKind::TooLarge, std::move(*tooLarge))};
        }
        return {};
    }
    const JpegConversion* conversion = nullptr;
    // The entropy-coded data follows: a JPEG file's length says nothing of its picture.
    return HeadVerdict{JudgeHeader(jpeg, options, conversion)};
}

namespace {

CodecOutcome DecodeFromHeader(Decompressor& jpeg, std::uint64_t remaining, WorkingImage& picture,
                              const CodecSettings& options);

}  // namespace

CodecOutcome DecodeJpeg(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const CodecSettings& options) {
    Decompressor jpeg;
    if (!ReadHeader(jpeg, bytes, options)) {
        return LibraryFailure(jpeg);
    }
    return DecodeFromHeader(jpeg, jpeg.info.src->bytes_in_buffer, picture, options);
}

std::optional<CodecOutcome> DecodeJpegFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                               const CodecSettings& options) {
    PieceReader file(fd, fileBytes);
    PieceSource pieces;
    pieces.file = &file;
    Decompressor jpeg;
    if (!ReadHeader(jpeg, {}, options, &pieces)) {
        return std::nullopt;  // read as a whole, which gives the reason
    }
    CodecOutcome outcome = DecodeFromHeader(jpeg, pieces.Remaining(), picture, options);
    if (!outcome.Ok()) {
        return std::nullopt;
    }
    return outcome;
}

namespace {

// Decodes the picture whose header is read into `jpeg`, `remaining` bytes of the file after that header.
CodecOutcome DecodeFromHeader(Decompressor& jpeg, std::uint64_t remaining, WorkingImage& picture,
                              const CodecSettings& options) {
    const JpegConversion* conversion = nullptr;
    if (CodecOutcome judged = JudgeHeader(jpeg, options, conversion); !judged.Ok()) {
        return judged;
    }
    const std::uint64_t coefficientBytes = CoefficientBytes(jpeg.info);
    // What follows the first scan's header is the entropy-coded data (and the markers between the scans).
    if (remaining < LeastScanDataBytes(jpeg.info)) {
        return Failure(OutcomeKind::Damaged, "damaged: the file holds too little data for its " +
                                                 std::to_string(jpeg.info.image_width) + " x " +
                                                 std::to_string(jpeg.info.image_height) + " pixels");
    }
    jpeg.info.mem->max_memory_to_use = MemoryBoundFor(coefficientBytes);
    ScanLimit scanLimit;
    scanLimit.manager.progress_monitor = &CountScans;
    scanLimit.errors = &jpeg.errors;
    jpeg.info.progress = &scanLimit.manager;
    // The decompressor outlives this call: it is not left pointing at the count.
    const struct ProgressReset {
        jpeg_decompress_struct& info;
        ~ProgressReset() { info.progress = nullptr; }
    } resetProgress{jpeg.info};
    jpeg.info.out_color_space = OutputSpaceOf(conversion->route);
    jpeg.info.dct_method = JDCT_ISLOW;
    jpeg.info.do_fancy_upsampling = TRUE;

    const int width = static_cast<int>(jpeg.info.image_width);
    const int height = static_cast<int>(jpeg.info.image_height);
    std::vector<JSAMPROW> rows;
    std::vector<JSAMPLE> scratch;
    try {
        rows.resize(static_cast<std::size_t>(height));
        if (conversion->route == JpegRoute::kCmykToBgr) {
            scratch.resize(4 * static_cast<std::size_t>(width));
        }
    } catch (const std::bad_alloc&) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    if (!picture.CreateForDecoding(width, height, conversion->depth, false)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    if (conversion->greyColorTable) {
        const ColorTable ramp = GreyRamp(8);
        picture.SetColorTable(0, ramp.size, ramp.entries.data());
    }
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = picture.Row(y);
    }
    const std::size_t usedBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(conversion->depth / 8);
    const std::size_t padding = static_cast<std::size_t>(picture.RowBytes()) - usedBytes;
    // The kernel's zeroing of the picture's fresh pages runs on helpers a little ahead of the rows.
    PixelPrefaulter prefaulter(picture, options.threads);
    const bool decoded = conversion->route == JpegRoute::kCmykToBgr
                             ? ReadRowsCmyk(jpeg, rows.data(), padding, scratch.data(), prefaulter)
                             : ReadRowsDirect(jpeg, rows.data(), padding, usedBytes, prefaulter);
    if (scanLimit.exceeded) {
        return Failure(OutcomeKind::NotSupported,
                       "not supported: a JPEG file of more than " + std::to_string(kMaxScans) + " scans");
    }
    return decoded ? CodecOutcome{} : LibraryFailure(jpeg);
}

// libjpeg's working space besides the coefficients, per pixel of a row: the decoded MCU rows of every
// component, the context rows of the fancy upsampling and the colour conversion's rows (some 100 bytes
// a column for three components at 2 x 2 sampling), with room to spare; and its tables.
constexpr std::uint64_t kRowSpacePerColumn = 256;
constexpr std::uint64_t kTableBytes = std::uint64_t{1} << 20;

}  // namespace

LoadPlan PlanJpegDecode(std::span<const std::uint8_t> header, std::uint64_t fileBytes) {
    LoadPlan plan;
    // A small file is read into memory whole, a large one a piece at a time.
    plan.workingBytes =
        (fileBytes < kStraightFromFileBytes ? fileBytes : PieceReader::kPieceBytes) + kTableBytes;
    Decompressor jpeg;
    jpeg.info.err = UseJpegErrors(jpeg.errors);
    const bool headerRead = GuardedJpegStep(jpeg.errors, [&] {
        jpeg_create_decompress(&jpeg.info);
        jpeg.created = true;
        jpeg_mem_src(&jpeg.info, header.data(), static_cast<unsigned long>(header.size()));
        jpeg_read_header(&jpeg.info, TRUE);
    });
    if (!headerRead) {
        return plan;
    }
    const std::optional<JpegColorSpace> space = ColorSpaceOf(jpeg.info.jpeg_color_space);
    const JpegConversion* conversion = space ? FindJpegConversion(*space, jpeg.info.num_components) : nullptr;
    if (conversion == nullptr) {
        return plan;
    }
    plan.picture = DeclaredAtDepth(jpeg.info.image_width, jpeg.info.image_height, conversion->depth);
    const std::uint64_t width = jpeg.info.image_width;
    // The row pointers into the picture, the CMYK route's row of samples.
    const std::uint64_t rows = sizeof(JSAMPROW) * std::uint64_t{jpeg.info.image_height} + 4 * width;
    plan.workingBytes += CoefficientBytes(jpeg.info) + kRowSpacePerColumn * width + rows;
    return plan;
}

}  // namespace bowmeter
