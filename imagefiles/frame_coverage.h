#pragma once
// The one rule that decides whether a frame-based file's picture is plausibly covered by its first frame
// (GIF, animated WebP). The picture takes the canvas (screen) size the file declares, but only the first
// frame's rectangle comes from data: the rest is filled in, from nothing in the file. A 90-byte file may
// declare a canvas of gigabytes around a frame of one pixel, so what the frame leaves is bounded before the
// picture is allocated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bowmeter {

// Pixels of a canvas that the first frame may leave uncovered in any case: a 4096 x 4096 canvas, 16 MiB at
// 8 bits, 64 MiB at 32, whatever the frame.
inline constexpr std::uint64_t kUncoveredPixelAllowance = std::uint64_t{1} << 24;

// nullopt when a `frameWidth` x `frameHeight` first frame inside a `canvasWidth` x `canvasHeight` canvas
// leaves at most kUncoveredPixelAllowance pixels, or at most three times its own (it covers a quarter of
// the canvas or more); otherwise the reason, e.g. "damaged: the first frame covers 1 x 1 of the 16384 x
// 16384 pixels of its canvas". `canvasName` is the format's word for the canvas ("canvas", "screen").
std::optional<std::string> UncoveredCanvasReason(std::uint64_t canvasWidth, std::uint64_t canvasHeight,
                                                 std::uint64_t frameWidth, std::uint64_t frameHeight,
                                                 std::string_view canvasName);

}  // namespace bowmeter
