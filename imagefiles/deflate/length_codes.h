#pragma once
// Deflate's codes for match lengths: each length's literal/length symbol and the extra bits after it.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace bowmeter {

inline constexpr std::size_t kMaxMatchLength = 258;

// A symbol with the number and value of the extra bits that follow it.
struct Coded {
    std::uint16_t code;
    std::uint8_t extraBits;
    std::uint16_t extra;
};

// Lengths 3..258 -> codes 257..285.
inline constexpr std::array<Coded, kMaxMatchLength + 1> kLengthCodes = [] {
    std::array<Coded, kMaxMatchLength + 1> table{};
    for (std::size_t length = 3; length <= kMaxMatchLength; ++length) {
        const auto v = static_cast<std::uint32_t>(length - 3);
        if (length == kMaxMatchLength) {
            table[length] = Coded{285, 0, 0};
        } else if (v < 8) {
            table[length] = Coded{static_cast<std::uint16_t>(257 + v), 0, 0};
        } else {
            const int top = static_cast<int>(std::bit_width(v)) - 1;  // 3..7
            const int extraBits = top - 2;
            table[length] = Coded{static_cast<std::uint16_t>(257 + 4 * (top - 1) + ((v >> extraBits) & 3U)),
                                  static_cast<std::uint8_t>(extraBits),
                                  static_cast<std::uint16_t>(v & ((1U << extraBits) - 1U))};
        }
    }
    return table;
}();

// Extra bits after each length code (257..285).
inline constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

}  // namespace bowmeter
