#include "thumbnails/run_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
#include <emmintrin.h>
#endif

namespace bowmeter {

namespace {

constexpr int kEndOfBlock = 256;
constexpr int kLiteralLengthSymbols = 286;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxCodeLengthCodeLength = 7;

// A literal (symbol < 256) or a match length's symbol with the value of its extra bits; every match is
// at distance 1.
struct Token {
    std::uint16_t symbol;
    std::uint16_t extra;
};

constexpr std::array<int, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The token of each match length, 3 to 258.
constexpr std::array<Token, 259> MakeMatchTokens() {
    std::array<Token, 259> tokens{};
    std::size_t code = 0;
    for (int length = 3; length <= 258; ++length) {
        while (code + 1 < kLengthBase.size() && kLengthBase[code + 1] <= length) {
            ++code;
        }
        tokens[static_cast<std::size_t>(length)] = {static_cast<std::uint16_t>(257 + code),
                                                    static_cast<std::uint16_t>(length - kLengthBase[code])};
    }
    return tokens;
}
constexpr std::array<Token, 259> kMatchTokens = MakeMatchTokens();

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
            const std::size_t length = repeats <= 258 ? repeats : repeats - 258 < 3 ? repeats - 3 : 258;
            tokens.push_back(kMatchTokens[length]);
            repeats -= length;
        }
        tokens.insert(tokens.end(), repeats, Token{value, 0});
        i = end;
    }
    tokens.push_back({kEndOfBlock, 0});
    return tokens;
}

// Huffman code lengths for `counts`, none over `limit`: where the tree is deeper, the counts are halved
// (keeping every used symbol) and the tree made again. At least two symbols get a length, so that the
// code is complete, as inflaters require.
std::vector<int> CodeLengths(std::vector<std::uint32_t> counts, int limit) {
    const std::size_t symbols = counts.size();
    if (std::count_if(counts.begin(), counts.end(), [](std::uint32_t c) { return c > 0; }) < 2) {
        counts[counts[0] == 0 ? 0 : 1] = 1;
    }
    std::vector<int> lengths(symbols, 0);
    for (;;) {
        // Nodes: the symbols, then the inner nodes; each knows its parent.
        std::vector<std::size_t> parent(2 * symbols, 0);
        using Node = std::pair<std::uint64_t, std::size_t>;  // weight, index
        std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
        for (std::size_t s = 0; s < symbols; ++s) {
            if (counts[s] > 0) {
                queue.emplace(counts[s], s);
            }
        }
        std::size_t next = symbols;
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[a.second] = next;
            parent[b.second] = next;
            queue.emplace(a.first + b.first, next++);
        }
        const std::size_t root = next - 1;
        int longest = 0;
        for (std::size_t s = 0; s < symbols; ++s) {
            int depth = 0;
            if (counts[s] > 0) {
                for (std::size_t n = s; n != root; n = parent[n]) {
                    ++depth;
                }
            }
            lengths[s] = depth;
            longest = std::max(longest, depth);
        }
        if (longest <= limit) {
            return lengths;
        }
        for (std::uint32_t& count : counts) {
            count = count == 0 ? 0 : (count + 1) / 2;
        }
    }
}

struct Code {
    std::uint32_t bits = 0;  // first bit lowest, as a deflate stream is read
    int length = 0;
};

// The canonical codes of `lengths`, bit-reversed for writing.
std::vector<Code> CanonicalCodes(const std::vector<int>& lengths) {
    std::array<std::uint32_t, kMaxCodeLength + 2> count{};
    for (const int length : lengths) {
        ++count[static_cast<std::size_t>(length)];
    }
    count[0] = 0;
    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits <= kMaxCodeLength; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<Code> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int length = lengths[s];
        if (length == 0) {
            continue;
        }
        const std::uint32_t value = next[static_cast<std::size_t>(length)]++;
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed = reversed << 1 | (value >> i & 1U);
        }
        codes[s] = {reversed, length};
    }
    return codes;
}

