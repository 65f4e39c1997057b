#include "imagefiles/tiff/tiff_encoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "imagefiles/pixels/pixel_layout.h"
#include "imagefiles/tiff/tiff_io.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

constexpr std::uint64_t kStripBytes = std::uint64_t{1} << 20;
// Files past this size need BigTIFF's 64-bit offsets; compressed pictures rarely come near it.
constexpr std::uint64_t kBigTiffFromPixelBytes = std::uint64_t{3} << 30;

// A write that failed in the system (a full disk) gives the system's reason, as the other formats do;
// libtiff's own message names only the row it was at. errno is cleared before each write, so what the
// error handler found in it was set by the write.
CodecOutcome WriteFailure(const TiffMessages& messages, const char* fallback) {
    if (messages.systemError != 0) {
        return Failure(OutcomeKind::System, "cannot write: " + SystemReason(messages.systemError));
    }
    return Failure(
        OutcomeKind::CannotEncode,
        "cannot encode: " + (messages.firstError.empty() ? std::string(fallback) : messages.firstError));
}

CodecOutcome EncodeFailure(const TiffMessages& messages, const char* fallback) {
    return Failure(
        OutcomeKind::CannotEncode,
        "cannot encode: " + (messages.firstError.empty() ? std::string(fallback) : messages.firstError));
}

// How the picture's pixels are stored.
struct StoredLayout {
    FileLayout pixels;
    std::uint16_t photometric;
    std::uint16_t bitsPerSample;
    std::uint16_t samplesPerPixel;
    std::uint16_t extraSample;  // EXTRASAMPLE_*, meaningful with 4 samples
    std::uint64_t rowBytes;
};

// Every depth keeps its top byte: a 32-bit picture without alpha stores it as an unspecified extra sample.
StoredLayout LayoutFor(const WorkingImage& picture) {
    const auto width = static_cast<std::uint64_t>(picture.Width());
    const FileLayout pixels = LosslessLayoutOf(picture, true);
    switch (pixels) {
        case FileLayout::kRgba8:
            return {pixels,
                    PHOTOMETRIC_RGB,
                    8,
                    4,
                    static_cast<std::uint16_t>(picture.HasAlpha() ? EXTRASAMPLE_UNASSALPHA
                                                                  : EXTRASAMPLE_UNSPECIFIED),
                    width * 4};
        case FileLayout::kRgb8:
            return {pixels, PHOTOMETRIC_RGB, 8, 3, 0, width * 3};
        default: {
            const auto bits = static_cast<std::uint16_t>(FileBitsPerPixel(pixels));
            return {pixels, PHOTOMETRIC_PALETTE, bits, 1, 0, (width * bits + 7) / 8};
        }
    }
}

// Row y in the stored layout: indices as they are, BGR(A) turned into RGB(A).
void StoredRow(const WorkingImage& picture, const StoredLayout& layout, int y, std::uint8_t* out) {
    PictureToFile(picture, y, 0, picture.Width(), layout.pixels, out);
}

// Stops at the first tag libtiff refuses. The sample counts and the compression go first because
// the tags further down depend on them.
bool WriteTags(TIFF* tiff, const WorkingImage& picture, const StoredLayout& layout,
               std::uint32_t rowsPerStrip) {
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.Width())) != 0 &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height())) != 0 &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) != 0 &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel) != 0 &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric) != 0 &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 0 &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 0 &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 0 &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) != 0;
    if (ok && layout.photometric == PHOTOMETRIC_RGB) {
        // The predictor tag belongs to the Deflate codec, so libtiff accepts it only once the
        // compression is set. Palette pages go without it, as differences between indices say
        // little about colour.
        ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) != 0;
    }
    if (ok && layout.samplesPerPixel == 4) {
        std::uint16_t extra = layout.extraSample;
        // libtiff checks this count against the samples per pixel, which must therefore be set
        // already.
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) != 0;
    }
    if (ok && layout.photometric == PHOTOMETRIC_PALETTE) {
        // TIFF's ColorMap holds 16-bit levels: v * 257 keeps v as the high byte and maps 255 to 65535.
        const int entries = 1 << layout.bitsPerSample;
        std::array<std::vector<std::uint16_t>, 3> map;
        for (auto& channel : map) {
            channel.resize(static_cast<std::size_t>(entries));
        }
        for (int i = 0; i < entries; ++i) {
            const RgbQuad& q = picture.Colors().entries[static_cast<std::size_t>(i)];
            const auto at = static_cast<std::size_t>(i);
            map[0][at] = static_cast<std::uint16_t>(q.red * 257);
            map[1][at] = static_cast<std::uint16_t>(q.green * 257);
            map[2][at] = static_cast<std::uint16_t>(q.blue * 257);
        }
        // libtiff takes the length of the three arrays from the bits per sample (8 bits: 256
        // entries each) and copies them, so they may be local.
        ok = TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data()) != 0;
    }
    return ok;
}

}  // namespace

CodecOutcome EncodeTiffFile(const WorkingImage& picture, int fd, const CodecSettings& /*settings*/) {
    const StoredLayout layout = LayoutFor(picture);
    const auto height = static_cast<std::uint32_t>(picture.Height());
    const auto rowsPerStrip =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kStripBytes / layout.rowBytes, 1, height));
    std::vector<std::uint8_t> strip;
    try {
        // A 16-bit row is expanded to 3 bytes a pixel in place, so the strip's rows have room for that.
        strip.resize(static_cast<std::size_t>(rowsPerStrip * layout.rowBytes));
    } catch (const std::bad_alloc&) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }

    TiffMessages messages;
    int dupError = 0;
    const bool big = static_cast<std::uint64_t>(picture.RowBytes()) * height > kBigTiffFromPixelBytes;
    errno = 0;
    TiffHandle tiff = OpenTiffForWriting(fd, big, messages, dupError);
    if (!tiff) {
        return dupError != 0 ? Failure(OutcomeKind::System, "cannot write: " + SystemReason(dupError))
                             : WriteFailure(messages, "the file cannot be opened");
    }
    if (!WriteTags(tiff.get(), picture, layout, rowsPerStrip)) {
        return EncodeFailure(messages, "the tags cannot be set");
    }
    for (std::uint32_t y = 0, index = 0; y < height; y += rowsPerStrip, ++index) {
        const std::uint32_t rows = std::min(rowsPerStrip, height - y);
        for (std::uint32_t r = 0; r < rows; ++r) {
            StoredRow(picture, layout, static_cast<int>(y + r), strip.data() + r * layout.rowBytes);
        }
        errno = 0;
        if (TIFFWriteEncodedStrip(tiff.get(), index, strip.data(),
                                  static_cast<tmsize_t>(rows * layout.rowBytes)) < 0) {
            return WriteFailure(messages, "a strip cannot be written");
        }
    }
    errno = 0;
    if (TIFFWriteDirectory(tiff.get()) == 0) {
        return WriteFailure(messages, "the directory cannot be written");
    }
    // Closing flushes what libtiff still holds; a failed flush shows as a reported error.
    errno = 0;
    tiff.reset();
    if (!messages.firstError.empty()) {
        return WriteFailure(messages, "");
    }
    return {};
}

std::uint64_t PlanTiffSave(const DeclaredPicture& picture, int /*threads*/) {
    const std::uint64_t strip = std::max<std::uint64_t>(kStripBytes, std::uint64_t{4} * picture.width);
    return 2 * strip + (std::uint64_t{1} << 20);
}

}  // namespace bowmeter
