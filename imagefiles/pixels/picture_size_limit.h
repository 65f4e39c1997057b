#pragma once
// The one rule that decides whether a declared picture is too large to hold. Every decoder asks it with the
// header's size before it allocates anything for the picture.

#include <cstdint>
#include <optional>
#include <string>

namespace bowmeter {

// A size as the reasons give it: "512 bytes", "3.5 MiB", "37.3 GiB".
std::string ByteSizeText(std::uint64_t bytes);

// nullopt when a picture of width x height at `depth` bits fits in `maxPixelBytes` of pixel memory;
// otherwise the reason, e.g. "too large: 100000 x 100000 pixels need 37.3 GiB, the limit is 4.0 GiB".
std::optional<std::string> TooLargeReason(std::uint64_t width, std::uint64_t height, int depth,
                                          std::uint64_t maxPixelBytes);

}  // namespace bowmeter
