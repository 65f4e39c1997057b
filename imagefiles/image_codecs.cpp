/*
 * Keeps the one constant table of codecs and answers the questions asked of it. A load goes by
 * content: the signature tests run over the file's first bytes, and the codec found then gives the
 * size bound for its files. A save goes by name: the path's extension is compared with the
 * patterns of each codec. Both searches stop at the first match and return a pointer into the
 * table, which callers must not free.
 */
#include "imagefiles/image_codecs.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "imagefiles/bmp/bmp_codec.h"
#include "imagefiles/gif/gif_codec.h"
#include "imagefiles/jpeg/jpeg_codec.h"
#include "imagefiles/png/png_codec.h"
#include "imagefiles/tiff/tiff_codec.h"
#include "imagefiles/webp/webp_codec.h"

namespace bowmeter {

namespace {

// The order of the extension match.
const std::array kCodecs = {
    BmpCodec(), JpegCodec(), GifCodec(), TiffCodec(), PngCodec(), WebPCodec(),
};

// Takes no account of the locale, so bytes outside A to Z, those of UTF-8 letters included, must
// match exactly.
char FoldAsciiCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const ImageCodec> ImageCodecList() { return kCodecs; }

// `head` may be shorter than kSignatureBytes, or empty for an empty file, so each signature test
// has to check the length itself.
const ImageCodec* FindCodecForContent(std::span<const std::uint8_t> head) {
    for (const ImageCodec& codec : kCodecs) {
        if (codec.hasSignature(head)) {
            return &codec;
        }
    }
    return nullptr;
}

std::uint64_t DefaultMaxFileBytes(const CodecSettings& options) {
    // An eighth on top plus 16 MiB: a limit of 1024 MiB gives 1024 + 128 + 16 = 1168 MiB.
    const std::uint64_t margin = options.maxPixelBytes / 8 + (std::uint64_t{16} << 20);
    // Compared by subtraction because the sum itself could wrap round to a tiny bound; a limit
    // that near the top gives UINT64_MAX instead.
    return options.maxPixelBytes > UINT64_MAX - margin ? UINT64_MAX : options.maxPixelBytes + margin;
}

std::uint64_t MaxFileBytesOf(const ImageCodec& codec, const CodecSettings& options) {
    return codec.maxFileBytes != nullptr ? codec.maxFileBytes(options) : DefaultMaxFileBytes(options);
}

std::uint64_t LargestMaxFileBytes(const CodecSettings& options) {
    std::uint64_t largest = 0;
    for (const ImageCodec& codec : kCodecs) {
        largest = std::max(largest, MaxFileBytesOf(codec, options));
    }
    return largest;
}

std::string_view UnknownFormatReason() {
    return "not a picture file this program reads (PNG, JPEG, TIFF, BMP, GIF or WebP)";
}

std::string_view FileNameExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
}

bool SameExtension(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) {
            return false;
        }
    }
    return true;
}

const ImageCodec* FindEncoderForPath(const std::filesystem::path& path) {
    // Held in a named string because `extension` is a view into it.
    const std::string fileName = path.filename().string();
    const std::string_view extension = FileNameExtension(fileName);
    for (const ImageCodec& codec : kCodecs) {
        std::string_view patterns = codec.filenameExtension;
        while (!patterns.empty()) {
            const std::size_t end = patterns.find(';');
            // After the last ";" `end` is npos, and substr then takes all that remains. "*.A;*.B"
            // gives "*.A", then "*.B", then an empty rest that ends the loop.
            const std::string_view pattern = patterns.substr(0, end);
            patterns = end == std::string_view::npos ? std::string_view() : patterns.substr(end + 1);
            if (!pattern.empty() && SameExtension(FileNameExtension(pattern), extension)) {
                return &codec;
            }
        }
    }
    return nullptr;
}

}  // namespace bowmeter
