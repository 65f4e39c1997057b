#pragma once
// The header of a deflate block of dynamic codes: which code lengths it sends, run-length coded by the
// code-length code, and how it writes them. Every dynamic block the program writes starts with one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imagefiles/deflate/bit_writer.h"

namespace bowmeter {

// A code length as the code-length code sends it: a length (0-15), or 16 (repeat the last 3-6 times), 17
// (3-10 zeros), 18 (11-138 zeros), each with its extra value.
struct LengthSymbol {
    std::uint8_t symbol;
    std::uint8_t extra;
};

struct DynamicHeader {
    std::size_t literalsSent = 0;   // 257-286: the literal/length lengths sent, the zeros at the end left out
    std::size_t distancesSent = 0;  // 1-30, likewise
    std::size_t precodeSent = 0;    // 4-19: the code-length code's lengths sent, in their order
    std::array<std::uint8_t, 19> precodeLengths{};
    std::array<std::uint16_t, 19> precodeCodes{};
    std::vector<LengthSymbol> lengthSymbols;

    // At most the bits Put writes, rounded up to bytes.
    [[nodiscard]] std::size_t MaxBytes() const { return 4 + precodeSent + 2 * lengthSymbols.size(); }
};

// The header for the code lengths of a block (286 literal/length and 30 distance lengths).
DynamicHeader MakeDynamicHeader(std::span<const std::uint8_t, 286> literalLengths,
                                std::span<const std::uint8_t, 30> distanceLengths);

// Writes the block's first three bits (the last block or not, dynamic codes) and the header, flushing as
// it goes.
void PutDynamicHeader(BitWriter& writer, const DynamicHeader& header, bool final);

}  // namespace bowmeter
