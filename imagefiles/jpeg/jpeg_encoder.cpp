/*
 * Compresses a picture into a JPEG written through a file descriptor, handing libjpeg one row at a
 * time. EncodeJpegFile allocates the buffers, sets the compressor up and then lets CompressRows
 * run. Meanwhile libjpeg calls back into the destination functions, which pass its output block to
 * a FileSink. The callbacks and the compressor share one JpegErrors: a failed write leaves its
 * error number there, and LibraryFailure turns it into the outcome once the guarded step has
 * failed.
 */
#include "imagefiles/jpeg/jpeg_encoder.h"

#include <cerrno>
#include <new>
#include <vector>

#include "imagefiles/jpeg/jpeg_errors.h"
#include "imagefiles/pixels/pixel_layout.h"
#include "plumbing/file_sink.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

// PlanJpegSave counts this block within its fixed 3 MiB, so a change here has to be carried over
// there.
constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 20;

// libjpeg's destination: the compressed bytes collect in a block that goes to the file whenever it is full.
struct DescriptorDestination {
    jpeg_destination_mgr manager{};
    FileSink* sink = nullptr;
    JpegErrors* errors = nullptr;
    std::vector<JOCTET> block;
};

DescriptorDestination& DestinationOf(j_compress_ptr info) {
    // The manager is the first member, so the library's pointer is the struct's address.
    return *reinterpret_cast<DescriptorDestination*>(
        info->dest);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

void StartBlock(j_compress_ptr info) {
    DescriptorDestination& destination = DestinationOf(info);
    destination.manager.next_output_byte = destination.block.data();
    destination.manager.free_in_buffer = destination.block.size();
}

// The sink writes whole blocks straight through; the last, partial one is flushed at the end.
void WriteBlock(j_compress_ptr info, std::size_t length, bool last) {
    DescriptorDestination& destination = DestinationOf(info);
    if (!destination.sink->Append(destination.block.data(), length) || (last && !destination.sink->Flush())) {
        // Stored before ERREXIT, which does not return: control leaves libjpeg for the guarded
        // step, and the number would be lost.
        destination.errors->systemError = destination.sink->ErrorNumber();
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

boolean EmptyBlock(j_compress_ptr info) {
    // The whole block counts as full here: libjpeg does not keep free_in_buffer up to date when it
    // asks for emptying, so the length must not be worked out from it.
    WriteBlock(info, DestinationOf(info).block.size(), false);
    StartBlock(info);
    return TRUE;
}

void FinishBlocks(j_compress_ptr info) {
    DescriptorDestination& destination = DestinationOf(info);
    // Here free_in_buffer is valid: with 1,000,000 of 1,048,576 bytes free, the last 48,576 are
    // written.
    WriteBlock(info, destination.block.size() - destination.manager.free_in_buffer, true);
}

struct Compressor {
    JpegErrors errors;
    jpeg_compress_struct info{};
    bool created = false;

    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        // Set only once jpeg_create_compress has returned, so a compressor that was never created
        // is not destroyed.
        if (created) {
            jpeg_destroy_compress(&info);
        }
    }
};

CodecOutcome LibraryFailure(const Compressor& jpeg) {
    // Tested first because a failed write also sets a message code, JERR_FILE_WRITE, which would
    // otherwise end up as CannotEncode.
    if (jpeg.errors.systemError != 0) {
        return Failure(OutcomeKind::System, "cannot write: " + SystemReason(jpeg.errors.systemError));
    }
    if (jpeg.errors.manager.msg_code == JERR_OUT_OF_MEMORY) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    return Failure(OutcomeKind::CannotEncode, std::string("cannot encode: ") + jpeg.errors.message);
}

// The picture's own rows where libjpeg reads the layout, else each row expanded into `scratch` first.
bool CompressRows(Compressor& jpeg, const WorkingImage& picture, JSAMPROW scratch) {
    const bool direct = picture.Depth() == 24 || picture.Depth() == 32;
    // Errors leave by longjmp, which runs no destructors, so nothing declared inside this step may
    // own memory.
    return GuardedJpegStep(jpeg.errors, [&] {
        // Calls StartBlock, and fails for a side of 0 or of more than 65500 pixels, which is
        // reported as CannotEncode.
        jpeg_start_compress(&jpeg.info, TRUE);
        while (jpeg.info.next_scanline < jpeg.info.image_height) {
            const int y = static_cast<int>(jpeg.info.next_scanline);
            JSAMPROW row = scratch;
            if (direct) {
                row = picture.Row(y);
            } else {
                PictureToFile(picture, y, 0, picture.Width(), FileLayout::kBgr8, scratch);
            }
            jpeg_write_scanlines(&jpeg.info, &row, 1);
        }
        // Writes the remaining bytes through FinishBlocks, so a full disk may show only here.
        jpeg_finish_compress(&jpeg.info);
    });
}

}  // namespace

CodecOutcome EncodeJpegFile(const WorkingImage& picture, int fd, const CodecSettings& /*settings*/) {
    Compressor jpeg;
    DescriptorDestination destination;
    std::vector<JSAMPLE> scratch;
    try {
        destination.block.resize(kOutputBlockBytes);
        if (picture.Depth() != 24 && picture.Depth() != 32) {
            // Three bytes a pixel, so 3000 for a width of 1000; at depths 24 and 32 the scratch
            // row stays empty and unused.
            scratch.resize(3 * static_cast<std::size_t>(picture.Width()));
        }
    } catch (const std::bad_alloc&) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    FileSink sink(fd);
    destination.sink = &sink;
    destination.errors = &jpeg.errors;
    destination.manager.init_destination = &StartBlock;
    destination.manager.empty_output_buffer = &EmptyBlock;
    destination.manager.term_destination = &FinishBlocks;

    jpeg.info.err = UseJpegErrors(jpeg.errors);
    const bool prepared = GuardedJpegStep(jpeg.errors, [&] {
        jpeg_create_compress(&jpeg.info);
        jpeg.created = true;
        jpeg.info.dest = &destination.manager;
        jpeg.info.image_width = static_cast<JDIMENSION>(picture.Width());
        jpeg.info.image_height = static_cast<JDIMENSION>(picture.Height());
        jpeg.info.input_components = picture.Depth() == 32 ? 4 : 3;
        jpeg.info.in_color_space = picture.Depth() == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
        // Needs in_color_space set beforehand, and resets quality and sampling factors, so the
        // calls and assignments below must follow it.
        jpeg_set_defaults(&jpeg.info);
        jpeg_set_quality(&jpeg.info, kJpegSaveQuality, TRUE);
        if (kJpegSaveQuality >= kFullChromaFromQuality) {
            // Every component at full resolution (4:4:4): the marks, lines one pixel wide in pure yellow,
            // blue and red, keep their colour instead of sharing it with their neighbours.
            for (int c = 0; c < jpeg.info.num_components; ++c) {
                jpeg.info.comp_info[c].h_samp_factor = 1;
                jpeg.info.comp_info[c].v_samp_factor = 1;
            }
        }
        jpeg.info.dct_method = JDCT_ISLOW;
    });
    if (!prepared || !CompressRows(jpeg, picture, scratch.data())) {
        return LibraryFailure(jpeg);
    }
    return {};
}

}  // namespace bowmeter
