#pragma once
// Helpers for the image-file tests: files in a temporary folder, PNG chunks built by hand, and the
// picture read back pixel by pixel.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/working_image.h"

namespace bowmeter::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A new empty folder, removed with everything in it when the object goes.
class TemporaryFolder {
  public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The names of the files in the folder, sorted.
    [[nodiscard]] std::vector<std::string> FileNames() const;

  private:
    std::filesystem::path path_;
};

// Makes `folder` the current folder for one scope.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder();

  private:
    std::filesystem::path previous_;
};

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// PNG files built chunk by chunk.
Bytes PngSignature();
void AppendChunk(Bytes& png, std::string_view type, const Bytes& data);
Bytes IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace = 0);
// Offset of the first chunk of `type` (its length field); npos when there is none.
std::size_t FindChunk(const Bytes& png, std::string_view type);

// SHA-256 of the picture read back pixel by pixel, rows from the top: R, G, B from GetPixel and, with
// `withAlpha`, the pixel's top byte as A.
std::string PictureSha256(const WorkingImage& image, bool withAlpha);

// The first pixel where two pictures differ in colour (GetPixel) or, when both have alpha, in alpha;
// "" when they agree everywhere and have the same size.
std::string FirstDifference(const WorkingImage& a, const WorkingImage& b);

// The alpha byte of a 32-bit pixel.
std::uint8_t AlphaAt(const WorkingImage& image, int x, int y);

}  // namespace bowmeter::testing
