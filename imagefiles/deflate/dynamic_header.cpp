/*
 * Turns a block's literal/length and distance code lengths into the header of a dynamic deflate
 * block, then writes it. Making comes first because the code-length code is built from counts of
 * the run-length symbols, so the whole list must exist before a bit goes out. The writing step
 * takes the finished header as it is and leaves the writer just after it, ready for the block's
 * symbols.
 */
#include "imagefiles/deflate/dynamic_header.h"

#include <algorithm>

#include "imagefiles/deflate/huffman_lengths.h"

namespace bowmeter {

namespace {

// The order in which the code-length code's lengths are sent.
constexpr std::array<std::uint8_t, 19> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<std::uint8_t, 19> kPrecodeExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 2, 3, 7};

// Covers the input with maximal runs of equal lengths. The caller passes both alphabets joined, so
// a run may cross from the literal lengths into the distance lengths.
std::vector<LengthSymbol> RunLengthCode(std::span<const std::uint8_t> lengths) {
    std::vector<LengthSymbol> out;
    for (std::size_t i = 0; i < lengths.size();) {
        const std::uint8_t length = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == length) {
            ++run;
        }
        i += run;
        if (length == 0) {
            while (run >= 11) {
                // 140 zeros give 18 with extra 127 (138 zeros), and the 2 left are too few for 17,
                // so they go as plain zeros below.
                const std::size_t take = std::min<std::size_t>(run, 138);
                out.push_back({18, static_cast<std::uint8_t>(take - 11)});
                run -= take;
            }
            if (run >= 3) {
                out.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            // Symbol 16 repeats the length before it, so the first is sent plainly: eight 5s
            // become 5, 16 with extra 3 (six more), then 5.
            out.push_back({length, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                out.push_back({16, static_cast<std::uint8_t>(take - 3)});
                run -= take;
            }
        }
        for (; run > 0; --run) {
            out.push_back({length, 0});
        }
    }
    return out;
}

}  // namespace

DynamicHeader MakeDynamicHeader(std::span<const std::uint8_t, 286> literalLengths,
                                std::span<const std::uint8_t, 30> distanceLengths) {
    DynamicHeader header;
    header.literalsSent = 286;
    // Has no lower bound: the end-of-block symbol 256 must have a length, which keeps the count at
    // 257 or more.
    while (literalLengths[header.literalsSent - 1] == 0) {
        --header.literalsSent;
    }
    header.distancesSent = 30;
    while (header.distancesSent > 1 && distanceLengths[header.distancesSent - 1] == 0) {
        --header.distancesSent;
    }
    std::array<std::uint8_t, 286 + 30> allLengths{};
    std::copy_n(literalLengths.begin(), header.literalsSent, allLengths.begin());
    std::copy_n(distanceLengths.begin(), header.distancesSent,
                allLengths.begin() + static_cast<std::ptrdiff_t>(header.literalsSent));
    header.lengthSymbols =
        RunLengthCode(std::span(allLengths).first(header.literalsSent + header.distancesSent));
    std::array<std::uint32_t, 19> precodeCounts{};
    for (const LengthSymbol& s : header.lengthSymbols) {
        ++precodeCounts[s.symbol];
    }
    // Seven bits at most, since each of these lengths is sent in three bits.
    BuildCodeLengths(precodeCounts, 7, header.precodeLengths);
    BuildReversedCodes(header.precodeLengths, header.precodeCodes);
    header.precodeSent = 19;
    while (header.precodeSent > 4 && header.precodeLengths[kPrecodeOrder[header.precodeSent - 1]] == 0) {
        --header.precodeSent;
    }
    return header;
}

void PutDynamicHeader(BitWriter& writer, const DynamicHeader& header, bool final) {
    writer.Put(final ? 1 : 0, 1);
    writer.Put(2, 2);  // dynamic Huffman codes
    writer.Put(header.literalsSent - 257, 5);
    writer.Put(header.distancesSent - 1, 5);
    writer.Put(header.precodeSent - 4, 4);
    writer.Flush();
    for (std::size_t k = 0; k < header.precodeSent; ++k) {
        writer.Put(header.precodeLengths[kPrecodeOrder[k]], 3);
        writer.Flush();
    }
    // A symbol takes at most 7 + 7 bits, within the two bytes MaxBytes counts for it.
    for (const LengthSymbol& s : header.lengthSymbols) {
        writer.Put(header.precodeCodes[s.symbol], header.precodeLengths[s.symbol]);
        writer.Put(s.extra, kPrecodeExtraBits[s.symbol]);
        writer.Flush();
    }
}

}  // namespace bowmeter
