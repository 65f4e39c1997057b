/*
 * Builds a deflate stream bit by bit and keeps beside it the bytes that the stream should inflate
 * to. FixedBlock or DynamicBlock must come before any symbol, since they set the codes from which
 * Symbol and DistanceSymbol take their codewords. Literal and the match methods write through
 * those two and extend the expected bytes, which are also the window that matches copy from. Zlib
 * wraps the result with a checksum over the expected bytes.
 */
#include "tests/imagefiles/deflate_writer.h"

#include <libdeflate.h>

#include <array>
#include <cassert>

namespace bowmeter::testing {

namespace {

// Entry i belongs to length symbol 257 + i: symbol 265 has base 11 and one extra bit, so it covers
// 11 and 12.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// All 288 symbols get a length, 286 and 287 included, so these can be written with Symbol although
// they stand for no match length.
std::vector<int> FixedLiteralLengths() {
    std::vector<int> lengths(288, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    return lengths;
}

}  // namespace

// Searches from the largest base down, so 258 gives symbol 285 and not 284 with extra value 31.
// Length 20 stops at base 19: symbol 269, two extra bits, value 1. Lengths below 3 fall through to
// symbol 257.
SymbolWithExtra LengthSymbol(int length) {
    for (int i = 28; i >= 0; --i) {
        const auto index = static_cast<std::size_t>(i);
        if (length >= kLengthBase[index]) {
            return {257 + i, kLengthExtra[index], length - kLengthBase[index]};
        }
    }
    return {257, 0, 0};
}

SymbolWithExtra DistanceSymbolOf(int distance) {
    for (int i = 29; i >= 0; --i) {
        const auto index = static_cast<std::size_t>(i);
        if (distance >= kDistanceBase[index]) {
            return {i, kDistanceExtra[index], distance - kDistanceBase[index]};
        }
    }
    return {0, 0, 0};
}

// Symbol 284 gives 227 to 258, which overlaps symbol 285. Symbols outside 257..285 have no table
// entry.
std::pair<int, int> LengthRange(int symbol) {
    const auto index = static_cast<std::size_t>(symbol - 257);
    return {kLengthBase[index], kLengthBase[index] + (1 << kLengthExtra[index]) - 1};
}

std::pair<int, int> DistanceRange(int symbol) {
    const auto index = static_cast<std::size_t>(symbol);
    return {kDistanceBase[index], kDistanceBase[index] + (1 << kDistanceExtra[index]) - 1};
}

// A new byte is opened only when a bit needs it, so a count of 0 writes nothing. The test against
// 32 also avoids a shift by the full width of the value, which is undefined.
void DeflateWriter::Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        if (used_ == 0) {
            bytes_.push_back(0);
        }
        const std::uint32_t bit = i < 32 ? (value >> i) & 1 : 0;  // past 32 bits: zeros
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
        used_ = (used_ + 1) % 8;
    }
}

void DeflateWriter::Codeword(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
        Bits((code >> i) & 1, 1);
    }
}

void DeflateWriter::AlignToByte() { used_ = 0; }

// Numbers the codewords of each length consecutively in symbol order, shorter lengths first.
// Lengths {2, 1, 3, 3} give the codewords 10, 0, 110 and 111. Lengths must lie in 0..16, but
// whether they form a complete code is not checked.
DeflateWriter::Code DeflateWriter::Canonical(const std::vector<int>& lengths) {
    Code code;
    code.lengths = lengths;
    code.codewords.assign(lengths.size(), 0);
    std::array<std::uint32_t, 17> counts{};
    for (const int length : lengths) {
        ++counts[static_cast<std::size_t>(length)];
    }
    // Symbols of length 0 are unused and must not shift the first codeword of length 1.
    counts[0] = 0;
    std::array<std::uint32_t, 17> next{};
    std::uint32_t running = 0;
    for (std::size_t length = 1; length <= 16; ++length) {
        running = (running + counts[length - 1]) << 1;
        next[length] = running;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] > 0) {
            code.codewords[s] = next[static_cast<std::size_t>(lengths[s])]++;
        }
    }
    return code;
}

void DeflateWriter::FixedBlock(bool last) {
    Bits(last ? 1 : 0, 1);
    Bits(1, 2);
    literalLength_ = Canonical(FixedLiteralLengths());
    distance_ = Canonical(std::vector<int>(32, 5));
}

void DeflateWriter::DynamicBlock(bool last, const std::vector<int>& literalLengths,
                                 const std::vector<int>& distanceLengths) {
    std::vector<std::pair<int, int>> items;
    items.reserve(literalLengths.size() + distanceLengths.size());
    for (const int length : literalLengths) {
        items.emplace_back(length, 0);
    }
    for (const int length : distanceLengths) {
        items.emplace_back(length, 0);
    }
    // Sixteen codewords of four bits fill the precode exactly, and each length's codeword is the
    // length itself. Lengths above 15 cannot be sent this way, as 16 to 18 are the repeat symbols.
    std::vector<int> precode(19, 4);
    precode[16] = precode[17] = precode[18] = 0;
    RawDynamicBlock(last, static_cast<int>(literalLengths.size()), static_cast<int>(distanceLengths.size()),
                    precode, items);
    // RawDynamicBlock leaves the current codes alone, so they are set here, after the header is
    // out.
    literalLength_ = Canonical(literalLengths);
    distance_ = Canonical(distanceLengths);
}

