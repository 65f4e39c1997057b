#include "imagefiles/gif/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "imagefiles/gif/gif_format_table.h"
#include "imagefiles/pixels/frame_coverage.h"
#include "imagefiles/pixels/picture_size_limit.h"

namespace bowmeter {

namespace {

// giflib's error as the reason a person reads.
CodecOutcome GifFailure(int error) {
    switch (error) {
        case D_GIF_ERR_NOT_GIF_FILE:
            return Failure(OutcomeKind::NotAPicture, "not a GIF file");
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return Failure(OutcomeKind::OutOfMemory, "out of memory");
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON:
            return Failure(OutcomeKind::Damaged, "damaged: the file ends too early");
        default: {
            const char* text = GifErrorString(error);
            std::string reason = text != nullptr ? text : "error " + std::to_string(error);
            std::transform(reason.begin(), reason.end(), reason.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return Failure(OutcomeKind::Damaged, "damaged: " + reason);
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

// A frame's pixels are indices of at most 8 bits, so its LZW code starts at 9 bits at most: a larger
// minimum code size (up to 11 fits the 12-bit codes) has no colour table to index. giflib refuses it as
// a failed read, which would read as a file that ends too early; this says what it is. `descriptor` is
// where the image descriptor's fields start, after its separator.
std::optional<CodecOutcome> CheckCodeSize(std::span<const std::uint8_t> file, std::size_t descriptor) {
    constexpr std::size_t kFieldBytes = 9;  // left, top, width, height, flags
    if (file.size() - descriptor < kFieldBytes) {
        return std::nullopt;
    }
    const std::uint8_t flags = file[descriptor + kFieldBytes - 1];
    const std::size_t localTable = (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
    const std::size_t at = descriptor + kFieldBytes + localTable;
    if (at >= file.size() || file[at] <= 8) {
        return std::nullopt;
    }
    return Failure(OutcomeKind::Damaged, "damaged: an LZW minimum code size of " + std::to_string(file[at]) +
                                             " bits, more than the 8 bits of a GIF pixel");
}

// Skips extension blocks and stops at the first image's descriptor; false when the file has none.
CodecOutcome FindFirstImage(GifFileType* gif, const MemoryReader& reader) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return GifFailure(gif->Error);
        }
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE:
                if (std::optional<CodecOutcome> codeSize = CheckCodeSize(reader.bytes, reader.at)) {
                    return std::move(*codeSize);
                }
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
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                        return GifFailure(gif->Error);
                    }
                }
                break;
            }
            case TERMINATE_RECORD_TYPE:
                return Failure(OutcomeKind::Damaged, "damaged: the file holds no picture");
            default:
                return Failure(OutcomeKind::Damaged, "damaged: an unknown block");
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

// What the screen and the first frame's descriptor make of the picture.
struct GifPlan {
    const GifConversion* conversion = nullptr;
    int width = 0;
    int height = 0;
};

// The picture's size: the screen, grown where the first frame reaches past it, as browsers show such a
// file. Only the frame's rectangle comes from the file's data: the rest takes the background, so a
// picture that the frame covers too little of is refused (frame_coverage.h).
CodecOutcome PlanGif(const GifFileType* gif, const CodecSettings& options, GifPlan& plan) {
    const GifImageDesc& frame = gif->Image;
    plan.conversion = &FindGifConversion(frame.ColorMap != nullptr, gif->SColorMap != nullptr);
    if (plan.conversion->colors == GifColorTableSource::kNone) {
        return Failure(OutcomeKind::Damaged, "damaged: no colour table for the picture");
    }
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
        return Failure(OutcomeKind::Damaged, "damaged: a frame of " + std::to_string(frame.Width) + " x " +
                                                 std::to_string(frame.Height) + " pixels");
    }
    // GIF sides are 16-bit: the sums fit easily.
    plan.width = std::max(gif->SWidth, frame.Left + frame.Width);
    plan.height = std::max(gif->SHeight, frame.Top + frame.Height);
    const auto width = static_cast<std::uint64_t>(plan.width);
    const auto height = static_cast<std::uint64_t>(plan.height);
    const auto frameWidth = static_cast<std::uint64_t>(frame.Width);
    const auto frameHeight = static_cast<std::uint64_t>(frame.Height);
    std::optional<std::string> uncovered =
        UncoveredCanvasReason(width, height, frameWidth, frameHeight, "screen");
    const bool grown = plan.width != gif->SWidth || plan.height != gif->SHeight;
    if (uncovered && grown) {
        return Failure(OutcomeKind::Damaged,
                       "damaged: the first frame of " + std::to_string(frame.Width) + " x " +
                           std::to_string(frame.Height) + " pixels at (" + std::to_string(frame.Left) + ", " +
                           std::to_string(frame.Top) + ") lies far outside its screen of " +
                           std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight));
    }
    if (auto tooLarge = TooLargeReason(width, height, plan.conversion->depth, options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    if (uncovered) {
        return Failure(OutcomeKind::Damaged, std::move(*uncovered));
    }
    return {};
}

// Opens `file` with giflib and reads it up to the first frame's pixels.
CodecOutcome OpenFirstFrame(MemoryReader& reader, GifFile& gif) {
    int error = 0;
    gif.reset(DGifOpen(&reader, &ReadFromMemory, &error));
    if (!gif) {
        return GifFailure(error);
    }
    return FindFirstImage(gif.get(), reader);
}

}  // namespace

bool HasGifSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 6 &&
           (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

std::optional<DeclaredPicture> DeclareGifPicture(std::span<const std::uint8_t> head) {
    MemoryReader reader{head};
    GifFile gif;
    GifPlan plan;
    if (OpenFirstFrame(reader, gif).Ok() && PlanGif(gif.get(), CodecSettings{}, plan).Ok()) {
        return DeclaredAtDepth(static_cast<std::uint64_t>(plan.width),
                               static_cast<std::uint64_t>(plan.height), plan.conversion->depth);
    }
    if (head.size() < 10) {
        return std::nullopt;
    }
    return DeclaredAtDepth(head[6] | (std::uint64_t{head[7]} << 8), head[8] | (std::uint64_t{head[9]} << 8),
                           8);
}

HeadVerdict JudgeGifHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t /*fileBytes*/,
                         const CodecSettings& options) {
    MemoryReader reader{head};
    GifFile gif;
    CodecOutcome outcome = OpenFirstFrame(reader, gif);
    if (outcome.Ok()) {
        GifPlan plan;
        outcome = PlanGif(gif.get(), options, plan);
    } else if (!whole && reader.at == head.size()) {
        return {};  // the blocks before the first frame go on past the head: the decoder judges them
    }
    // Later frames of an animation may follow, each as large as the first: the file size gives no bound.
    return HeadVerdict{std::move(outcome)};
}

CodecOutcome DecodeGif(std::span<const std::uint8_t> file, WorkingImage& picture,
                       const CodecSettings& options) {
    MemoryReader reader{file};
    GifFile gif;
    if (CodecOutcome found = OpenFirstFrame(reader, gif); !found.Ok()) {
        return found;
    }
    GifPlan plan;
    if (CodecOutcome planned = PlanGif(gif.get(), options, plan); !planned.Ok()) {
        return planned;
    }
    const GifImageDesc& frame = gif->Image;
    const GifConversion& conversion = *plan.conversion;
    const int width = plan.width;
    const int height = plan.height;
    const ColorMapObject* map =
        conversion.colors == GifColorTableSource::kLocal ? frame.ColorMap : gif->SColorMap;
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
    if (framePixels > kMaxPixelsPerByte * (file.size() - reader.at)) {
        return Failure(OutcomeKind::Damaged, "damaged: the file ends too early for a frame of " +
                                                 std::to_string(frame.Width) + " x " +
                                                 std::to_string(frame.Height) + " pixels");
    }
    if (!picture.Create(width, height, conversion.depth)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    picture.SetColorTable(0, colorCount, entries.data());
    const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width == width && frame.Height == height;
    if (!covers && gif->SBackGroundColor != 0) {  // the picture starts with index 0 everywhere
        const auto background = static_cast<std::uint8_t>(gif->SBackGroundColor);
        for (int y = 0; y < height; ++y) {
            std::memset(picture.Row(y), background, static_cast<std::size_t>(width));
        }
    }
    const bool decoded = ForEachStoredRow(frame.Height, frame.Interlace, [&](int row) {
        return DGifGetLine(gif.get(), picture.Row(frame.Top + row) + frame.Left, frame.Width) == GIF_OK;
    });
    if (!decoded) {
        return GifFailure(gif->Error);
    }
    return {};
}

}  // namespace bowmeter
