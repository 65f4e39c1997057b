// The strict inflater on its own, against zlib's inflate: every stream that zlib inflates comes out the
// same to the byte, whatever the size of the pieces it is read in; every stream that zlib refuses is
// refused, with the status named for the rule it breaks, and nothing it handed out before differs from
// what zlib made of the same bits.

#include "imagefiles/deflate/strict_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imagefiles/deflate/inflate_table_sizes.h"
#include "tests/imagefiles/deflate_writer.h"
#include "tests/imagefiles/filtered_png.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
void PrintTo(InflateStatus status, std::ostream* out) { *out << InflateStatusName(status); }
}  // namespace bowmeter

namespace bowmeter::testing {
namespace {

// What zlib's inflate makes of a whole stream: the bytes it wrote, and whether it took the stream (the
// stream ended with its checksum right and nothing after it).
struct ZlibOutcome {
    Bytes inflated;
    bool accepted = false;
};

ZlibOutcome InflateWithZlib(const Bytes& stream) {
    ZlibOutcome outcome;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        ADD_FAILURE() << "inflateInit failed";
        return outcome;
    }
    Bytes input = stream;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(input.size());
    std::array<std::uint8_t, 1 << 16> buffer{};
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        outcome.inflated.insert(outcome.inflated.end(), buffer.begin(),
                                buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() - z.avail_out));
    }
    outcome.accepted = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return outcome;
}

// What the strict inflater makes of it, read in pieces of `piece` bytes.
struct StrictOutcome {
    Bytes inflated;  // every byte handed out
    InflateStatus status = InflateStatus::kOk;
};

// `Input` is the whole stream or its parts.
template <class Input>
StrictOutcome InflateStrictly(const Input& input, std::uint64_t expectedBytes, std::size_t piece) {
    StrictOutcome outcome;
    StrictInflater inflater(input, expectedBytes, piece);
    if (!inflater.Ready()) {
        outcome.status = inflater.Status();
        return outcome;
    }
    while (outcome.inflated.size() < expectedBytes) {
        const std::size_t want = std::min<std::uint64_t>(piece, expectedBytes - outcome.inflated.size());
        const std::span<const std::uint8_t> got = inflater.Fill(want);
        if (got.size() < want) {
            EXPECT_TRUE(got.empty()) << "a short piece that is not empty";
            EXPECT_NE(inflater.Status(), InflateStatus::kOk) << "a short piece without a reason";
            outcome.status = inflater.Status();
            return outcome;
        }
        outcome.inflated.insert(outcome.inflated.end(), got.begin(),
                                got.begin() + static_cast<std::ptrdiff_t>(want));
        inflater.Consume(want);
    }
    const bool finished = inflater.Finish();
    EXPECT_EQ(finished, inflater.Status() == InflateStatus::kOk);
    outcome.status = inflater.Status();
    return outcome;
}

struct CaseStream {
    Bytes stream;
    InflateStatus status = InflateStatus::kOk;
    // The bytes the inflater is told to expect; by default as many as zlib writes.
    std::optional<std::uint64_t> expectedBytes;
    bool faultAfterTheData = false;  // the deflate data is whole; the fault lies in what follows it
};

struct InflateCase {
    const char* name;
    std::function<CaseStream()> make;
};

