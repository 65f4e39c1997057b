#pragma once
// Pictures carried inside a page as data URLs, so that the page needs no other file.

#include <cstdint>
#include <span>
#include <string>

namespace bowmeter::cli {

// Standard Base64 (RFC 4648) with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

// "data:image/webp;base64,..." for the bytes of a WebP file; empty for no bytes.
std::string WebpDataUrl(std::span<const std::uint8_t> webp);

}  // namespace bowmeter::cli
