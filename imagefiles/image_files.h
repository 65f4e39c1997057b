#pragma once
// Reading a PNG file into a working image and writing a working image to a PNG file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/working_image.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/file_result.h"

namespace bowmeter {

inline constexpr const char* kInputFileName = "1.png";
inline constexpr const char* kOutputFileName = "2.png";

// Decodes the picture file at `path` into a new picture and, only on success, makes it the picture of `image`
// (which may hold a picture or be empty; it must have no surface request open). On failure `image` keeps
// what it held and the result carries the reason.
FileResult LoadImageFile(WorkingImage& image, const std::filesystem::path& path,
                         const CodecSettings& options = {});

// The same for the picture file on standard input (a pipe or a redirected file), labelled "-" as on a
// command line.
inline constexpr const char* kStandardStreamName = "-";
FileResult LoadImageFromStandardInput(WorkingImage& image, const CodecSettings& options = {});

// The same for a picture file already held in memory; `name` only labels the result ("Cannot open NAME:
// ...").
FileResult LoadImageFromMemory(WorkingImage& image, std::span<const std::uint8_t> bytes,
                               const std::string& name, const CodecSettings& options = {});

// Encodes `image` into the file at `path`, the encoder chosen by the extension of the file name. The file is
// written to a temporary file in the same folder and renamed over `path` only when complete, so on failure
// an existing file at `path` stays as it was.
FileResult SaveImageFile(const WorkingImage& image, const std::filesystem::path& path,
                         const CodecSettings& settings = {});

// Encodes `image` as PNG onto standard output, labelled "-". Written as it is encoded: a failure part way
// leaves what was already written, for the reader to refuse.
FileResult SaveImageToStandardOutput(const WorkingImage& image, const CodecSettings& settings = {});

// The window's Load and Save: "1.png" into the program's working image, and that image to "2.png", both in
// the current folder.
FileResult LoadWorkingImage();
FileResult SaveWorkingImage();

}  // namespace bowmeter
