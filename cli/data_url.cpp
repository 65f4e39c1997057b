/*
 * Writes bytes as Base64 digits, three at a time, and puts them behind a media type to form a URL.
 */
#include "cli/data_url.h"

#include <string_view>

namespace bowmeter::cli {

std::string Base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four digits for each group begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += kDigits[(group >> 6) & 63];
        text += kDigits[group & 63];
    }
    // The missing low bits count as zero and '=' fills up to four: the lone byte 0x4D makes the
    // group 0x4D0000, digits 19 and 16, so "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += rest == 2 ? kDigits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string DataUrl(const std::string& mediaType, std::span<const std::uint8_t> bytes) {
    return bytes.empty() ? std::string() : "data:" + mediaType + ";base64," + Base64(bytes);
}

}  // namespace bowmeter::cli
