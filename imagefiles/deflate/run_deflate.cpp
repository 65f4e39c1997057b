#include "imagefiles/deflate/run_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/simd_dispatch.h"
#include "imagefiles/deflate/bit_writer.h"
#include "imagefiles/deflate/dynamic_header.h"
#include "imagefiles/deflate/huffman_lengths.h"
#include "imagefiles/deflate/length_codes.h"

#if BOWMETER_SIMD_X86
#include <emmintrin.h>
#endif

namespace bowmeter {

namespace {

constexpr int kEndOfBlock = 256;
constexpr int kLiteralLengthSymbols = 286;
constexpr int kMaxCodeLength = 15;

// A literal (symbol < 256, length 0), the end of the block, or a match of `length` at distance 1.
struct Token {
    std::uint16_t symbol;
    std::uint16_t length;
};

// The end of the run of `value` that starts at `from`: the first position after it, at most `end`.
std::size_t RunEnd(const std::uint8_t* data, std::size_t from, std::size_t end, std::uint8_t value) {
    std::size_t i = from;
#if BOWMETER_SIMD_X86
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    for (; i + 16 <= end; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        if (same != 0xFFFF) {
            return i + static_cast<std::size_t>(std::countr_one(same));
        }
    }
#endif
    while (i < end && data[i] == value) {
        ++i;
    }
    return i;
}

std::vector<Token> RunTokens(std::span<const std::uint8_t> data) {
    std::vector<Token> tokens;
    tokens.reserve(256 + data.size() / 64);
    const std::uint8_t* bytes = data.data();
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t value = bytes[i];
        tokens.push_back({value, 0});
        const std::size_t end = RunEnd(bytes, i + 1, data.size(), value);
        std::size_t repeats = end - i - 1;
        while (repeats >= 3) {
            // Matches of at most 258, none leaving one or two behind that a match could have taken.
            const std::size_t length = repeats <= kMaxMatchLength      ? repeats
                                       : repeats - kMaxMatchLength < 3 ? repeats - 3
                                                                       : kMaxMatchLength;
            tokens.push_back({kLengthCodes[length].code, static_cast<std::uint16_t>(length)});
            repeats -= length;
        }
        tokens.insert(tokens.end(), repeats, Token{value, 0});
        i = end;
    }
    tokens.push_back({kEndOfBlock, 0});
    return tokens;
}

void WriteBlock(std::vector<std::uint8_t>& out, const std::vector<Token>& tokens) {
    std::array<std::uint32_t, kLiteralLengthSymbols> counts{};
    for (const Token token : tokens) {
        ++counts[token.symbol];
    }
    std::array<std::uint8_t, kLiteralLengthSymbols> lengths{};
    BuildCodeLengths(counts, kMaxCodeLength, lengths);
    std::array<std::uint16_t, kLiteralLengthSymbols> codes{};
    BuildReversedCodes(lengths, codes);
    // Every match is at distance 1 (code 0); code 1 only makes the distance code complete.
    std::array<std::uint8_t, 30> distanceLengths{1, 1};
    const DynamicHeader header = MakeDynamicHeader(lengths, distanceLengths);

    // A token takes at most 15 bits of code, 5 extra and 1 of distance; 8 bytes of slack for the writer.
    const std::size_t start = out.size();
    out.resize(start + header.MaxBytes() + tokens.size() * 3 + 16);
    BitWriter writer(out.data() + start, 0, 0);
    PutDynamicHeader(writer, header, /*final=*/true);
    for (const Token token : tokens) {
        writer.Put(codes[token.symbol], lengths[token.symbol]);
        if (token.symbol > kEndOfBlock) {
            const Coded length = kLengthCodes[token.length];
            writer.Put(length.extra, length.extraBits);
            writer.Put(0, 1);  // distance code 0, whose code is the one bit 0
        }
        writer.Flush();
    }
    writer.Align();
    out.resize(static_cast<std::size_t>(writer.End() - out.data()));
}

}  // namespace

std::vector<std::uint8_t> RunLengthZlib(std::span<const std::uint8_t> data) {
    const std::vector<Token> tokens = RunTokens(data);
    std::vector<std::uint8_t> out{0x78, 0x01};  // deflate, a 32 KiB window claimed, no dictionary
    WriteBlock(out, tokens);
    const std::uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return out;
}

}  // namespace bowmeter
