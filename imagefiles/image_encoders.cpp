/*
 * Picks the encoder for an output file by comparing the name's extension with the patterns in a
 * constant table. The entry found carries the function that does the writing, so the caller needs
 * no knowledge of the format. PNG is the only entry, so other extensions give nullptr.
 */
#include "imagefiles/image_encoders.h"

#include <array>

#include "imagefiles/png/png_encoder.h"

namespace bowmeter {

namespace {

const std::array kEncoders = {
    ImageEncoder{"PNG", "*.PNG", &EncodePngFile},
};

char FoldAsciiCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The span refers to the constant table itself and stays valid after the call.
std::span<const ImageEncoder> ImageEncoders() { return kEncoders; }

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

const ImageEncoder* FindEncoderForPath(const std::filesystem::path& path) {
    const std::string fileName = path.filename().string();
    const std::string_view extension = FileNameExtension(fileName);
    // For "out.Png", ".Png" and the ".PNG" of "*.PNG" both fold to ".png" and match; "out" has an
    // empty extension and matches nothing.
    for (const ImageEncoder& encoder : kEncoders) {
        std::string_view patterns = encoder.filenameExtension;
        while (!patterns.empty()) {
            const std::size_t end = patterns.find(';');
            const std::string_view pattern = patterns.substr(0, end);
            patterns = end == std::string_view::npos ? std::string_view() : patterns.substr(end + 1);
            if (!pattern.empty() && SameExtension(FileNameExtension(pattern), extension)) {
                return &encoder;
            }
        }
    }
    return nullptr;
}

}  // namespace bowmeter
