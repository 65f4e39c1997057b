/*
 * Turns the first image of a GIF into an indexed picture as large as the logical screen and the
 * frame together. giflib pulls its bytes through a callback from a cursor over the memory, and the
 * same cursor later tells how much of the file is left. The steps must keep their order: skip to
 * the first image descriptor, pick the colour table, check the size against the limit and the
 * remaining bytes, and only then take memory and decode rows straight into the picture.
 */
#include "imagefiles/gif/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "imagefiles/gif/gif_format_table.h"
#include "imagefiles/picture_size_limit.h"

namespace bowmeter {

namespace {

DecodeOutcome Failure(HResult code, std::string reason) { return DecodeOutcome{code, std::move(reason)}; }

// giflib's error as the reason a person reads.
DecodeOutcome GifFailure(int error) {
    switch (error) {
        case D_GIF_ERR_NOT_GIF_FILE:
            return Failure(kEFail, "not a GIF file");
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return Failure(kEOutOfMemory, "out of memory");
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON:
            return Failure(kEFail, "damaged: the file ends too early");
        default: {
            const char* text = GifErrorString(error);
            std::string reason = text != nullptr ? text : "error " + std::to_string(error);
            // tolower is undefined for negative values other than EOF, so each character goes in
            // as an unsigned char.
            std::transform(reason.begin(), reason.end(), reason.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return Failure(kEFail, "damaged: " + reason);
        }
    }
}

// The file's bytes as giflib reads them.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // The count is cut to what is left, so the position never passes the end and the subtraction
    // cannot wrap. At the end of the bytes it comes out as 0, which giflib takes for a failed
    // read.
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(length, 0)), reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.data() + reader->at, count);
    reader->at += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Skips extension blocks and stops at the first image's descriptor; false when the file has none.
DecodeOutcome FindFirstImage(GifFileType* gif) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return GifFailure(gif->Error);
        }
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE:
                if (DGifGetImageDesc(gif) == GIF_ERROR) {
                    return GifFailure(gif->Error);
                }
                return {};
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                    return GifFailure(gif->Error);
                }
                // An extension comes in sub-blocks, and giflib sets block to null after the last
                // one. All of them must be read, or the next record type would be taken from
                // inside the extension.
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                        return GifFailure(gif->Error);
                    }
                }
                break;
            }
            case TERMINATE_RECORD_TYPE:
                return Failure(kEFail, "damaged: the file holds no picture");
            default:
                return Failure(kEFail, "damaged: an unknown block");
        }
    }
}

// The rows of a frame in the order the file stores them: all of them, or the four interlaced passes.
template <class Visit>
bool ForEachStoredRow(int rows, bool interlaced, Visit&& visit) {
    if (!interlaced) {
        for (int row = 0; row < rows; ++row) {
            if (!visit(row)) {
                return false;
            }
        }
        return true;
    }
    // For 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9, so each row is visited
    // once.
    constexpr std::array<int, 4> kFirst = {0, 4, 2, 1};
    constexpr std::array<int, 4> kStep = {8, 8, 4, 2};
    for (std::size_t pass = 0; pass < 4; ++pass) {
        for (int row = kFirst[pass]; row < rows; row += kStep[pass]) {
            if (!visit(row)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool HasGifSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 6 &&
           (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

DecodeOutcome DecodeGif(std::span<const std::uint8_t> file, WorkingImage& picture,
                        const LoadOptions& options) {
    MemoryReader reader{file};
    int error = 0;
    // giflib keeps the reader's address for its later reads, so reader is declared before gif and
    // outlives it.
    const GifFile gif(DGifOpen(&reader, &ReadFromMemory, &error));
    if (!gif) {
        return GifFailure(error);
    }
    if (DecodeOutcome found = FindFirstImage(gif.get()); !found.Ok()) {
        return found;
    }
    const GifImageDesc& frame = gif->Image;
    const GifConversion& conversion = FindGifConversion(frame.ColorMap != nullptr, gif->SColorMap != nullptr);
    if (conversion.colors == GifColorTableSource::kNone) {
        return Failure(kEFail, "damaged: no colour table for the picture");
    }
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
        return Failure(kEFail, "damaged: a frame of " + std::to_string(frame.Width) + " x " +
                                   std::to_string(frame.Height) + " pixels");
    }
    // GIF sides are 16-bit: the sums fit easily.
    const int width = std::max(gif->SWidth, frame.Left + frame.Width);
    // The picture holds both the logical screen and the frame: a frame 20 high at top 90 on a
    // screen 100 high makes it 110 high, so no frame row falls outside.
    const int height = std::max(gif->SHeight, frame.Top + frame.Height);
    if (auto tooLarge = TooLargeReason(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                       conversion.depth, options.maxPixelBytes)) {
        return Failure(kEFail, std::move(*tooLarge));
    }
    const ColorMapObject* map =
        conversion.colors == GifColorTableSource::kLocal ? frame.ColorMap : gif->SColorMap;
    // The clamp keeps the copy inside the 256 entries; those beyond the file's own colours stay
    // zero.
    const int colorCount = std::clamp(map->ColorCount, 0, 256);
    std::array<RgbQuad, 256> entries{};
    for (int i = 0; i < colorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        entries[static_cast<std::size_t>(i)] = RgbQuad{c.Blue, c.Green, c.Red, 0};
    }

    // An LZW code of 12 bits or fewer stands for at most 4096 pixels, so a frame needs at least one byte of
    // the file for every 4096 of its pixels: a shorter file cannot hold it, whatever its header claims.
    constexpr std::uint64_t kMaxPixelsPerByte = 4096;
    const std::uint64_t framePixels =
        static_cast<std::uint64_t>(frame.Width) * static_cast<std::uint64_t>(frame.Height);
    // The reader already stands past the image descriptor, so only the bytes left count. A frame
    // of 1000 x 1000 pixels needs 245 of them, since 244 * 4096 is only 999424.
    if (framePixels > kMaxPixelsPerByte * (file.size() - reader.at)) {
        return Failure(kEFail, "damaged: the file ends too early for a frame of " +
                                   std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                                   " pixels");
    }
    if (!picture.Create(width, height, conversion.depth)) {
        return Failure(kEOutOfMemory, "out of memory");
    }
    picture.SetColorTable(0, colorCount, entries.data());
    const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width == width && frame.Height == height;
    // A frame that covers the picture overwrites each pixel, so the background is filled in only
    // where some would stay untouched.
    if (!covers && gif->SBackGroundColor != 0) {  // the picture starts with index 0 everywhere
        const auto background = static_cast<std::uint8_t>(gif->SBackGroundColor);
        for (int y = 0; y < height; ++y) {
            std::memset(picture.Row(y), background, static_cast<std::size_t>(width));
        }
    }
    // LZW codes run on from row to row, so rows are decoded in stored order and only their place
    // in the picture changes. The first bad row ends the walk.
    const bool decoded = ForEachStoredRow(frame.Height, frame.Interlace, [&](int row) {
        return DGifGetLine(gif.get(), picture.Row(frame.Top + row) + frame.Left, frame.Width) == GIF_OK;
    });
    if (!decoded) {
        return GifFailure(gif->Error);
    }
    return {};
}

}  // namespace bowmeter
