#pragma once
// The one rule that decides whether a picture is plausibly covered by its file's data where the format
// fills the rest in from nothing: around the first frame of a GIF or an animated WebP (the canvas, or
// screen, the file declares), above the rows an RLE-coded BMP reaches. A 90-byte file may declare a canvas
// of gigabytes around a frame of one pixel, so what the data leaves is bounded before the picture is
// allocated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bowmeter {

// Pixels of a canvas that the first frame may leave uncovered in any case: a 4096 x 4096 canvas, 16 MiB at
// 8 bits, 64 MiB at 32, whatever the frame.
inline constexpr std::uint64_t kUncoveredPixelAllowance = std::uint64_t{1} << 24;

// True when `coveredPixels` of a picture of `picturePixels` leave at most kUncoveredPixelAllowance pixels,
// or at most three times their own (they cover a quarter of the picture or more).
bool CoversPlausibly(std::uint64_t picturePixels, std::uint64_t coveredPixels);

// nullopt when a `frameWidth` x `frameHeight` first frame inside a `canvasWidth` x `canvasHeight` canvas
// covers it plausibly (CoversPlausibly); otherwise the reason, e.g. "damaged: the first frame covers 1 x 1 of
// the 16384 x 16384 pixels of its canvas". `canvasName` is the format's word for the canvas ("canvas",
// "screen").
std::optional<std::string> UncoveredCanvasReason(std::uint64_t canvasWidth, std::uint64_t canvasHeight,
                                                 std::uint64_t frameWidth, std::uint64_t frameHeight,
                                                 std::string_view canvasName);

}  // namespace bowmeter
