#pragma once
// Pictures carried inside a page as data URLs, so that the page needs no other file.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace bowmeter::cli {

// Standard Base64 (RFC 4648) with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

// The Base64 of `first` followed by `second`, given to `write` in pieces of a few tens of kilobytes, so that
// a large text is encoded without a copy of it, or of its encoding, in memory.
void WriteBase64(std::string_view first, std::string_view second,
                 const std::function<void(std::string_view)>& write);

// "data:MEDIA_TYPE;base64,..." for the bytes of a file of that media type ("image/png"); empty for no
// bytes.
std::string DataUrl(const std::string& mediaType, std::span<const std::uint8_t> bytes);

}  // namespace bowmeter::cli
