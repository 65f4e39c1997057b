#pragma once
// A fast deflate compressor for one band of a stream, made for filtered PNG rows: greedy matching with one
// hash probe per position (six bytes hashed, matches of six bytes or more), and Huffman codes built for
// each block from its own symbol counts. Runs of a repeated byte or pixel become matches at distance one
// or one pixel, as any other repeat does; literal-heavy data costs one probe and one literal a byte.
//
// Zlib spends most of its time on such data keeping its match tables (moving its hash chains every 32 KiB
// of input); here the table is one array of last positions (with their first bytes, to tell most misses
// without reading the data), cleared once a band.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bowmeter {

class BandDeflater {
  public:
    BandDeflater();

    // Appends to `out` the deflate blocks that hold data[historyBytes, data.size()). The bytes before them
    // are those the stream held just before this band; matches may reach back into their last 32 KiB. The
    // band ends with an empty stored block, which brings the stream to a byte boundary without ending it,
    // or, when `last`, its last block is the final one, padded to a byte.
    void Compress(std::span<const std::uint8_t> data, std::size_t historyBytes, bool last,
                  std::vector<std::uint8_t>& out);

    // About the bits Compress would give for data[historyBytes, data.size()) without block headers: to
    // compare the filters of a sample of rows.
    std::uint64_t CompressedBits(std::span<const std::uint8_t> data, std::size_t historyBytes);

  private:
    static constexpr int kHashBits = 15;

    // Collects the symbols of one block from `at` on and returns where the block ends.
    std::size_t Parse(std::span<const std::uint8_t> data, std::size_t at);
    void WriteBlock(bool final, std::vector<std::uint8_t>& out, std::size_t& used, std::uint64_t& bits,
                    int& bitCount);
    void Prime(std::span<const std::uint8_t> data, std::size_t historyBytes);

    // Per hash: the first four bytes at the last position seen, over 1 + that position - base_; or 0.
    std::vector<std::uint64_t> table_;
    std::size_t base_ = 0;                // positions in table_ count from here
    std::vector<std::uint32_t> symbols_;  // literal byte, or length << 16 | distance
    std::array<std::uint32_t, 286> literalCounts_{};
    std::array<std::uint32_t, 30> distanceCounts_{};
};

}  // namespace bowmeter