class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(std::uint32_t bits, int length) {
        buffer_ |= static_cast<std::uint64_t>(bits) << count_;
        count_ += length;
        if (count_ >= 32) {
            const auto word = static_cast<std::uint32_t>(buffer_);
            for (int i = 0; i < 4; ++i) {
                out_.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
            }
            buffer_ >>= 32;
            count_ -= 32;
        }
    }
    void Put(Code code) { Put(code.bits, code.length); }

    // The last bits, the final byte filled with zeros.
    void Finish() {
        for (; count_ > 0; count_ -= 8) {
            out_.push_back(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
        }
        count_ = 0;
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// The code lengths of both codes as the code-length alphabet writes them: 16 repeats the last length 3 to
// 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros; each with its extra bits and their count.
struct LengthToken {
    int symbol;
    int extra;
    int extraBits;
};

std::vector<LengthToken> LengthTokens(const std::vector<int>& lengths) {
    std::vector<LengthToken> tokens;
    for (std::size_t i = 0; i < lengths.size();) {
        const int length = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == length) {
            ++run;
        }
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                tokens.push_back({18, static_cast<int>(take - 11), 7});
                run -= take;
            }
            if (run >= 3) {
                tokens.push_back({17, static_cast<int>(run - 3), 3});
                run = 0;
            }
        } else {
            tokens.push_back({length, 0, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                tokens.push_back({16, static_cast<int>(take - 3), 2});
                run -= take;
            }
        }
        for (; run > 0; --run) {
            tokens.push_back({length, 0, 0});
        }
    }
    return tokens;
}

void WriteBlock(BitWriter& bits, const std::vector<Token>& tokens) {
    std::vector<std::uint32_t> counts(kLiteralLengthSymbols, 0);
    for (const Token token : tokens) {
        ++counts[token.symbol];
    }
    std::vector<int> literalLengths = CodeLengths(counts, kMaxCodeLength);
    std::size_t literalCodes = kLiteralLengthSymbols;
    while (literalCodes > 257 && literalLengths[literalCodes - 1] == 0) {
        --literalCodes;
    }
    literalLengths.resize(literalCodes);
    // Every match is at distance 1 (code 0); code 1 only makes the distance code complete.
    std::vector<int> lengths = literalLengths;
    lengths.insert(lengths.end(), {1, 1});
    const std::vector<LengthToken> lengthTokens = LengthTokens(lengths);
    std::vector<std::uint32_t> lengthCounts(19, 0);
    for (const LengthToken& token : lengthTokens) {
        ++lengthCounts[static_cast<std::size_t>(token.symbol)];
    }
    const std::vector<int> lengthCodeLengths = CodeLengths(lengthCounts, kMaxCodeLengthCodeLength);
    constexpr std::array<std::size_t, 19> kOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::size_t lengthCodes = 19;
    while (lengthCodes > 4 && lengthCodeLengths[kOrder[lengthCodes - 1]] == 0) {
        --lengthCodes;
    }

    bits.Put(0b101, 3);  // the last block, dynamic codes
    bits.Put(static_cast<std::uint32_t>(literalCodes - 257), 5);
    bits.Put(1, 5);  // two distance codes
    bits.Put(static_cast<std::uint32_t>(lengthCodes - 4), 4);
    for (std::size_t i = 0; i < lengthCodes; ++i) {
        bits.Put(static_cast<std::uint32_t>(lengthCodeLengths[kOrder[i]]), 3);
    }
    const std::vector<Code> lengthCodeCodes = CanonicalCodes(lengthCodeLengths);
    for (const LengthToken& token : lengthTokens) {
        bits.Put(lengthCodeCodes[static_cast<std::size_t>(token.symbol)]);
        bits.Put(static_cast<std::uint32_t>(token.extra), token.extraBits);
    }
    const std::vector<Code> codes = CanonicalCodes(literalLengths);
    const Code distanceOne = CanonicalCodes({1, 1})[0];
    for (const Token token : tokens) {
        bits.Put(codes[token.symbol]);
        if (token.symbol > kEndOfBlock) {
            bits.Put(token.extra, kLengthExtraBits[token.symbol - 257U]);
            bits.Put(distanceOne);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> RunLengthZlib(std::span<const std::uint8_t> data) {
    const std::vector<Token> tokens = RunTokens(data);
    std::vector<std::uint8_t> out{0x78, 0x01};  // deflate, a 32 KiB window claimed, no dictionary
    out.reserve(64 + tokens.size() * 2);
    BitWriter bits(out);
    WriteBlock(bits, tokens);
    bits.Finish();
    const std::uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return out;
}

}  // namespace bowmeter
