/*
 * Builds a percent-encoded relative URL from path text alone, without resolving symbolic links.
 */
#include "cli/relative_link.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace bowmeter::cli {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string RelativeLink(const std::string& pageFolder, const std::string& target) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(target, error).lexically_normal();
    // Both paths must be absolute here: with a relative pageFolder, lexically_relative would give
    // an empty path and so an empty link.
    const std::string path = absolute.lexically_relative(pageFolder).generic_string();
    constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string link;
    for (const char c : path) {
        // Where char is signed, a byte above 127 would be negative and index outside kHex; as
        // unsigned, 0xC3 gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (Unreserved(byte)) {
            link += c;
        } else {
            link += '%';
            link += kHex[byte >> 4];
            link += kHex[byte & 15];
        }
    }
    return link;
}

}  // namespace bowmeter::cli
