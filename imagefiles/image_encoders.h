#pragma once
// The list of image encoders and the choice of one by the extension of the output file's name.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/working_image.h"
#include "imagefiles/file_result.h"

namespace bowmeter {

struct EncodeOutcome {
    HResult code = kSOk;
    std::string reason;  // empty on success
    [[nodiscard]] bool Ok() const { return code == kSOk; }
};

// Encodes a picture (never empty) and writes it to the open file `fd`.
using EncodeFunction = EncodeOutcome (*)(const WorkingImage& picture, int fd);

struct ImageEncoder {
    std::string_view formatName;         // "PNG"
    std::string_view filenameExtension;  // file-name patterns separated by ";", e.g. "*.PNG"
    EncodeFunction encode;
};

// Every encoder, in the order in which the extension match tries them.
std::span<const ImageEncoder> ImageEncoders();

// The extension of a file name: from its last "." to the end, the dot included; "" without a dot.
// "2.png" gives ".png", "archive.tar.gz" gives ".gz", ".png" gives ".png".
std::string_view FileNameExtension(std::string_view fileName);

// Compares two extensions, folding only the letters A to Z.
bool SameExtension(std::string_view a, std::string_view b);

// The first encoder one of whose patterns has the extension of the file name of `path` (never of a folder
// name); nullptr when none has. Patterns are tried in list order and, within an encoder, in their order.
const ImageEncoder* FindEncoderForPath(const std::filesystem::path& path);

}  // namespace bowmeter
