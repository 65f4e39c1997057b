#pragma once
// A fast deflate compressor for one band of a stream, made for filtered PNG rows: greedy matching with one
// hash probe per position (six bytes hashed, matches of six bytes or more), and Huffman codes built for
// each block from its own symbol counts. Runs of a repeated byte or pixel become matches at distance one
// or one pixel, as any other repeat does.
//
// Zlib spends most of its time on literal-heavy data keeping its match tables (moving its hash chains
// every 32 KiB of input); here the table is one array of last positions (with their first bytes, to tell
// most misses without reading the data), whose entries from earlier bands are told by their stamps. Where the
// data has gone without a match for a while (the noise of a photo), the parser skims: it looks at 16 bytes at
// once for the start of a run or of a repeat at the last distance, enters only every fourth position in the
// table and looks up only four positions of the 16, extending a match it finds backwards; after a longer
// while without a find, it enters and looks up positions on every fourth step of 16 bytes only. A block
// keeps its literals as runs of the input's own bytes.
//
// Where a whole parsed block of 32 KiB or more found next to no matches, the blocks after it are taken
// as literals alone, without looking for matches, until a piece of one holds enough starts of runs to be
// parsed again: on noise, matches save next to nothing and looking for them costs most of the time.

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

    // A block's symbols: `literals` bytes of the input taken as they are, then a match of `length` bytes
    // at `distance` (none when `length` is 0, only in a block's last sequence).
    struct Sequence {
        std::uint32_t literals;
        std::uint16_t length;
        std::uint16_t distance;
    };

    // Collects the sequences of one block from `at` on and returns where the block ends. With `probeBytes`
    // (not 0) the block ends as soon as it is that long and its matches cover next to none of it.
    std::size_t Parse(std::span<const std::uint8_t> data, std::size_t at, std::size_t probeBytes);
    // Makes the block from `at` on one run of literals (see the header) and returns where it ends; sets
    // `runsAhead` where enough of its bytes start runs that the next block is better parsed.
    std::size_t TakeLiterals(std::span<const std::uint8_t> data, std::size_t at, bool& runsAhead);
    // Writes the block of the sequences collected; `literalsOnly` when TakeLiterals collected them.
    void WriteBlock(const std::uint8_t* blockStart, bool final, bool literalsOnly,
                    std::vector<std::uint8_t>& out, std::size_t& used, std::uint64_t& bits, int& bitCount);
    void Prime(std::span<const std::uint8_t> data, std::size_t historyBytes);
    // Clears the table; its stamps start afresh at `position`.
    void Restart(std::size_t position);

    // Per hash: the first four bytes at the last position seen, over that position's stamp, 1 + position
    // - base_ (base_ counts modulo 2^64); or 0. Stamps below firstStamp_ are from earlier bands.
    std::vector<std::uint64_t> table_;
    std::size_t base_ = 0;
    std::uint32_t firstStamp_ = 1;
    std::size_t lastEnd_ = 0;  // the size of the last band's data
    std::vector<Sequence> sequences_;
    std::vector<std::uint8_t> blocks_;  // the band's deflate blocks as they are written
    std::array<std::uint32_t, 286> literalCounts_{};
    std::array<std::uint32_t, 30> distanceCounts_{};
};

}  // namespace bowmeter
