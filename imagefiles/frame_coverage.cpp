/*
 * Compares pixel counts alone, not the frame's position, and words the refusal.
 */
#include "imagefiles/frame_coverage.h"

#include <algorithm>

namespace bowmeter {

std::optional<std::string> UncoveredCanvasReason(std::uint64_t canvasWidth, std::uint64_t canvasHeight,
                                                 std::uint64_t frameWidth, std::uint64_t frameHeight,
                                                 std::string_view canvasName) {
    // Sides of both formats are below 2^24, so the products cannot overflow.
    const std::uint64_t canvas = canvasWidth * canvasHeight;
    // Capped, since a frame larger than the canvas would make the unsigned subtraction wrap.
    const std::uint64_t frame = std::min(frameWidth * frameHeight, canvas);
    const std::uint64_t uncovered = canvas - frame;
    // A 4096 x 4096 frame on an 8192 x 8192 canvas leaves 50331648 pixels; a third is 16777216,
    // exactly the frame, so it passes.
    if (uncovered <= kUncoveredPixelAllowance || uncovered / 3 <= frame) {
        return std::nullopt;
    }
    return "damaged: the first frame covers " + std::to_string(frameWidth) + " x " +
           std::to_string(frameHeight) + " of the " + std::to_string(canvasWidth) + " x " +
           std::to_string(canvasHeight) + " pixels of its " + std::string(canvasName);
}

}  // namespace bowmeter