// zlib's deflate of `raw` with the given settings, a sync flush every `flushEvery` bytes (0: none).
Bytes Deflate(const Bytes& raw, int level, int strategy = Z_DEFAULT_STRATEGY, std::size_t flushEvery = 0,
              int windowBits = 15) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())) + 64 + raw.size() / 100 * 6);
    Bytes input = raw;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t step = flushEvery == 0 ? raw.size() - at : std::min(flushEvery, raw.size() - at);
        z.next_in = input.data() + at;
        z.avail_in = static_cast<uInt>(step);
        at += step;
        const bool last = at == raw.size();
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (last) {
            EXPECT_EQ(result, Z_STREAM_END);
            break;
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text-like bytes: words from a small vocabulary, so that matches of every length turn up.
Bytes TextLike(std::size_t count, std::uint32_t seed) {
    static const char* const kWords[] = {"arc ",      "bend ",       "the ",    "strip ", "of ", "steel ",
                                         "measured ", "curvature\n", "radius ", "0.125 ", "mm ", "sample "};
    const Bytes choice = RandomBytes(count, seed);
    Bytes text;
    for (std::size_t i = 0; text.size() < count; ++i) {
        const std::string word = kWords[choice[i % choice.size()] % 12];
        text.insert(text.end(), word.begin(), word.end());
    }
    text.resize(count);
    return text;
}

CaseStream Valid(Bytes stream) { return CaseStream{std::move(stream), InflateStatus::kOk, {}}; }
CaseStream Refused(Bytes stream, InflateStatus status, std::optional<std::uint64_t> expected = {}) {
    return CaseStream{std::move(stream), status, expected};
}
CaseStream RefusedAfterTheData(Bytes stream, InflateStatus status,
                               std::optional<std::uint64_t> expected = {}) {
    return CaseStream{std::move(stream), status, expected, true};
}

// A complete literal/length code of all 286 symbols (226 of 8 bits, 60 of 9) and a complete distance code
// of all 30 (2 of 4 bits, 28 of 5).
std::vector<int> AllLiteralLengths() {
    std::vector<int> lengths(286, 9);
    std::fill_n(lengths.begin(), 226, 8);
    return lengths;
}
std::vector<int> AllDistanceLengths() {
    std::vector<int> lengths(30, 5);
    lengths[0] = lengths[1] = 4;
    return lengths;
}

// Random literals enough for the farthest distance, then every length symbol with its smallest and
// largest extra bits against every distance symbol with its smallest and largest extra bits.
void WriteEveryLengthAndDistance(DeflateWriter& writer) {
    for (const std::uint8_t byte : RandomBytes(33000, 5)) {
        writer.Literal(byte);
    }
    for (int l = 257; l <= 285; ++l) {
        for (int d = 0; d < 30; ++d) {
            const auto [shortest, longest] = LengthRange(l);
            const auto [nearest, farthest] = DistanceRange(d);
            for (const int length : {shortest, longest}) {
                for (const int distance : {nearest, farthest}) {
                    const SymbolWithExtra ls = LengthSymbol(length);
                    const SymbolWithExtra ds = DistanceSymbolOf(distance);
                    // Length 258 by symbol 284 as well as by 285.
                    const int lengthExtraBits = l == 285 ? 0 : ls.symbol == l ? ls.extraBits : 5;
                    writer.MatchWith({l, lengthExtraBits, length - LengthRange(l).first}, ds);
                }
            }
        }
    }
}

// A stream of one final fixed block that writes literal 0 `literals` times and then calls `tail`. For a
// tail that zlib refuses, 16 bytes of zeros follow, so that the inflater meets the fault in its bulk loop
// (which runs while 8 bytes of data are left) as well as in its careful steps.
Bytes FixedStream(int literals, const std::function<void(DeflateWriter&)>& tail, bool refused = true) {
    DeflateWriter writer;
    writer.FixedBlock(true);
    for (int i = 0; i < literals; ++i) {
        writer.Literal(0);
    }
    tail(writer);
    if (refused) {
        writer.Bits(0, 128);
    }
    return writer.Zlib();
}

// The dynamic block header for lengths that no valid block carries, then an end of block in a fixed
// code's bits, which the inflater never reaches.
Bytes DynamicHeaderStream(const std::vector<int>& literalLengths, const std::vector<int>& distanceLengths) {
    DeflateWriter writer;
    writer.DynamicBlock(true, literalLengths, distanceLengths);
    writer.Bits(0, 16);
    return writer.Zlib();
}

Bytes RawHeaderStream(int literalCount, int distanceCount, const std::vector<int>& precode,
                      const std::vector<std::pair<int, int>>& items) {
    DeflateWriter writer;
    writer.RawDynamicBlock(true, literalCount, distanceCount, precode, items);
    writer.Bits(0, 16);
    return writer.Zlib();
}

std::vector<int> FourBitPrecode() {
    std::vector<int> precode(19, 4);
    precode[16] = precode[17] = precode[18] = 0;
    return precode;
}

// A precode in which every symbol has a codeword: 16 of 4 bits split so that 16, 17 and 18 fit too.
std::vector<int> FullPrecode() {
    std::vector<int> precode(19, 5);
    std::fill_n(precode.begin(), 13, 4);  // 13 * 2 + 6 = 32 fifths
    return precode;
}

// The largest table a complete code of `symbols` symbols with codewords of at most `maxBits` bits takes
// with `rootBits` root bits, as zlib's `enough` counts it, and one code that takes it (its codeword
// lengths, longest last).
//
// In canonical order the codewords longer than the root bits come last, sorted by length, and fill the
// root entries that point to subtables one after the other. A subtable is as large as the longest
// codeword it holds needs, 2^(D - root) entries for a longest codeword of D bits; the fewest codewords
// that fill one whose codewords are no shorter than A bits are 2^(A - root) - 1 of A bits and a chain
// down to two of D bits: 2^(A - root) + D - A of them. The codewords of at most the root bits fill the
// other root entries, with as few codewords as the number of those entries has bits set. The largest
// total over every number of subtables and every choice of their depths (each subtable's shortest
// codeword no shorter than the longest of the one before) is the bound.
struct TableBound {
    std::size_t entries = 0;
    std::vector<int> lengths;
};

TableBound ComputeTableBound(int symbols, int rootBits, int maxBits) {
    const int deepest = maxBits - rootBits;  // subtable index bits at most
    const int rootSize = 1 << rootBits;
    TableBound bound{static_cast<std::size_t>(rootSize), {}};
    if (deepest <= 0) {
        return bound;
    }
    constexpr int kNone = -1;
    // best[s][a][b]: the most subtable entries that s more subtables, each with codewords of at least a
    // bits past the root, can take with b codewords; kNone when they cannot be filled.
    const auto index = [&](int s, int a, int b) {
        return (static_cast<std::size_t>(s) * static_cast<std::size_t>(deepest + 1) +
                static_cast<std::size_t>(a)) *
                   static_cast<std::size_t>(symbols + 1) +
               static_cast<std::size_t>(b);
    };
    std::vector<int> best(index(rootSize + 1, 0, 0), kNone);
    for (int a = 1; a <= deepest; ++a) {
        for (int b = 0; b <= symbols; ++b) {
            best[index(0, a, b)] = 0;
        }
    }
    const auto cost = [](int a, int d) { return (1 << a) + d - a; };
    for (int s = 1; s <= rootSize; ++s) {
        for (int a = 1; a <= deepest; ++a) {
            for (int b = 0; b <= symbols; ++b) {
                int most = kNone;
                for (int d = a; d <= deepest; ++d) {
                    const int c = cost(a, d);
                    if (c <= b && best[index(s - 1, d, b - c)] != kNone) {
                        most = std::max(most, (1 << d) + best[index(s - 1, d, b - c)]);
                    }
                }
                best[index(s, a, b)] = most;
            }
        }
    }
    int bestSubtables = 0;
    for (int s = 1; s <= rootSize; ++s) {
        const int shortCodes = __builtin_popcount(static_cast<unsigned>(rootSize - s));
        if (shortCodes > symbols || best[index(s, 1, symbols - shortCodes)] == kNone) {
            continue;
        }
        const int entries = rootSize + best[index(s, 1, symbols - shortCodes)];
        if (static_cast<std::size_t>(entries) > bound.entries) {
            bound.entries = static_cast<std::size_t>(entries);
            bestSubtables = s;
        }
    }
    if (bestSubtables == 0) {
        return bound;
    }
    // One code that takes the bound: the short codewords, then the subtables one by one.
    const int s0 = bestSubtables;
    const int left = rootSize - s0;
    for (int bit = rootBits - 1; bit >= 0; --bit) {
        if ((left >> bit) & 1) {
            bound.lengths.push_back(rootBits - bit);
        }
    }
    int budget = symbols - __builtin_popcount(static_cast<unsigned>(left));
    int a = 1;
    for (int s = s0; s > 0; --s) {
        for (int d = a; d <= deepest; ++d) {
            const int c = cost(a, d);
            if (c <= budget && best[index(s - 1, d, budget - c)] != kNone &&
                (1 << d) + best[index(s - 1, d, budget - c)] == best[index(s, a, budget)]) {
                // 2^a - 1 codewords of a bits, then one each of a + 1 .. d - 1 bits and two of d bits.
                bound.lengths.insert(bound.lengths.end(), static_cast<std::size_t>((1 << a) - 1),
                                     rootBits + a);
                for (int depth = a + 1; depth < d; ++depth) {
                    bound.lengths.push_back(rootBits + depth);
                }
                bound.lengths.insert(bound.lengths.end(), d > a ? 2 : 1, rootBits + d);
                budget -= c;
                a = d;
                break;
            }
        }
    }
    std::sort(bound.lengths.begin(), bound.lengths.end());
    return bound;
}

// The literal/length code that takes the most table entries, with symbol 256 (end of block) among its
// symbols, and the distance code that does.
std::vector<int> WorstLiteralLengths() {
    const TableBound bound = ComputeTableBound(286, inflate_tables::kLiteralLengthRootBits, 15);
    std::vector<int> lengths(286, 0);
    std::size_t next = 0;
    for (int symbol = 0; symbol < 286 && next < bound.lengths.size(); ++symbol) {
        // Keep one length for symbol 256 while the symbols before it take theirs.
        if (symbol >= 256 || next + 1 < bound.lengths.size()) {
            lengths[static_cast<std::size_t>(symbol)] = bound.lengths[next++];
        }
    }
    return lengths;
}
std::vector<int> WorstDistanceLengths() {
    const TableBound bound = ComputeTableBound(30, inflate_tables::kDistanceRootBits, 15);
    std::vector<int> lengths(bound.lengths);
    lengths.resize(30, 0);
    return lengths;
}

// A block of literals with codewords of 2 to 4 bits, so that every two literals in a row are decoded as
// one pair, between matches of 3 bytes one back. It ends in a match, then literals 1 and 2 (one pair) and
// the end of block, so that an expected size one byte short falls between the two literals of that pair.
Bytes PairedLiteralsStream() {
    std::vector<int> literal(258, 0);
    literal[0] = literal[1] = 2;
    literal[2] = literal[4] = literal[257] = 3;
    literal[3] = literal[256] = 4;
    DeflateWriter writer;
    writer.DynamicBlock(true, literal, {1});
    const Bytes choice = RandomBytes(5000, 24);
    for (std::size_t i = 0; i < choice.size(); ++i) {
        if (i > 0 && choice[i] % 8 == 0) {
            writer.Match(3, 1);
        } else {
            writer.Literal(choice[i] % 5);
        }
    }
    writer.Match(3, 1);
    writer.Literal(1);
    writer.Literal(2);
    writer.EndOfBlock();
    return writer.Zlib();
}

const InflateCase kCases[] = {
    // Streams of zlib's own deflate.
    {"Empty", [] { return Valid(Deflate({}, 6)); }},
    {"StoredBlocks", [] { return Valid(Deflate(RandomBytes(200000, 1), 0)); }},
    {"Level1Random", [] { return Valid(Deflate(RandomBytes(100000, 2), 1)); }},
    {"Level6Text", [] { return Valid(Deflate(TextLike(300000, 3), 6)); }},
    {"Level9Text", [] { return Valid(Deflate(TextLike(300000, 4), 9)); }},
    {"FixedBlocks", [] { return Valid(Deflate(TextLike(100000, 5), 6, Z_FIXED)); }},
    {"HuffmanOnly", [] { return Valid(Deflate(TextLike(100000, 6), 6, Z_HUFFMAN_ONLY)); }},
    {"RunLengths", [] { return Valid(Deflate(FilterRows(FilteredPngSpec{}), 6, Z_RLE)); }},
    {"SyncFlushedBlocks", [] { return Valid(Deflate(TextLike(100000, 7), 6, Z_DEFAULT_STRATEGY, 777)); }},
    {"MatchesReaching32KiB",
     [] {
         Bytes raw = RandomBytes(32768, 8);
         const Bytes again = raw;
         raw.insert(raw.end(), again.begin(), again.end());
         raw.insert(raw.end(), again.begin(), again.begin() + 1000);
         return Valid(Deflate(raw, 9));
     }},
    {"SmallWindowHeader",  // zlib reads references up to 32 KiB back whatever the header declares
     [] { return Valid(Deflate(TextLike(5000, 9), 6, Z_DEFAULT_STRATEGY, 0, 9)); }},
    // Streams written symbol by symbol.
    {"FixedEveryLengthAndDistance",
     [] {
         DeflateWriter writer;
         writer.FixedBlock(true);
         WriteEveryLengthAndDistance(writer);
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},
    {"DynamicEveryLengthAndDistance",
     [] {
         DeflateWriter writer;
         writer.DynamicBlock(true, AllLiteralLengths(), AllDistanceLengths());
         WriteEveryLengthAndDistance(writer);
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},
    {"DynamicCodewordsOf1To15Bits",
     [] {
         // Literals 0..6 of 1 to 7 bits; the other literals, end of block and lengths 3..8 of 15 bits.
         std::vector<int> literal(263, 15);
         for (int i = 0; i < 7; ++i) {
             literal[static_cast<std::size_t>(i)] = i + 1;
         }
         std::vector<int> distance(16, 15);
         for (int i = 0; i < 14; ++i) {
             distance[static_cast<std::size_t>(i)] = i + 1;
         }
         DeflateWriter writer;
         writer.DynamicBlock(true, literal, distance);
         const Bytes choice = RandomBytes(20000, 10);
         for (std::size_t i = 0; i < choice.size(); ++i) {
             if (i > 300 && choice[i] % 5 == 0) {
                 writer.Match(3 + choice[i] % 6, 1 + (choice[i - 1] % 16) * (choice[i - 2] % 16));
             } else {
                 writer.Literal(choice[i] % 3 == 0 ? choice[i] % 7 : choice[i]);
             }
         }
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},
    {"PairedLiterals", [] { return Valid(PairedLiteralsStream()); }},
    {"OneDistanceCodeword",  // an incomplete code that zlib allows: one distance codeword of one bit
     [] {
         DeflateWriter writer;
         writer.DynamicBlock(true, AllLiteralLengths(), {1});
         writer.Literal(7);
         for (int i = 0; i < 100; ++i) {
             writer.Match(258, 1);
         }
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},
    {"NoDistanceCodes",
     [] {
         DeflateWriter writer;
         writer.DynamicBlock(true, AllLiteralLengths(), {0});
         for (const std::uint8_t byte : RandomBytes(5000, 11)) {
             writer.Literal(byte);
         }
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},
    {"OnlyEndOfBlock",  // a literal/length code of one codeword of one bit
     [] {
         std::vector<int> literal(257, 0);
         literal[256] = 1;
         DeflateWriter writer;
         writer.DynamicBlock(true, literal, {0});
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},
    {"StoredFixedDynamicStoredBlocks",
     [] {
         DeflateWriter writer;
         writer.StoredBlock(false, RandomBytes(70000 % 65536, 12));
         writer.FixedBlock(false);
         WriteEveryLengthAndDistance(writer);
         writer.EndOfBlock();
         writer.DynamicBlock(false, AllLiteralLengths(), AllDistanceLengths());
         writer.Match(258, 32768);
         writer.EndOfBlock();
         writer.StoredBlock(false, {});
         writer.StoredBlock(true, RandomBytes(10, 13));
         return Valid(writer.Zlib());
     }},
    {"LargestLiteralLengthTable",
     [] {
         const std::vector<int> literal = WorstLiteralLengths();
         DeflateWriter writer;
         writer.DynamicBlock(true, literal, WorstDistanceLengths());
         for (int s = 0; s < 256; ++s) {
             if (literal[static_cast<std::size_t>(s)] > 0) {
                 writer.Literal(s);
             }
         }
         if (literal[257] > 0) {
             writer.Match(3, 1);
         }
         writer.EndOfBlock();
         return Valid(writer.Zlib());
     }},

    // Streams that zlib refuses, each for one rule.
    {"HeaderNotDeflate",
     [] {
         return Refused({0x79, 0x18, 3, 0}, InflateStatus::kBadZlibHeader);
     }},
    {"HeaderWindowAbove32KiB",
     [] {
         return Refused({0x88, 0x1C, 3, 0}, InflateStatus::kBadZlibHeader);
     }},
    {"HeaderCheckBitsWrong",
     [] {
         return Refused({0x78, 0x9D, 3, 0}, InflateStatus::kBadZlibHeader);
     }},
    {"HeaderPresetDictionary",
     [] {
         return Refused({0x78, 0xBB, 0, 0, 0, 1, 3, 0}, InflateStatus::kPresetDictionary);
     }},
    {"OnlyTheHeader",
     [] {
         return Refused({0x78, 0x9C}, InflateStatus::kTruncatedInput, 1);
     }},
    {"BlockType3",
     [] {
         DeflateWriter writer;
         writer.Bits(1 | (3 << 1), 3);
         writer.Bits(0, 16);
         return Refused(writer.Zlib(), InflateStatus::kBadBlockType);
     }},
    {"StoredLengthComplementWrong",
     [] {
         DeflateWriter writer;
         writer.StoredBlock(true, RandomBytes(100, 14), true);
         return Refused(writer.Zlib(), InflateStatus::kBadStoredLength);
     }},
    {"287LiteralLengthSymbols",
     [] {
         return Refused(RawHeaderStream(287, 1, FourBitPrecode(), {}), InflateStatus::kTooManyLengthSymbols);
     }},
    {"31DistanceSymbols",
     [] {
         return Refused(RawHeaderStream(257, 31, FourBitPrecode(), {}),
                        InflateStatus::kTooManyDistanceSymbols);
     }},
    {"PrecodeOverSubscribed",
     [] {
         std::vector<int> precode = FourBitPrecode();
         precode[16] = 4;
         return Refused(RawHeaderStream(257, 1, precode, {}), InflateStatus::kBadPrecode);
     }},
    {"PrecodeIncomplete",
     [] {
         std::vector<int> precode = FourBitPrecode();
         precode[15] = 0;
         return Refused(RawHeaderStream(257, 1, precode, {}), InflateStatus::kBadPrecode);
     }},
    {"RepeatBeforeAnyLength",
     [] {
         return Refused(RawHeaderStream(257, 1, FullPrecode(), {{16, 0}}),
                        InflateStatus::kRepeatWithoutLength);
     }},
    {"RepeatPastTheLengths",
     [] {
         return Refused(RawHeaderStream(257, 1, FullPrecode(), {{18, 127}, {18, 127}, {18, 127}}),
                        InflateStatus::kTooManyCodeLengths);
     }},
    {"NoEndOfBlockCodeword",
     [] {
         std::vector<int> literal = AllLiteralLengths();
         literal[256] = 0;
         literal[285] = 8;  // still complete: one 9-bit codeword fewer, one 9-bit codeword made 8 bits
         return Refused(DynamicHeaderStream(literal, AllDistanceLengths()), InflateStatus::kNoEndOfBlockCode);
     }},
    {"LiteralLengthOverSubscribed",
     [] {
         std::vector<int> literal = AllLiteralLengths();
         literal[285] = 8;
         return Refused(DynamicHeaderStream(literal, AllDistanceLengths()),
                        InflateStatus::kBadLiteralLengthLengths);
     }},
    {"LiteralLengthIncomplete",
     [] {
         std::vector<int> literal = AllLiteralLengths();
         literal[285] = 0;
         return Refused(DynamicHeaderStream(literal, AllDistanceLengths()),
                        InflateStatus::kBadLiteralLengthLengths);
     }},
    {"DistanceIncomplete",
     [] {
         std::vector<int> distance = AllDistanceLengths();
         distance[29] = 0;
         return Refused(DynamicHeaderStream(AllLiteralLengths(), distance),
                        InflateStatus::kBadDistanceLengths);
     }},
    {"DistanceOneCodewordOfTwoBits",
     [] {
         return Refused(DynamicHeaderStream(AllLiteralLengths(), {2}), InflateStatus::kBadDistanceLengths);
     }},
    {"UnusedHalfOfOneDistanceCodeword",
     [] {
         DeflateWriter writer;
         writer.DynamicBlock(true, AllLiteralLengths(), {1});
         writer.Literal(7);
         writer.Symbol(257);
         writer.Codeword(1, 1);  // the bit pattern that the one codeword (0) leaves unused
         writer.Bits(0, 128);    // data enough for the bulk loop to start
         return Refused(writer.Zlib(), InflateStatus::kNoCodeword);
     }},
    {"DistanceWithNoDistanceCode",
     [] {
         DeflateWriter writer;
         writer.DynamicBlock(true, AllLiteralLengths(), {0});
         writer.Literal(7);
         writer.Symbol(257);
         writer.Bits(0, 128);  // data enough for the bulk loop to start
         return Refused(writer.Zlib(), InflateStatus::kNoCodeword);
     }},
    {"UnusedHalfOfOneLiteralLengthCodeword",
     [] {
         std::vector<int> literal(257, 0);
         literal[256] = 1;
         DeflateWriter writer;
         writer.DynamicBlock(true, literal, {0});
         writer.Codeword(1, 1);
         writer.Bits(0, 128);  // data enough for the bulk loop to start
         return Refused(writer.Zlib(), InflateStatus::kNoCodeword);
     }},
    {"FixedLengthSymbol286",
     [] {
         return Refused(FixedStream(10,
                                    [](DeflateWriter& w) {
                                        w.Symbol(286);
                                        w.DistanceSymbol(0);
                                    }),
                        InflateStatus::kRefusedLengthSymbol);
     }},
    {"FixedLengthSymbol287",
     [] {
         return Refused(FixedStream(10,
                                    [](DeflateWriter& w) {
                                        w.Symbol(287);
                                        w.DistanceSymbol(0);
                                    }),
                        InflateStatus::kRefusedLengthSymbol);
     }},
    {"FixedDistanceSymbol30",
     [] {
         return Refused(FixedStream(100,
                                    [](DeflateWriter& w) {
                                        w.Symbol(257);
                                        w.DistanceSymbol(30);
                                        w.Bits(0, 13);
                                    }),
                        InflateStatus::kRefusedDistanceSymbol);
     }},
    {"FixedDistanceSymbol31",
     [] {
         return Refused(FixedStream(100,
                                    [](DeflateWriter& w) {
                                        w.Symbol(257);
                                        w.DistanceSymbol(31);
                                        w.Bits(0, 13);
                                    }),
                        InflateStatus::kRefusedDistanceSymbol);
     }},
    {"DistanceBeforeTheFirstByte",
     [] {
         return Refused(FixedStream(0, [](DeflateWriter& w) { w.Match(3, 1); }),
                        InflateStatus::kDistanceTooFarBack);
     }},
    {"DistanceOneTooFar",
     [] {
         return Refused(FixedStream(100, [](DeflateWriter& w) { w.Match(10, 101); }),
                        InflateStatus::kDistanceTooFarBack);
     }},
    {"CutInTheDeflateData",
     [] {
         const Bytes raw = TextLike(50000, 15);
         Bytes stream = Deflate(raw, 6);
         stream.resize(stream.size() / 2);
         return Refused(stream, InflateStatus::kTruncatedInput, raw.size());
     }},
    {"CutInTheStoredData",
     [] {
         const Bytes raw = RandomBytes(50000, 16);
         Bytes stream = Deflate(raw, 0);
         stream.resize(stream.size() - 1000);
         return Refused(stream, InflateStatus::kTruncatedInput, raw.size());
     }},
    {"CutInTheChecksum",
     [] {
         const Bytes raw = TextLike(5000, 17);
         Bytes stream = Deflate(raw, 6);
         stream.resize(stream.size() - 2);
         return RefusedAfterTheData(stream, InflateStatus::kTruncatedInput, raw.size());
     }},
    {"ChecksumWrong",
     [] {
         Bytes stream = Deflate(TextLike(5000, 18), 6);
         stream.back() ^= 0x40;
         return RefusedAfterTheData(stream, InflateStatus::kBadChecksum);
     }},
    {"ByteAfterTheChecksum",
     [] {
         Bytes stream = Deflate(TextLike(5000, 19), 6);
         stream.push_back(0);
         return RefusedAfterTheData(stream, InflateStatus::kDataAfterStream);
     }},
    {"EndsAfterABlockThatIsNotFinal",
     [] {
         DeflateWriter writer;
         writer.FixedBlock(false);
         writer.Literal(1);
         writer.EndOfBlock();
         Bytes stream = writer.Zlib();
         stream.resize(stream.size() - 4);
         return Refused(stream, InflateStatus::kTruncatedInput);
     }},
};

// Streams that zlib inflates, told to expect one byte more or fewer than they hold.
const InflateCase kWrongSizeCases[] = {
    {"OneByteTooManyCompressed",
     [] { return Refused(Deflate(TextLike(9999, 20), 6), InflateStatus::kTooMuchOutput, 9998); }},
    {"OneByteTooManyStored",
     [] { return Refused(Deflate(RandomBytes(9999, 21), 0), InflateStatus::kTooMuchOutput, 9998); }},
    {"OneByteTooManyInAMatch",
     [] {
         return Refused(FixedStream(
                            1,
                            [](DeflateWriter& w) {
                                w.Match(258, 1);
                                w.EndOfBlock();
                            },
                            false),
                        InflateStatus::kTooMuchOutput, 258);
     }},
    {"OneByteTooManyInAPair",
     [] {
         const Bytes stream = PairedLiteralsStream();
         return Refused(stream, InflateStatus::kTooMuchOutput, InflateWithZlib(stream).inflated.size() - 1);
     }},
    {"OneByteTooFewCompressed",
     [] { return Refused(Deflate(TextLike(9999, 22), 6), InflateStatus::kTooLittleOutput, 10000); }},
    {"OneByteTooFewStored",
     [] { return Refused(Deflate(RandomBytes(9999, 23), 0), InflateStatus::kTooLittleOutput, 10000); }},
};

void PrintTo(const InflateCase& inflateCase, std::ostream* out) { *out << inflateCase.name; }

using Param = std::tuple<InflateCase, std::size_t>;

std::string CaseName(const ::testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param).name) + "_InPiecesOf" +
           std::to_string(std::get<1>(info.param));
}

class StrictInflate : public ::testing::TestWithParam<Param> {};

TEST_P(StrictInflate, MakesWhatZlibMakesOrRefusesForTheNamedReason) {
    const auto& [inflateCase, piece] = GetParam();
    const CaseStream c = inflateCase.make();
    const ZlibOutcome zlib = InflateWithZlib(c.stream);
    const std::uint64_t expected = c.expectedBytes.value_or(zlib.inflated.size());
    const StrictOutcome strict = InflateStrictly(c.stream, expected, piece);
    EXPECT_EQ(strict.status, c.status);
    if (c.status == InflateStatus::kOk) {
        ASSERT_TRUE(zlib.accepted) << "zlib refuses a stream the table calls valid";
        ASSERT_EQ(strict.inflated.size(), zlib.inflated.size());
        const auto differ =
            std::mismatch(strict.inflated.begin(), strict.inflated.end(), zlib.inflated.begin());
        EXPECT_TRUE(differ.first == strict.inflated.end())
            << "byte " << (differ.first - strict.inflated.begin()) << " differs from zlib's";
        return;
    }
    const bool wrongSize =
        c.status == InflateStatus::kTooMuchOutput || c.status == InflateStatus::kTooLittleOutput;
    EXPECT_NE(zlib.accepted, !wrongSize) << (wrongSize ? "zlib refuses it" : "zlib takes it");
    // What was handed out before the refusal is what zlib wrote there.
    ASSERT_LE(strict.inflated.size(), zlib.inflated.size());
    EXPECT_TRUE(std::equal(strict.inflated.begin(), strict.inflated.end(), zlib.inflated.begin()))
        << "the bytes handed out before the refusal differ from zlib's";
    // Told to expect far more, the inflater meets a fault inside the deflate data in its bulk loop rather
    // than in the careful steps near the expected end, and must name it the same.
    if (!wrongSize && !c.faultAfterTheData) {
        const StrictOutcome roomy = InflateStrictly(c.stream, expected + (std::uint64_t{1} << 20), piece);
        EXPECT_EQ(roomy.status, c.status) << "with room for more output";
        EXPECT_TRUE(roomy.inflated.size() <= zlib.inflated.size() &&
                    std::equal(roomy.inflated.begin(), roomy.inflated.end(), zlib.inflated.begin()))
            << "with room for more output, the bytes handed out differ from zlib's";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StrictInflate,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1, 7, 4096)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(WrongSizes, StrictInflate,
                         ::testing::Combine(::testing::ValuesIn(kWrongSizeCases),
                                            ::testing::Values(1, 7, 4096)),
                         CaseName);

// Ways to cut a stream of `size` bytes into parts, each as the lengths of its parts in order (0: an empty
// part). Every cut of a short stream, else the cuts in its first and last bytes (the zlib header, the first
// block header, the end of the deflate data and the Adler-32) and many between; each cut with an empty part
// at it. Then parts of 1 byte with empty ones among them, parts of 0 to 19 bytes in turn (ends within a
// few bytes of each other, for the careful steps), and parts of 8 KiB as common encoders write IDAT chunks.
std::vector<std::vector<std::size_t>> PartLengths(std::size_t size) {
    constexpr std::size_t kEveryCutUpTo = 4096;
    constexpr std::size_t kEdgeCuts = 64;
    constexpr std::size_t kCutsBetween = 256;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at <= size; ++at) {
        if (size <= kEveryCutUpTo || at < kEdgeCuts || size - at < kEdgeCuts) {
            cuts.push_back(at);
        } else if (at % (size / kCutsBetween) == 0) {
            cuts.push_back(at + at % 7);  // not all at the same place in a word
        }
    }
    std::vector<std::vector<std::size_t>> ways;
    ways.reserve(cuts.size() + 3);
    for (const std::size_t at : cuts) {
        ways.push_back({at, 0, size - at});
    }
    std::vector<std::size_t> bytes;
    for (std::size_t at = 0; at < size; ++at) {
        bytes.push_back(1);
        if (at % 3 == 0) {
            bytes.push_back(0);
        }
    }
    ways.push_back(bytes);
    std::vector<std::size_t> cycle;
    for (std::size_t at = 0, next = 0; at < size; ++next) {
        cycle.push_back(std::min(next % 20, size - at));
        at += cycle.back();
    }
    ways.push_back(cycle);
    std::vector<std::size_t> chunks(size / 8192, 8192);
    chunks.push_back(size % 8192);
    ways.push_back(chunks);
    return ways;
}

// The stream's parts as a PNG file holds them: each followed by other bytes (there a chunk's CRC and the
// next chunk's length and type), so that reading past a part's end shows.
struct PartedStream {
    Bytes file;
    std::vector<std::span<const std::uint8_t>> parts;
};

PartedStream Parts(const Bytes& stream, const std::vector<std::size_t>& lengths) {
    constexpr std::size_t kBetweenParts = 12;
    PartedStream parted;
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
        parted.file.insert(parted.file.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                           stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        parted.file.insert(parted.file.end(), kBetweenParts, static_cast<std::uint8_t>(0xA5 ^ at));
        at += length;
    }
    EXPECT_EQ(at, stream.size()) << "the parts do not add up to the stream";
    std::size_t offset = 0;
    for (const std::size_t length : lengths) {
        parted.parts.emplace_back(parted.file.data() + offset, length);
        offset += length + kBetweenParts;
    }
    return parted;
}

// The lengths of the parts as a short text for a failure message: "3, 0, 7001".
std::string Describe(const std::vector<std::size_t>& lengths) {
    std::string text;
    for (std::size_t i = 0; i < lengths.size() && i < 8; ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(lengths[i]);
    }
    return lengths.size() > 8 ? text + ", ... (" + std::to_string(lengths.size()) + " parts)" : text;
}

class StrictInflateInParts : public ::testing::TestWithParam<InflateCase> {};

std::string PartsCaseName(const ::testing::TestParamInfo<InflateCase>& info) { return info.param.name; }

// A stream cut into parts anywhere, even inside the zlib header, a symbol or the Adler-32, and with empty
// parts, inflates as the whole stream does: to the same bytes, or refused for the same reason, also with
// room for more output (where a fault is met in the bulk loop rather than near the expected end).
TEST_P(StrictInflateInParts, MakesWhatTheWholeStreamMakesWhereverItIsCut) {
    const CaseStream c = GetParam().make();
    const ZlibOutcome zlib = InflateWithZlib(c.stream);
    const std::uint64_t expected = c.expectedBytes.value_or(zlib.inflated.size());
    const bool wrongSize =
        c.status == InflateStatus::kTooMuchOutput || c.status == InflateStatus::kTooLittleOutput;
    for (const std::vector<std::size_t>& lengths : PartLengths(c.stream.size())) {
        const PartedStream parted = Parts(c.stream, lengths);
        // Pieces of 7 bytes where the parts are short, so that the two ends come in every order.
        const std::size_t piece = lengths.size() > 3 && lengths.size() * 4 > c.stream.size() ? 7 : 4096;
        for (const bool roomy : {false, true}) {
            if (roomy && (wrongSize || c.faultAfterTheData || c.status == InflateStatus::kOk)) {
                continue;
            }
            const StrictOutcome strict =
                InflateStrictly(parted.parts, expected + (roomy ? std::uint64_t{1} << 20 : 0), piece);
            ASSERT_EQ(strict.status, c.status)
                << "in parts of " << Describe(lengths) << (roomy ? ", roomy" : "");
            if (c.status == InflateStatus::kOk) {
                ASSERT_TRUE(strict.inflated == zlib.inflated) << "in parts of " << Describe(lengths);
            } else {
                ASSERT_TRUE(strict.inflated.size() <= zlib.inflated.size() &&
                            std::equal(strict.inflated.begin(), strict.inflated.end(), zlib.inflated.begin()))
                    << "in parts of " << Describe(lengths) << ": the bytes handed out differ from zlib's";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StrictInflateInParts, ::testing::ValuesIn(kCases), PartsCaseName);
INSTANTIATE_TEST_SUITE_P(WrongSizes, StrictInflateInParts, ::testing::ValuesIn(kWrongSizeCases),
                         PartsCaseName);

// A byte after the Adler-32 is refused also when it lies in a part of its own that the reader has not yet
// come to: where the part before ends right after the Adler-32 and the reader's last refill ended there,
// before an end-of-block codeword long enough that no refill follows it. Literals of 8 bits and an end of
// block of 15, with 0 to 99 literals before it, so that the refills end at each place.
TEST(StrictInflateInParts, RefusesABytePastTheChecksumInALaterPart) {
    // Symbols 0 to 254 of 8 bits, then a chain of 9 to 15 bits that completes the code.
    std::vector<int> lengths = {9, 15, 10, 11, 12, 13, 14, 15};  // symbols 255 to 262: end of block 15
    lengths.insert(lengths.begin(), 255, 8);
    for (int count = 0; count < 100; ++count) {
        DeflateWriter writer;
        writer.DynamicBlock(true, lengths, {0});
        for (const std::uint8_t byte : RandomBytes(static_cast<std::size_t>(count), 25)) {
            writer.Literal(byte % 254);
        }
        writer.EndOfBlock();
        const Bytes stream = writer.Zlib();
        Bytes withByte = stream;
        withByte.push_back(0);
        const PartedStream parted = Parts(withByte, {stream.size(), 0, 1});
        EXPECT_EQ(InflateStrictly(parted.parts, static_cast<std::uint64_t>(count), 4096).status,
                  InflateStatus::kDataAfterStream)
            << count << " literals";
    }
}

// The table sizes are the bound zlib's `enough` gives: the bound computed here matches the numbers zlib
// documents for its own root bits (852 and 592), then those of the inflater's root bits, and the largest
// table of each code is reached by a real code.
TEST(StrictInflateTables, AreSizedByTheLargestTableOfAnyCompleteCode) {
    EXPECT_EQ(ComputeTableBound(286, 9, 15).entries, 852U);
    EXPECT_EQ(ComputeTableBound(30, 6, 15).entries, 592U);
    EXPECT_EQ(ComputeTableBound(286, inflate_tables::kLiteralLengthRootBits, 15).entries,
              inflate_tables::kLiteralLengthEntries);
    EXPECT_EQ(ComputeTableBound(30, inflate_tables::kDistanceRootBits, 15).entries,
              inflate_tables::kDistanceEntries);
    EXPECT_EQ(ComputeTableBound(19, inflate_tables::kPrecodeRootBits, 7).entries,
              inflate_tables::kPrecodeEntries);
    // The codes that reach the bound are complete, within the symbol counts, and carry an end of block.
    for (const std::vector<int>& lengths : {WorstLiteralLengths(), WorstDistanceLengths()}) {
        double kraft = 0;
        for (const int length : lengths) {
            kraft += length > 0 ? 1.0 / (1 << length) : 0;
        }
        EXPECT_EQ(kraft, 1.0);
    }
    EXPECT_GT(WorstLiteralLengths()[256], 0);
}

}  // namespace
}  // namespace bowmeter::testing
