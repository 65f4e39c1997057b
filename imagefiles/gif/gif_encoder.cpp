/*
 * Turns a working image into a one-frame GIF, handing giflib one row of index bytes at a time. The
 * colour map comes first, then the screen and image descriptors, the rows, and the trailer on
 * closing. giflib's output collects in a FileSink, so the last bytes reach the file only with the
 * Flush after the close.
 */
#include "imagefiles/gif/gif_encoder.h"

#include <gif_lib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/pixel_formats.h"
#include "imagefiles/gif/gif_palette.h"
#include "plumbing/file_sink.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

constexpr int kMaxSide = 65535;

// Returning 0 instead of `length` tells giflib that the write failed, so its current call fails
// too; the sink keeps the system's reason.
int WriteToSink(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<FileSink*>(gif->UserData);
    return sink->Append(bytes, static_cast<std::size_t>(length)) ? length : 0;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The picture's row as one index byte per pixel.
void IndexRow(const WorkingImage& picture, int y, std::vector<GifPixelType>& line) {
    const std::uint8_t* row = picture.Row(y);
    const int width = picture.Width();
    VisitPixelFormat(picture.Depth(), [&](auto format) {
        using Format = decltype(format);
        if constexpr (Format::kDepth <= 8) {
            for (int x = 0; x < width; ++x) {
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(Format::IndexAt(row, x));
            }
        } else {
            // Neighbouring pixels often share a colour: the last one's index is kept.
            ColorRef last = kInvalidColor;
            GifPixelType index = 0;
            for (int x = 0; x < width; ++x) {
                const ColorRef color = Format::Read(row, x, picture.Colors());
                if (color != last) {
                    last = color;
                    index = FixedGifPaletteIndex(color);
                }
                line[static_cast<std::size_t>(x)] = index;
            }
        }
    });
}

}  // namespace

CodecOutcome EncodeGifFile(const WorkingImage& picture, int fd, const CodecSettings& /*settings*/) {
    if (picture.Width() > kMaxSide || picture.Height() > kMaxSide) {
        return Failure(OutcomeKind::TooLarge, "too large: a GIF file holds at most 65535 x 65535 pixels");
    }
    const bool indexed = picture.Depth() <= 8;
    const ColorTable& table = indexed ? picture.Colors() : FixedGifPalette();
    const int bits = indexed ? picture.Depth() : 8;
    // giflib's colour maps need a power of two entries: depth 4 gives 1 << 4 = 16, a 24-bit
    // picture the fixed palette's 256.
    std::vector<GifColorType> colors(static_cast<std::size_t>(1) << bits);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const RgbQuad& q = table.entries[i];
        colors[i] = GifColorType{q.red, q.green, q.blue};
    }
    const std::unique_ptr<ColorMapObject, MapDeleter> map(
        GifMakeMapObject(static_cast<int>(colors.size()), colors.data()));
    if (!map) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }

    FileSink sink(fd);
    int error = 0;
    // giflib keeps the sink's address as its user data, so the sink has to outlive the encoder.
    GifFileType* gif = EGifOpen(&sink, &WriteToSink, &error);
    if (gif == nullptr) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    // The colour map goes out with the screen as the global table; the null map makes the frame
    // use it.
    bool ok = EGifPutScreenDesc(gif, picture.Width(), picture.Height(), bits, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, picture.Width(), picture.Height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<std::size_t>(picture.Width()));
    // The first failure ends the loop but not the function: the encoder still has to be closed.
    for (int y = 0; ok && y < picture.Height(); ++y) {
        IndexRow(picture, y, line);
        ok = EGifPutLine(gif, line.data(), picture.Width()) == GIF_OK;
    }
    // Closing writes the trailer and frees the encoder, whatever happened before.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    // A failed write also surfaces as a giflib failure, so the sink is asked first, to report the
    // system's reason. Flush runs only if no earlier write failed.
    if (sink.ErrorNumber() != 0 || !sink.Flush()) {
        return Failure(OutcomeKind::System, "cannot write: " + SystemReason(sink.ErrorNumber()));
    }
    if (!ok || !closed) {
        const char* text = GifErrorString(error);
        return Failure(OutcomeKind::CannotEncode,
                       std::string("cannot encode: ") + (text != nullptr ? text : "giflib failed"));
    }
    return {};
}

}  // namespace bowmeter
