#pragma once
// Pictures carried inside a page as data URLs, so that the page needs no other file.

#include <cstdint>
#include <span>
#include <string>

namespace bowmeter::cli {

// Standard Base64 (RFC 4648) with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

// "data:MEDIA_TYPE;base64,..." for the bytes of a file of that media type ("image/png"); empty for no
// bytes.
std::string DataUrl(const std::string& mediaType, std::span<const std::uint8_t> bytes);

}  // namespace bowmeter::cli
