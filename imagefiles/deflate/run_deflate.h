#pragma once
// A zlib stream that codes runs alone: each byte that differs from the one before is a literal, and the
// bytes that repeat it are matches at distance 1, in one block with codes made for the data. A thumbnail of
// few colours, as palette indices, is made of such runs (a white background is one run through many rows),
// which this finds 16 bytes at a time; a general compressor spends most of its time looking for matches
// that cannot be there.

#include <cstdint>
#include <span>
#include <vector>

namespace bowmeter {

std::vector<std::uint8_t> RunLengthZlib(std::span<const std::uint8_t> data);

}  // namespace bowmeter
