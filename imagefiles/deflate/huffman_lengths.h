#pragma once
// Length-limited Huffman codes for deflate's dynamic blocks: code lengths from symbol counts, and the
// canonical codes for those lengths.

#include <cstdint>
#include <span>

namespace bowmeter {

// Fills `lengths` (as long as `counts`) with code lengths of at most `maxLength` bits that are close to
// optimal for `counts`: an unused symbol gets 0. The code is always complete (its Kraft sum is exactly
// one), so that every inflater takes it: when fewer than two symbols are used, the first unused ones are
// given a length too, and `counts` needs at least two entries.
void BuildCodeLengths(std::span<const std::uint32_t> counts, int maxLength, std::span<std::uint8_t> lengths);

// The canonical code of each symbol of `lengths` (at most 15 bits), bit-reversed, as deflate sends a
// code's first bit first and the bit writer sends the lowest bit first.
void BuildReversedCodes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes);

}  // namespace bowmeter
