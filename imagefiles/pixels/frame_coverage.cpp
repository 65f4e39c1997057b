/*
 * Judges whether a file's data accounts for enough of a declared picture, and words the refusal
 * when it does not.
 */
#include "imagefiles/pixels/frame_coverage.h"

#include <algorithm>

namespace bowmeter {

bool CoversPlausibly(std::uint64_t picturePixels, std::uint64_t coveredPixels) {
    // Capped so that the subtraction below cannot wrap when the frame is larger than the picture.
    const std::uint64_t covered = std::min(coveredPixels, picturePixels);
    const std::uint64_t uncovered = picturePixels - covered;
    // Dividing avoids an overflow of 3 * covered. One pixel of 16384 x 16384 leaves 268435455, a
    // third of which far exceeds 1: false.
    return uncovered <= kUncoveredPixelAllowance || uncovered / 3 <= covered;
}

std::optional<std::string> UncoveredCanvasReason(std::uint64_t canvasWidth, std::uint64_t canvasHeight,
                                                 std::uint64_t frameWidth, std::uint64_t frameHeight,
                                                 std::string_view canvasName) {
    // Sides of both formats are below 2^24, so the products cannot overflow.
    if (CoversPlausibly(canvasWidth * canvasHeight, frameWidth * frameHeight)) {
        return std::nullopt;
    }
    return "damaged: the first frame covers " + std::to_string(frameWidth) + " x " +
           std::to_string(frameHeight) + " of the " + std::to_string(canvasWidth) + " x " +
           std::to_string(canvasHeight) + " pixels of its " + std::string(canvasName);
}

}  // namespace bowmeter
