#pragma once
// Test pictures written as PNG files: a plain ground with single pixels marked on it, and the worked
// example the measurement is explained with.

#include <filesystem>
#include <vector>

#include "core/color.h"
#include "core/drawing_surface.h"

namespace bowmeter::testing {

// The worked example: these five black pixels on a white 40 x 40 picture bend by 1194 mM.
inline constexpr int kWorkedExampleSize = 40;
std::vector<Point> WorkedExamplePoints();

// Writes a 24-bit PNG file of `width` x `height` pixels of `ground` with `ink` at each of `marks`.
// Throws std::runtime_error when the file cannot be written.
void WriteMarkedPicture(const std::filesystem::path& path, int width, int height,
                        const std::vector<Point>& marks, ColorRef ground = kWhite, ColorRef ink = kBlack);

// The worked example as a PNG file.
void WriteWorkedExample(const std::filesystem::path& path);

}  // namespace bowmeter::testing
