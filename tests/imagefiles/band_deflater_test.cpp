// The band deflater and the banded stream on their own: every stream inflates with zlib, read in pieces,
// to exactly its input, whatever the content and wherever the band edges fall; Huffman code lengths stay
// within their limit and form complete codes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "imagefiles/deflate/band_deflater.h"
#include "imagefiles/deflate/banded_deflate.h"
#include "imagefiles/deflate/huffman_lengths.h"
#include "tests/imagefiles/filtered_png.h"

namespace bowmeter {
namespace {

using testing::Bytes;

// The Kraft sum of the lengths, in units of 2^-15.
std::uint64_t KraftSum(const std::vector<std::uint8_t>& lengths) {
    std::uint64_t sum = 0;
    for (const std::uint8_t length : lengths) {
        if (length > 0) {
            sum += std::uint64_t{1} << (15 - length);
        }
    }
    return sum;
}

struct CountsCase {
    std::string name;
    std::vector<std::uint32_t> counts;
    int maxLength;
};

class CodeLengths : public ::testing::TestWithParam<CountsCase> {};

TEST_P(CodeLengths, AreCompleteWithinTheLimitAndGiveEveryUsedSymbolACode) {
    const CountsCase& c = GetParam();
    std::vector<std::uint8_t> lengths(c.counts.size());
    BuildCodeLengths(c.counts, c.maxLength, lengths);
    EXPECT_EQ(KraftSum(lengths), std::uint64_t{1} << 15);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_LE(lengths[i], c.maxLength) << "symbol " << i;
        if (c.counts[i] > 0) {
            EXPECT_GT(lengths[i], 0) << "symbol " << i;
        }
    }
    // More frequent symbols never get longer codes.
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        for (std::size_t j = 0; j < lengths.size(); ++j) {
            if (c.counts[i] > c.counts[j] && c.counts[j] > 0) {
                EXPECT_LE(lengths[i], lengths[j]) << "symbols " << i << " and " << j;
            }
        }
    }
}

std::vector<std::uint32_t> Fibonacci(std::size_t n) {
    std::vector<std::uint32_t> counts(n);
    counts[0] = 1;
    counts[1] = 1;
    for (std::size_t i = 2; i < n; ++i) {
        counts[i] = counts[i - 1] + counts[i - 2];
    }
    return counts;
}

std::vector<std::uint32_t> OneUsed(std::size_t n, std::size_t used) {
    std::vector<std::uint32_t> counts(n, 0);
    counts[used] = 1000;
    return counts;
}

INSTANTIATE_TEST_SUITE_P(Counts, CodeLengths,
                         ::testing::Values(CountsCase{"AllEqual", std::vector<std::uint32_t>(286, 7), 15},
                                           // Counts that would make a tree 29 deep: the limit must cut it.
                                           CountsCase{"FibonacciLiterals", Fibonacci(30), 15},
                                           CountsCase{"FibonacciPrecode", Fibonacci(19), 7},
                                           CountsCase{"OneUsedFirst", OneUsed(30, 0), 15},
                                           CountsCase{"OneUsedLast", OneUsed(30, 29), 15},
                                           CountsCase{"NoneUsed", std::vector<std::uint32_t>(30, 0), 15},
                                           CountsCase{"TwoUsed",
                                                      [] {
                                                          std::vector<std::uint32_t> counts(286, 0);
                                                          counts[3] = 1;
                                                          counts[256] = 900;
                                                          return counts;
                                                      }(),
                                                      15}),
                         [](const ::testing::TestParamInfo<CountsCase>& info) { return info.param.name; });

// zlib's inflate of a whole zlib stream given `piece` bytes at a time (and room for one output byte more
// than expected); empty when zlib refuses it or it does not end.
Bytes InflateInPieces(const Bytes& stream, std::size_t expectedBytes, std::size_t piece) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return {};
    }
    Bytes out(expectedBytes + 1);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = Z_OK;
    for (std::size_t at = 0; at < stream.size() && status == Z_OK; at += piece) {
        z.next_in = const_cast<Bytef*>(stream.data() + at);  // zlib only reads it
        z.avail_in = static_cast<uInt>(std::min(piece, stream.size() - at));
        status = inflate(&z, Z_NO_FLUSH);
    }
    const bool ended = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ended ? out : Bytes{};
}