void DeflateWriter::RawDynamicBlock(bool last, int literalCount, int distanceCount,
                                    const std::vector<int>& precodeLengths,
                                    const std::vector<std::pair<int, int>>& items) {
    // Deflate sends the precode lengths in this order, not by symbol; all 19 go out, even trailing
    // zeros.
    static constexpr std::array<int, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    Bits(last ? 1 : 0, 1);
    Bits(2, 2);
    Bits(static_cast<std::uint32_t>(literalCount - 257), 5);
    Bits(static_cast<std::uint32_t>(distanceCount - 1), 5);
    Bits(19 - 4, 4);
    for (const int symbol : kOrder) {
        Bits(static_cast<std::uint32_t>(precodeLengths[static_cast<std::size_t>(symbol)]), 3);
    }
    const Code precode = Canonical(precodeLengths);
    for (const auto& [symbol, extra] : items) {
        const auto s = static_cast<std::size_t>(symbol);
        Codeword(precode.codewords[s], precode.lengths[s]);
        Bits(static_cast<std::uint32_t>(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0);
    }
}

// The length field has 16 bits, so the data may be at most 65535 bytes. Five bytes give the fields
// 05 00 FA FF, or 05 00 FB FF with the complement spoiled.
void DeflateWriter::StoredBlock(bool last, const Bytes& data, bool badComplement) {
    Bits(last ? 1 : 0, 1);
    Bits(0, 2);
    AlignToByte();
    const auto length = static_cast<std::uint32_t>(data.size());
    const std::uint32_t complement = ~length & 0xFFFF;
    for (const std::uint32_t field : {length, badComplement ? complement ^ 1 : complement}) {
        bytes_.push_back(static_cast<std::uint8_t>(field));
        bytes_.push_back(static_cast<std::uint8_t>(field >> 8));
    }
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    inflated_.insert(inflated_.end(), data.begin(), data.end());
}

// Writes the codeword alone; the expected bytes do not change, so a raw length symbol adds nothing
// to them.
void DeflateWriter::Symbol(int literalLengthSymbol) {
    const auto s = static_cast<std::size_t>(literalLengthSymbol);
    assert(literalLength_.lengths.at(s) > 0);
    Codeword(literalLength_.codewords[s], literalLength_.lengths[s]);
}

void DeflateWriter::DistanceSymbol(int symbol) {
    const auto s = static_cast<std::size_t>(symbol);
    assert(distance_.lengths.at(s) > 0);
    Codeword(distance_.codewords[s], distance_.lengths[s]);
}

void DeflateWriter::Literal(int byte) {
    Symbol(byte);
    inflated_.push_back(static_cast<std::uint8_t>(byte));
}

void DeflateWriter::Match(int length, int distance) {
    MatchWith(LengthSymbol(length), DistanceSymbolOf(distance));
}

// Length and distance are worked out from the symbols given: 284 with extra value 31 makes 227 +
// 31 = 258. Both symbols need a table entry, so distance symbols 30 and 31 must go through
// DistanceSymbol.
void DeflateWriter::MatchWith(const SymbolWithExtra& l, const SymbolWithExtra& d) {
    const int length = kLengthBase[static_cast<std::size_t>(l.symbol - 257)] + l.extra;
    const int distance = kDistanceBase[static_cast<std::size_t>(d.symbol)] + d.extra;
    Symbol(l.symbol);
    Bits(static_cast<std::uint32_t>(l.extra), l.extraBits);
    DistanceSymbol(d.symbol);
    Bits(static_cast<std::uint32_t>(d.extra), d.extraBits);
    // Copies one byte at a time because a match may overlap its own output: after "ab", length 5
    // at distance 2 appends "ababa".
    for (int i = 0; i < length; ++i) {
        // A reference to before the first byte stands for zeros here; decoders refuse it.
        const auto at = static_cast<std::ptrdiff_t>(inflated_.size()) - distance;
        inflated_.push_back(at >= 0 ? inflated_[static_cast<std::size_t>(at)] : 0);
    }
}

Bytes DeflateWriter::Zlib() const {
    Bytes stream = {0x78, 0x01};
    stream.insert(stream.end(), bytes_.begin(), bytes_.end());
    // Adler-32 starts from 1 and is stored with its most significant byte first.
    const std::uint32_t adler = libdeflate_adler32(1, inflated_.data(), inflated_.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

}  // namespace bowmeter::testing
