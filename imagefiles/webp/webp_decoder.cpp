#include "imagefiles/webp/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/pixels/frame_coverage.h"
#include "imagefiles/pixels/picture_size_limit.h"
#include "imagefiles/webp/webp_format_table.h"
#include "plumbing/piece_reader.h"

namespace bowmeter {

namespace {

CodecOutcome StatusFailure(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return Failure(OutcomeKind::Damaged, "damaged: the file ends too early");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return Failure(OutcomeKind::NotSupported,
                           "unsupported: the file uses a WebP feature that libwebp does not read");
        case VP8_STATUS_INVALID_PARAM:
        case VP8_STATUS_BITSTREAM_ERROR:
        default:
            return Failure(OutcomeKind::Damaged, "damaged: the WebP data is not valid");
    }
}

// The canvas size of an extended file (a VP8X chunk first), read before libwebp sees the file: libwebp
// rejects canvases of 2^32 pixels and more as damaged, while they are a picture too large to hold.
struct Canvas {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
// The RIFF header takes 12 bytes, the chunk header 8 and the VP8X payload 10, which makes 30.
constexpr std::size_t kVp8xEnd = 30;

// False means only that no complete VP8X chunk comes first; the file may still be a valid simple
// WebP, so the caller goes on to libwebp.
bool ReadExtendedCanvas(std::span<const std::uint8_t> bytes, Canvas& canvas) {
    if (bytes.size() < kVp8xEnd || std::memcmp(bytes.data() + 12, "VP8X", 4) != 0) {
        return false;
    }
    const auto load24 = [&](std::size_t at) {
        return std::uint64_t{bytes[at]} | (std::uint64_t{bytes[at + 1]} << 8) |
               (std::uint64_t{bytes[at + 2]} << 16);
    };
    // The file stores each side less one in three little-endian bytes: 0x7F 0x02 0x00 is 639, so
    // the width is 640. A side is therefore at least 1.
    canvas.width = load24(24) + 1;
    canvas.height = load24(27) + 1;
    return true;
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IteratorReleaser {
    void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

// The first frame of an animation, decoded by itself straight into its rectangle of the picture: on the
// animation's fresh canvas (transparent black) the first frame is not blended with anything, so its
// pixels are the picture's, and the rest stays transparent black, as libwebp's animation decoder composes
// it. That decoder would hold two canvases of its own beside the picture; this holds none.
CodecOutcome DecodeFirstFrame(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                              const WebPConversion& conversion, int width, int height) {
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) {
        return Failure(OutcomeKind::Damaged, "damaged: the WebP animation cannot be read");
    }
    if (static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)) != width ||
        static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)) != height) {
        return Failure(OutcomeKind::Damaged,
                       "damaged: the WebP animation's canvas does not match its header");
    }
    WebPIterator frame{};
    if (WebPDemuxGetFrame(demux.get(), 1, &frame) == 0) {
        return Failure(OutcomeKind::Damaged,
                       "damaged: the first frame of the WebP animation cannot be decoded");
    }
    const std::unique_ptr<WebPIterator, IteratorReleaser> release(&frame);
    // The demuxer has checked that the frame lies inside the canvas.
    if (auto uncovered = UncoveredCanvasReason(
            static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
            static_cast<std::uint64_t>(frame.width), static_cast<std::uint64_t>(frame.height), "canvas")) {
        return Failure(OutcomeKind::Damaged, std::move(*uncovered));
    }
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        return Failure(OutcomeKind::NotSupported, "unsupported: the WebP decoder does not match its headers");
    }
    if (const VP8StatusCode status =
            WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input);
        status != VP8_STATUS_OK) {
        return StatusFailure(status);
    }
    if (config.input.width != frame.width || config.input.height != frame.height) {
        return Failure(OutcomeKind::Damaged,
                       "damaged: the first frame of the WebP animation does not match its header");
    }
    if (!picture.Create(width, height, conversion.depth, conversion.hasAlpha)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    // Rows bottom-up from the lowest address of the frame's rectangle, as DecodeStill does for a picture.
    const auto rowBytes = static_cast<std::size_t>(picture.RowBytes());
    const auto pixelBytes = static_cast<std::size_t>(conversion.depth / 8);
    const auto frameRows = static_cast<std::size_t>(frame.height);
    config.output.colorspace = conversion.hasAlpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.Row(frame.y_offset + frame.height - 1) +
                                static_cast<std::size_t>(frame.x_offset) * pixelBytes;
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size =
        rowBytes * (frameRows - 1) + static_cast<std::size_t>(frame.width) * pixelBytes;
    config.options.flip = 1;
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return StatusFailure(status);
    }
    return {};
}

// The picture for a still file, created, with libwebp's output pointed at its rows: libwebp writes the
// rows bottom-up when asked to flip, from the start of the picture's memory, which is the bottom row, so
// the top row lands where the picture keeps it.
bool PrepareStillOutput(WorkingImage& picture, WebPDecoderConfig& config, const WebPConversion& conversion) {
    const int height = config.input.height;
    if (!picture.CreateForDecoding(config.input.width, height, conversion.depth, conversion.hasAlpha)) {
        return false;
    }
    const auto rowBytes = static_cast<std::size_t>(picture.RowBytes());
    config.output.colorspace = conversion.hasAlpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.Row(height - 1);
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = rowBytes * static_cast<std::size_t>(height);
    config.options.flip = 1;
    return true;
}

