// The literal writer against the bit writer taking one literal at a time: the same bits for every code,
// run length (both sides of the 64 literals a vector step takes) and number of bits held before.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/deflate/bit_writer.h"
#include "imagefiles/deflate/huffman_lengths.h"
#include "imagefiles/deflate/literal_writer.h"
#include "tests/imagefiles/filtered_png.h"

namespace bowmeter {
namespace {

using testing::Bytes;

struct Code {
    std::array<std::uint16_t, 256> codes{};
    std::array<std::uint8_t, 256> lengths{};
};

// The Huffman code of `counts` within the writer's limit.
Code CodeFor(const std::vector<std::uint32_t>& counts) {
    Code code;
    BuildCodeLengths(counts, kMaxLiteralWriterBits, code.lengths);
    BuildReversedCodes(code.lengths, code.codes);
    return code;
}

struct CodeCase {
    std::string name;
    std::vector<std::uint32_t> counts;
};

std::vector<CodeCase> CodeCases() {
    std::vector<std::uint32_t> even(256, 1);
    // Counts halving from byte to byte: lengths from 1 bit up to the limit.
    std::vector<std::uint32_t> skewed(256, 1);
    for (std::size_t b = 0; b < 31; ++b) {
        skewed[b] = 1U << (31 - b);
    }
    std::vector<std::uint32_t> three(256, 0);
    three[0] = 100;
    three[7] = 50;
    three[255] = 50;
    return {{"Even", even}, {"Skewed", skewed}, {"ThreeBytes", three}};
}

// Bytes that the code has codes for.
Bytes LiteralsFor(const Code& code, std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> coded;
    for (std::size_t b = 0; b < 256; ++b) {
        if (code.lengths[b] != 0) {
            coded.push_back(static_cast<std::uint8_t>(b));
        }
    }
    Bytes literals = testing::RandomBytes(count, seed);
    for (std::uint8_t& literal : literals) {
        literal = coded[literal % coded.size()];
    }
    return literals;
}

// The written bytes, padded to a whole byte, after `held` bits of ones.
Bytes Written(const Bytes& literals, int held, const auto& write) {
    Bytes out(literals.size() * 2 + 32, 0);
    BitWriter writer(out.data(), (std::uint64_t{1} << held) - 1, held);
    writer = write(writer);
    writer.Align();
    out.resize(static_cast<std::size_t>(writer.End() - out.data()));
    return out;
}

TEST(LiteralWriter, WritesTheBitsOfOneLiteralAtATime) {
    for (const CodeCase& c : CodeCases()) {
        const Code code = CodeFor(c.counts);
        const LiteralWriter literalWriter(code.codes, code.lengths);
        for (const std::size_t count : {0, 1, 5, 63, 64, 65, 200, 4099}) {
            const Bytes literals = LiteralsFor(code, count, static_cast<std::uint32_t>(count + 1));
            for (const int held : {0, 3, 7}) {
                const Bytes expected = Written(literals, held, [&](BitWriter writer) {
                    for (const std::uint8_t literal : literals) {
                        writer.Put(code.codes[literal], code.lengths[literal]);
                        writer.Flush();
                    }
                    return writer;
                });
                const Bytes written = Written(literals, held, [&](BitWriter writer) {
                    return literalWriter.Write(literals.data(), literals.size(), writer);
                });
                EXPECT_EQ(written, expected)
                    << c.name << ", " << count << " literals after " << held << " bits";
            }
        }
    }
}

}  // namespace
}  // namespace bowmeter