// Input for the stream, made in bands of `bandBytes`, each with all the input before it as history.
Bytes DeflateBanded(const Bytes& input, std::size_t bandBytes, int threads) {
    const std::size_t bandCount = std::max<std::size_t>(1, (input.size() + bandBytes - 1) / bandBytes);
    Bytes stream;
    const BandMaker makeBand = [&](std::size_t index, std::vector<std::uint8_t>& out, BandDeflater&) {
        const std::size_t end = std::min(input.size(), (index + 1) * bandBytes);
        out.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(end));
        return std::min(index * bandBytes, end);
    };
    const StreamPieceSink sink = [&](std::span<const std::uint8_t> piece) {
        stream.insert(stream.end(), piece.begin(), piece.end());
        return true;
    };
    EXPECT_EQ(DeflateInBands(bandCount, threads, makeBand, sink), BandedDeflateStatus::kOk);
    return stream;
}

struct ContentCase {
    std::string name;
    Bytes input;
};

Bytes Repeat(std::uint8_t value, std::size_t count) {
    Bytes bytes(count, value);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Runs of every length from 1 to 300 of alternating bytes: every match length, at distance one.
Bytes EveryRunLength() {
    Bytes all;
    for (std::size_t length = 1; length <= 300; ++length) {
        all.insert(all.end(), length, static_cast<std::uint8_t>(length % 2 == 0 ? 0x55 : 0xAA));
    }
    return all;
}

// A noise block repeated at growing distances, up to the window's 32 KiB and just past it: every
// distance code, and a repeat the window no longer reaches.
Bytes RepeatsAtEveryDistance() {
    const Bytes noise = testing::RandomBytes(40, 7);
    Bytes all = noise;
    for (std::size_t gap = 1; gap <= 33000; gap = gap * 2 + 1) {
        const Bytes filler = testing::RandomBytes(gap, static_cast<std::uint32_t>(gap));
        all.insert(all.end(), filler.begin(), filler.end());
        all.insert(all.end(), noise.begin(), noise.end());
    }
    return all;
}

// Pixels of a smooth gradient with noise shared by the three channels, as the photo-like picture's rows.
Bytes PhotoLikeRows() {
    Bytes all;
    std::uint32_t state = 2463534242U;
    for (int i = 0; i < 60000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const auto noise = static_cast<std::uint8_t>(state % 9);
        all.insert(all.end(), {noise, noise, static_cast<std::uint8_t>(noise + (i % 700 == 0 ? 1 : 0))});
    }
    return all;
}

// Noise of 16 values with 50 rare ones, each at every 50,000th byte: most of the rare ones lie only in
// the bytes of a literal block that its code is not counted on.
Bytes NoiseWithRareBytes() {
    Bytes all = testing::RandomBytes(1500000, 15);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i % 1000 == 999 ? static_cast<std::uint8_t>(100 + i / 1000 % 50) : all[i] & 15U;
    }
    return all;
}

const std::vector<ContentCase>& Contents() {
    static const std::vector<ContentCase> contents = {
        {"OneByte", Bytes{42}},
        {"Constant", Repeat(0, 300000)},
        {"Noise", testing::RandomBytes(200000, 1)},
        {"EveryRunLength", EveryRunLength()},
        {"RepeatsAtEveryDistance", RepeatsAtEveryDistance()},
        {"NoiseThenRuns", Join({testing::RandomBytes(5000, 2), Repeat(9, 70000), testing::RandomBytes(3, 3),
                                Repeat(0, 258 * 3 + 1)})},
        {"PhotoLike", PhotoLikeRows()},
        // Noise long enough for blocks of literals alone, runs that bring the parsing back, and noise
        // again up to an odd end.
        {"RareBytesInLiteralBlocks", NoiseWithRareBytes()},
        {"LiteralBlocks",
         Join({testing::RandomBytes(600000, 11), Repeat(7, 300000), testing::RandomBytes(400003, 12)})},
    };
    return contents;
}

struct StreamCase {
    std::size_t content;
    std::size_t bandBytes;
    int threads;
};

class BandedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BandedStream, InflatesWithZlibToItsInputReadInAnyPieces) {
    const StreamCase c = GetParam();
    const Bytes& input = Contents()[c.content].input;
    const Bytes stream = DeflateBanded(input, c.bandBytes, c.threads);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const Bytes out = InflateInPieces(stream, input.size(), piece);
        ASSERT_EQ(out.size(), input.size()) << "in pieces of " << piece;
        const auto mismatch = std::mismatch(out.begin(), out.end(), input.begin());
        EXPECT_TRUE(mismatch.first == out.end())
            << "in pieces of " << piece << ": first difference at byte " << (mismatch.first - out.begin());
    }
}

std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases;
    for (std::size_t content = 0; content < Contents().size(); ++content) {
        // One band; bands smaller than a run or a match, so both cross band edges; bands near the window.
        for (const std::size_t bandBytes : {std::size_t{1} << 30, std::size_t{1000}, std::size_t{33000}}) {
            for (const int threads : {1, 4}) {
                cases.push_back({content, bandBytes, threads});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Contents, BandedStream, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             const StreamCase& c = info.param;
                             return Contents()[c.content].name + "_Bands" +
                                    (c.bandBytes >= (std::size_t{1} << 30) ? std::string("One")
                                                                           : std::to_string(c.bandBytes)) +
                                    "_Threads" + std::to_string(c.threads);
                         });

// After noise has made the deflater take blocks of literals alone, a long run is parsed into matches
// again: as literals it would take a bit a byte at least (37 kB here).
TEST(BandedStream, RunsAfterLongNoiseAreParsedAgain) {
    const Bytes input =
        Join({testing::RandomBytes(600000, 13), Repeat(7, 300000), testing::RandomBytes(400000, 14)});
    const Bytes stream = DeflateBanded(input, std::size_t{1} << 30, 1);
    EXPECT_EQ(InflateInPieces(stream, input.size(), 4096), input);
    EXPECT_LT(stream.size(), 1000000 + 1000000 / 100 + 4000);
}

TEST(BandedStream, HistoryLetsABandRepeatTheOneBefore) {
    // Two bands of the same noise: the second is a repeat of the first, so with the first as its history
    // it takes a few hundred bytes instead of the noise's own size again.
    const Bytes noise = testing::RandomBytes(30000, 5);
    const Bytes input = Join({noise, noise});
    const Bytes primed = DeflateBanded(input, noise.size(), 2);
    EXPECT_LT(primed.size(), noise.size() + 2000);
    EXPECT_EQ(InflateInPieces(primed, input.size(), 4096), input);
}

TEST(BandedStream, NoiseRepeatedInOneBandIsFoundWhileSkimming) {
    // Noise sends the parser skimming, with a probe only every few positions; the repeat must still be
    // found, whatever the remainder of its distance, and extended back to where it starts.
    for (const std::size_t shift : {0, 1, 3, 7}) {
        const Bytes noise = testing::RandomBytes(12000, 8);
        const Bytes input =
            Join({testing::RandomBytes(100, 9), noise, testing::RandomBytes(shift, 10), noise});
        const Bytes stream = DeflateBanded(input, input.size(), 1);
        EXPECT_LT(stream.size(), noise.size() + shift + 1600) << "shift " << shift;
        EXPECT_EQ(InflateInPieces(stream, input.size(), 4096), input) << "shift " << shift;
    }
}

TEST(BandedStream, FailingSinkStopsTheWork) {
    const Bytes input = testing::RandomBytes(100000, 6);
    int pieces = 0;
    const BandMaker makeBand = [&](std::size_t index, std::vector<std::uint8_t>& out, BandDeflater&) {
        out.assign(input.begin() + static_cast<std::ptrdiff_t>(index * 1000),
                   input.begin() + static_cast<std::ptrdiff_t>((index + 1) * 1000));
        return std::size_t{0};
    };
    const StreamPieceSink sink = [&](std::span<const std::uint8_t>) { return ++pieces < 3; };
    EXPECT_EQ(DeflateInBands(100, 4, makeBand, sink), BandedDeflateStatus::kSinkFailed);
    EXPECT_EQ(pieces, 3);
}

TEST(BandedStream, ZlibHeaderPassesItsCheck) {
    const std::array<std::uint8_t, 2> header = ZlibHeader();
    EXPECT_EQ(header[0], 0x78);
    EXPECT_EQ((header[0] * 256 + header[1]) % 31, 0);
}

}  // namespace
}  // namespace bowmeter
