/*
 * Encodes a picture with libwebp's lossless coder and streams the result to an open descriptor.
 * EncodeWebPFile prepares the configuration and a WebPPicture, Import fills that picture with
 * pixels, and WebPEncode then calls WriteToSink for each finished piece, which reaches the
 * FileSink through custom_ptr. Failures come back as a CodecOutcome, with write errors told apart
 * from encoder errors by the errno the sink keeps.
 */
#include "imagefiles/webp/webp_encoder.h"

#include <webp/encode.h>

#include <new>
#include <string>
#include <vector>

#include "imagefiles/pixels/pixel_layout.h"
#include "plumbing/file_sink.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

// libwebp hands the file over in pieces as it makes them.
int WriteToSink(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    // A 0 makes WebPEncode stop and fail; the errno behind it stays in the sink for EncodeWebPFile
    // to report.
    return static_cast<FileSink*>(picture->custom_ptr)->Append(data, size) ? 1 : 0;
}

// Releases the pixel memory libwebp attaches to the picture on every way out of the encoder. The
// WebPPicture itself is not owned and must outlive the guard.
class PictureFree {
  public:
    explicit PictureFree(WebPPicture* picture) : picture_(picture) {}
    PictureFree(const PictureFree&) = delete;
    PictureFree& operator=(const PictureFree&) = delete;
    ~PictureFree() { WebPPictureFree(picture_); }

  private:
    WebPPicture* picture_;
};

CodecOutcome EncodingFailure(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return Failure(OutcomeKind::CannotEncode,
                           "cannot encode: WebP holds at most 16383 x 16383 pixels");
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return Failure(OutcomeKind::CannotEncode, "cannot encode: the WebP file would exceed 4 GiB");
        default:
            return Failure(OutcomeKind::CannotEncode,
                           "cannot encode: libwebp error " + std::to_string(static_cast<int>(error)));
    }
}

// The picture's rows as libwebp imports them; indexed and 16-bit pictures through an expanded copy.
bool Import(WebPPicture& target, const WorkingImage& picture, std::vector<std::uint8_t>& expanded) {
    const auto stride = static_cast<int>(picture.Pitch());
    switch (picture.Depth()) {
        case 24:
            return WebPPictureImportBGR(&target, picture.Bits(), stride) != 0;
        case 32:
            // The BGRX import ignores the fourth byte, so a 32-bit picture without alpha comes out
            // opaque whatever that byte holds.
            return picture.HasAlpha() ? WebPPictureImportBGRA(&target, picture.Bits(), stride) != 0
                                      : WebPPictureImportBGRX(&target, picture.Bits(), stride) != 0;
        default: {
            // Rows are packed without padding: a picture 5 pixels wide has rows of 15 bytes, and
            // row 2 starts at byte 30.
            const std::size_t rowBytes = 3 * static_cast<std::size_t>(picture.Width());
            expanded.resize(rowBytes * static_cast<std::size_t>(picture.Height()));
            for (int y = 0; y < picture.Height(); ++y) {
                PictureToFile(picture, y, 0, picture.Width(), FileLayout::kBgr8,
                              expanded.data() + static_cast<std::size_t>(y) * rowBytes);
            }
            return WebPPictureImportBGR(&target, expanded.data(), static_cast<int>(rowBytes)) != 0;
        }
    }
}

}  // namespace

CodecOutcome EncodeWebPFile(const WorkingImage& picture, int fd, const CodecSettings& /*settings*/) {
    WebPConfig config;
    if (WebPConfigInit(&config) == 0 || WebPConfigLosslessPreset(&config, kWebPLosslessLevel) == 0) {
        return Failure(OutcomeKind::CannotEncode,
                       "cannot encode: the WebP encoder does not match its headers");
    }
    // Without this, libwebp may alter the colours under fully transparent pixels to make the file
    // smaller.
    config.exact = 1;
    WebPPicture target;
    if (WebPPictureInit(&target) == 0) {
        return Failure(OutcomeKind::CannotEncode,
                       "cannot encode: the WebP encoder does not match its headers");
    }
    // Comes after WebPPictureInit, because freeing an uninitialised picture would follow garbage
    // pointers.
    const PictureFree freeTarget{&target};
    // Must be set before the import, which would otherwise convert the pixels to YUV and lose
    // exact colours.
    target.use_argb = 1;
    target.width = picture.Width();
    target.height = picture.Height();
    // Checked before Import, so that an oversized picture costs no pixel copy: a width of 16383
    // passes, 16384 is refused.
    if (picture.Width() > WEBP_MAX_DIMENSION || picture.Height() > WEBP_MAX_DIMENSION) {
        return EncodingFailure(VP8_ENC_ERROR_BAD_DIMENSION);
    }
    std::vector<std::uint8_t> expanded;
    try {
        if (!Import(target, picture, expanded)) {
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        }
    } catch (const std::bad_alloc&) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    FileSink sink(fd);
    target.writer = &WriteToSink;
    target.custom_ptr = &sink;
    const bool encoded = WebPEncode(&config, &target) != 0;
    // The sink is asked first, since a failed write also makes WebPEncode fail and libwebp's code
    // would hide the system's reason. After a successful encode the last bytes may still be in the
    // sink's buffer, so the result is not known until Flush has run.
    if (sink.ErrorNumber() != 0 || (encoded && !sink.Flush())) {
        return Failure(OutcomeKind::System, "cannot write: " + SystemReason(sink.ErrorNumber()));
    }
    if (!encoded) {
        return EncodingFailure(target.error_code);
    }
    return {};
}

}  // namespace bowmeter
