#pragma once
// Deflate streams written symbol by symbol, for the inflater's tests: fixed and dynamic blocks with any
// code lengths (including the sets that decoders must refuse), stored blocks, and raw symbols that no
// compressor writes. It keeps the bytes the symbols stand for, so a stream gets its right Adler-32.

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/imagefiles/test_support.h"

namespace bowmeter::testing {

// A length or distance symbol with its extra bits: {symbol, extra bit count, extra value}.
struct SymbolWithExtra {
    int symbol;
    int extraBits;
    int extra;
};

class DeflateWriter {
  public:
    // Bits least significant first (header fields, extra bits; past the 32 bits of `value`, zeros);
    // codewords most significant first.
    void Bits(std::uint32_t value, int count);
    void Codeword(std::uint32_t code, int length);
    void AlignToByte();

    // A block header of the fixed code.
    void FixedBlock(bool last);
    // A dynamic block header sending these code lengths (each through a precode of 16 four-bit
    // codewords, one per length), which then become the block's codes.
    void DynamicBlock(bool last, const std::vector<int>& literalLengths,
                      const std::vector<int>& distanceLengths);
    // A dynamic block header as given: the counts as sent (HLIT + 257, HDIST + 1), the 19 precode lengths
    // in symbol order, and the precode symbols with the value of their extra bits.
    void RawDynamicBlock(bool last, int literalCount, int distanceCount,
                         const std::vector<int>& precodeLengths,
                         const std::vector<std::pair<int, int>>& items);
    // A stored block holding `data`; `badComplement` spoils its length's complement.
    void StoredBlock(bool last, const Bytes& data, bool badComplement = false);

    void Literal(int byte);
    // A back reference; the symbols and extra bits are found from the length and distance.
    void Match(int length, int distance);
    // A back reference by its symbols and extra bits, as a compressor may or may not choose them (length
    // 258 as symbol 284 with extra bits 31, say).
    void MatchWith(const SymbolWithExtra& length, const SymbolWithExtra& distance);
    void EndOfBlock() { Symbol(256); }
    // A raw symbol of the current codes, for symbols that mean nothing (286, 287; distances 30, 31).
    void Symbol(int literalLengthSymbol);
    void DistanceSymbol(int symbol);

    [[nodiscard]] const Bytes& Inflated() const { return inflated_; }
    [[nodiscard]] const Bytes& Deflated() const { return bytes_; }
    // The deflate data in a zlib stream: the header 78 01, the data, the Adler-32 of Inflated().
    [[nodiscard]] Bytes Zlib() const;

  private:
    struct Code {
        std::vector<int> lengths;
        std::vector<std::uint32_t> codewords;
    };
    static Code Canonical(const std::vector<int>& lengths);

    Bytes bytes_;
    int used_ = 0;  // bits used in the last byte, 0 when it is full
    Code literalLength_;
    Code distance_;
    Bytes inflated_;
};

// The symbol and extra bits for a match length of 3..258 and for a distance of 1..32768.
SymbolWithExtra LengthSymbol(int length);
SymbolWithExtra DistanceSymbolOf(int distance);
// The smallest and largest value of length symbols 257..285 and distance symbols 0..29.
std::pair<int, int> LengthRange(int symbol);
std::pair<int, int> DistanceRange(int symbol);

}  // namespace bowmeter::testing