// The bytes past the pixels at each row's end, which libwebp leaves as they were, cleared.
void ClearRowEnds(WorkingImage& picture, const WebPConversion& conversion) {
    const auto rowBytes = static_cast<std::size_t>(picture.RowBytes());
    const std::size_t used =
        static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(conversion.depth / 8);
    if (used != rowBytes) {
        for (int y = 0; y < picture.Height(); ++y) {
            std::memset(picture.Row(y) + used, 0, rowBytes - used);
        }
    }
}

CodecOutcome DecodeStill(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                         WebPDecoderConfig& config, const WebPConversion& conversion) {
    if (!PrepareStillOutput(picture, config, conversion)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return StatusFailure(status);
    }
    ClearRowEnds(picture, conversion);
    return {};
}

struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

}  // namespace

namespace {

// The headers checked as far as `bytes` holds them: the canvas and the first chunk's picture within the
// limit. Fills `config.input`.
CodecOutcome CheckHeaders(std::span<const std::uint8_t> bytes, const CodecSettings& options,
                          WebPDecoderConfig& config) {
    if (Canvas canvas; ReadExtendedCanvas(bytes, canvas)) {
        // The alpha flag is bit 4 of the VP8X flags; animations are composed on a 4-byte canvas.
        const bool alphaOrAnimated = (bytes[20] & 0x12) != 0;
        if (auto tooLarge = TooLargeReason(canvas.width, canvas.height, alphaOrAnimated ? 32 : 24,
                                           options.maxPixelBytes)) {
            return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
        }
    }
    if (WebPInitDecoderConfig(&config) == 0) {
        return Failure(OutcomeKind::NotSupported, "unsupported: the WebP decoder does not match its headers");
    }
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
        status != VP8_STATUS_OK) {
        return StatusFailure(status);
    }
    const bool animated = config.input.has_animation != 0;
    const WebPConversion& conversion = FindWebPConversion(animated, config.input.has_alpha != 0);
    const int checkedDepth = animated ? 32 : conversion.depth;
    if (auto tooLarge = TooLargeReason(static_cast<std::uint64_t>(config.input.width),
                                       static_cast<std::uint64_t>(config.input.height), checkedDepth,
                                       options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    return {};
}

// Bytes a file may hold past the RIFF container, which libwebp ignores.
constexpr std::uint64_t kTrailingBytes = std::uint64_t{16} << 20;

}  // namespace

HeadVerdict JudgeWebPHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t /*fileBytes*/,
                          const CodecSettings& options) {
    WebPDecoderConfig config;
    CodecOutcome checked = CheckHeaders(head, options, config);
    if (!checked.Ok() && !whole && checked.reason == StatusFailure(VP8_STATUS_NOT_ENOUGH_DATA).reason) {
        return {};  // the headers go on past the head: the decoder judges them
    }
    if (!checked.Ok()) {
        return HeadVerdict{std::move(checked)};
    }
    // The container's size after its first 8 bytes: the whole file, but for what follows it.
    constexpr std::size_t kRiffSizeAt = 4;
    const std::uint64_t riffBytes =
        std::uint64_t{head[kRiffSizeAt]} | (std::uint64_t{head[kRiffSizeAt + 1]} << 8) |
        (std::uint64_t{head[kRiffSizeAt + 2]} << 16) | (std::uint64_t{head[kRiffSizeAt + 3]} << 24);
    return HeadVerdict{{}, riffBytes + 8 + kTrailingBytes};
}

std::optional<CodecOutcome> DecodeWebPFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                               const CodecSettings& options) {
    PieceReader file(fd, fileBytes);
    const std::span<const std::uint8_t> start = file.Read(0, kHeaderPeekBytes);
    const std::vector<std::uint8_t> head(start.begin(), start.end());
    WebPDecoderConfig config;
    if (!CheckHeaders(head, options, config).Ok()) {
        return std::nullopt;  // read as a whole, which gives the reason
    }
    // Lossless data is held whole by libwebp however it comes, so it is given whole, as it is read.
    constexpr int kLossy = 1;
    const WebPConversion& conversion = FindWebPConversion(false, config.input.has_alpha != 0);
    if (config.input.format != kLossy || config.input.has_animation != 0 ||
        conversion.route != WebPRoute::kDecodeInto) {
        return std::nullopt;
    }
    if (!PrepareStillOutput(picture, config, conversion)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    const std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) {
        return std::nullopt;
    }
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::uint64_t offset = 0; status == VP8_STATUS_SUSPENDED;) {
        const std::span<const std::uint8_t> piece = file.Read(offset, PieceReader::kPieceBytes);
        if (piece.empty()) {
            break;
        }
        status = WebPIAppend(decoder.get(), piece.data(), piece.size());
        offset += piece.size();
    }
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK || file.ErrorNumber() != 0) {
        return std::nullopt;  // read as a whole, which gives the reason
    }
    ClearRowEnds(picture, conversion);
    return CodecOutcome{};
}

CodecOutcome DecodeWebP(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const CodecSettings& options) {
    WebPDecoderConfig config;
    if (CodecOutcome checked = CheckHeaders(bytes, options, config); !checked.Ok()) {
        return checked;
    }
    const WebPConversion& conversion =
        FindWebPConversion(config.input.has_animation != 0, config.input.has_alpha != 0);
    if (conversion.route == WebPRoute::kFirstFrame) {
        return DecodeFirstFrame(bytes, picture, conversion, config.input.width, config.input.height);
    }
    return DecodeStill(bytes, picture, config, conversion);
}

}  // namespace bowmeter
