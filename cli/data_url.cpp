/*
 * Turns bytes into Base64 text and into data URLs that a page can carry in its own markup. Base64
 * does the encoding; DataUrl puts the prefix before its result, and WriteBase64 calls it piece by
 * piece so that the pieces joined equal one encoding of both inputs.
 */
#include "cli/data_url.h"

#include <algorithm>
#include <string_view>

namespace bowmeter::cli {

std::string Base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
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
    // One byte left gives two digits and "==", two bytes give three digits and "="; the bits that
    // have no byte are zero, and nothing past the end is read.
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

void WriteBase64(std::string_view first, std::string_view second,
                 const std::function<void(std::string_view)>& write) {
    const auto encode = [&](std::string_view bytes) {
        if (!bytes.empty()) {
            write(Base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        }
    };
    // Pieces of a whole number of 3-byte groups encode to the pieces of the whole encoding, without
    // padding but in the last. The first piece is `first` with what of `second` makes it whole.
    const std::size_t borrowed = std::min(second.size(), (3 - first.size() % 3) % 3);
    // A `first` of 10 bytes borrows 2 and is encoded as 12.
    encode(std::string(first) + std::string(second.substr(0, borrowed)));
    // The size has to stay a multiple of 3, or padding would land in the middle of the text: 49152
    // bytes become 65536 digits.
    constexpr std::size_t kPiece = 3 * 16384;
    for (std::size_t at = borrowed; at < second.size(); at += kPiece) {
        encode(second.substr(at, kPiece));
    }
}

std::string DataUrl(const std::string& mediaType, std::span<const std::uint8_t> bytes) {
    return bytes.empty() ? std::string() : "data:" + mediaType + ";base64," + Base64(bytes);
}

}  // namespace bowmeter::cli
