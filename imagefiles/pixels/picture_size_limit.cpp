/*
 * Compares a declared picture's memory need with a limit and words the refusal, with both sizes in
 * readable units.
 */
#include "imagefiles/pixels/picture_size_limit.h"

#include <cstdio>
#include <limits>

#include "core/working_image.h"

namespace bowmeter {

namespace {

std::string ByteSizeText(double bytes) {
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr double kGiB = 1024.0 * kMiB;
    char text[48];
    // The unit is chosen before rounding, so a size just below 1 GiB prints as "1024.0 MiB".
    if (bytes < kMiB) {
        (void)std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    } else if (bytes < kGiB) {
        (void)std::snprintf(text, sizeof text, "%.1f MiB", bytes / kMiB);
    } else {
        (void)std::snprintf(text, sizeof text, "%.1f GiB", bytes / kGiB);
    }
    return text;
}

}  // namespace

// The cast selects the double overload above; without it this function would call itself.
std::string ByteSizeText(std::uint64_t bytes) { return ByteSizeText(static_cast<double>(bytes)); }

std::optional<std::string> TooLargeReason(std::uint64_t width, std::uint64_t height, int depth,
                                          std::uint64_t maxPixelBytes) {
    constexpr std::uint64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
    if (width == 0 || height == 0) {
        return std::nullopt;  // an empty picture is damaged, not large; the header check says so
    }
    std::optional<std::int64_t> bytes;
    // Checked before the casts, since a huge unsigned side could turn negative as int64_t. A side
    // over the limit leaves `bytes` empty, which leads to the refusal.
    if (width <= kMaxSide && height <= kMaxSide) {
        bytes = WorkingImage::PixelMemoryBytes(static_cast<std::int64_t>(width),
                                               static_cast<std::int64_t>(height), depth);
    }
    if (bytes && static_cast<std::uint64_t>(*bytes) <= maxPixelBytes) {
        return std::nullopt;
    }
    // Rows of whole 32-bit words, as the picture will hold them; the total in floating point, which cannot
    // overflow.
    const std::uint64_t rowBytes = (width * static_cast<std::uint64_t>(depth) + 31) / 32 * 4;
    // For 100000 x 100000 at 32 bits, rowBytes is 400000 and the total 40000000000 bytes, printed
    // as 37.3 GiB.
    return "too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
           ByteSizeText(static_cast<double>(rowBytes) * static_cast<double>(height)) + ", the limit is " +
           ByteSizeText(static_cast<double>(maxPixelBytes));
}

}  // namespace bowmeter
