#include "imagefiles/deflate/band_deflater.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/simd_dispatch.h"
#include "imagefiles/deflate/bit_writer.h"
#include "imagefiles/deflate/dynamic_header.h"
#include "imagefiles/deflate/huffman_lengths.h"
#include "imagefiles/deflate/length_codes.h"
#include "imagefiles/deflate/literal_writer.h"

#if BOWMETER_SIMD_X86
#include <immintrin.h>
#endif

namespace bowmeter {

static_assert(std::endian::native == std::endian::little,
              "the matcher and the bit writer load words as little-endian");

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 6;
constexpr std::size_t kMaxMatch = kMaxMatchLength;
constexpr std::size_t kLongMatch = 12;
// A block ends after this many symbols: its code tables (some 50-200 bytes) are small beside the block,
// and its symbols stay in the second-level cache. Flat pictures, a few symbols a row, put a whole band in
// one block.
constexpr std::size_t kBlockSymbols = std::size_t{1} << 17;
constexpr std::uint32_t kEndOfBlock = 256;
// Table positions are 32 bits: past this many bytes from the base the table starts afresh.
constexpr std::size_t kRebaseAfter = std::size_t{1} << 31;
// After this many literals in a row the parser skims (see the header); it looks at every position again
// from the next match or candidate on. Skimming reads 32 bytes ahead.
constexpr std::size_t kLiteralsBeforeSkimming = 32;
constexpr std::size_t kSkimBytes = 16;
constexpr std::size_t kSkimReach = 32;
constexpr std::size_t kSkimProbes = 4;
// After this many skimming steps in a row without a find, only every kQuietStride-th step probes.
constexpr std::size_t kQuietSkimSteps = 64;
constexpr std::size_t kQuietStride = 4;
// Literal blocks (see the header): taken after a parsed block of at least kFirstBlockBytes whose matches
// cover less than 1/kFewMatches of it, and left for parsing again when more than 1/kFewRuns of the bytes of a
// piece of kLiteralPieceBytes start runs of three. Their literal code is kept to the literal writer's
// limit. A band's first block ends after kFirstBlockBytes where its matches are that few by then, so that
// on noise the literal blocks start soon.
constexpr std::size_t kLiteralBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kFirstBlockBytes = std::size_t{32} << 10;
constexpr std::size_t kFewMatches = 64;
constexpr std::size_t kFewRuns = 16;
constexpr std::size_t kLiteralPieceBytes = std::size_t{16} << 10;
constexpr int kLiteralBlockCodeLimit = kMaxLiteralWriterBits;
constexpr std::uint32_t kSampleShare = 8;  // a literal block's code is built on 1/kSampleShare of it
// Runs of literals of a parsed block this long or longer go through the literal writer, shorter ones
// (most of those of a flat picture) straight to the bit writer.
constexpr std::size_t kLongLiteralRun = 64;
constexpr std::uint64_t kMatchBytes = (std::uint64_t{1} << (8 * kMinMatch)) - 1;

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    std::memcpy(&value, p, 8);
    return value;
}

// The first six bytes at `p`, hashed.
std::uint32_t HashAt(const std::uint8_t* p, int bits) {
    return static_cast<std::uint32_t>(((Load64(p) << 16) * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

// How many bytes from `a` and `b` agree, up to `limit`.
std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
#if BOWMETER_SIMD_X86
    // 16 bytes a step: a run of a flat picture's row goes on for the longest length, 258 bytes.
    while (n + 16 <= limit) {
        const auto load = [](const std::uint8_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // NOLINT: unaligned SIMD load
        };
        const auto equal =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(a + n), load(b + n))));
        if (equal != 0xFFFFU) {
            return n + static_cast<std::size_t>(std::countr_one(equal));
        }
        n += 16;
    }
#endif
    while (n + 8 <= limit) {
        if (const std::uint64_t diff = Load64(a + n) ^ Load64(b + n); diff != 0) {
            return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Whether the `count` bytes at `p` all equal `byte`: a run of it goes on. Against the byte itself, so one
// load a step instead of MatchLength's two.
bool RunGoesOnPlain(const std::uint8_t* p, std::uint8_t byte, std::size_t count) {
    const std::uint64_t eight = 0x0101010101010101ULL * byte;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if (Load64(p + k) != eight) {
            return false;
        }
    }
    for (; k < count; ++k) {
        if (p[k] != byte) {
            return false;
        }
    }
    return true;
}

#if BOWMETER_SIMD_X86
__attribute__((target("avx2"))) bool RunGoesOnAvx2(const std::uint8_t* p, std::uint8_t byte,
                                                   std::size_t count) {
    const __m256i all = _mm256_set1_epi8(static_cast<char>(byte));
    std::size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));  // NOLINT
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, all)) != -1) {
            return false;
        }
    }
    return RunGoesOnPlain(p + k, byte, count - k);
}
#endif

bool RunGoesOn(const std::uint8_t* p, std::uint8_t byte, std::size_t count) {
#if BOWMETER_SIMD_X86
    if (simd::HasAvx2()) {
        return RunGoesOnAvx2(p, byte, count);
    }
#endif
    return RunGoesOnPlain(p, byte, count);
}

// Whether the `length` bytes at `p` are a run of one byte from p[1] or from p[2] on, so that after one or
// two literals a match at distance one covers them.
bool RunFollows(const std::uint8_t* p, std::size_t length) {
    return (p[1] == p[2] && MatchLength(p + 1, p + 2, length - 2) == length - 2) ||
           (p[2] == p[3] && MatchLength(p + 2, p + 3, length - 3) == length - 3);
}

// Bit k of the result tells whether a[k] == b[k], for k < 32.
std::uint32_t EqualBytes32(const std::uint8_t* a, const std::uint8_t* b) {
#if BOWMETER_SIMD_X86
    const auto load = [](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // NOLINT: unaligned SIMD load
    };
    const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(a), load(b))));
    const auto high =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(a + 16), load(b + 16))));
    return low | high << 16;
#else
    std::uint32_t mask = 0;
    for (int k = 0; k < 32; ++k) {
        mask |= static_cast<std::uint32_t>(a[k] == b[k]) << k;
    }
    return mask;
#endif
}

// Bit k (k < kSkimBytes) marks where a match may start at p + k: a run of three bytes that carry on the
// byte before them, or, for a `distance` above one, six bytes that repeat those `distance` back. Reads 32
// bytes from p and from p - max(1, distance).
std::uint32_t MatchCandidates(const std::uint8_t* p, std::size_t distance) {
    const std::uint32_t same = EqualBytes32(p, p - 1);
    std::uint32_t candidates = same & same >> 1 & same >> 2;
    if (distance > 1) {
        const std::uint32_t repeat = EqualBytes32(p, p - distance);
        candidates |= repeat & repeat >> 1 & repeat >> 2 & repeat >> 3 & repeat >> 4 & repeat >> 5;
    }
    return candidates & ((std::uint32_t{1} << kSkimBytes) - 1);
}

// A table entry: the first four bytes at `p` over 1 + `position`.
std::uint64_t Entry(const std::uint8_t* p, std::size_t position) {
    std::uint32_t first = 0;
    std::memcpy(&first, p, 4);
    return std::uint64_t{first} << 32 | static_cast<std::uint32_t>(position + 1);
}

// A length or distance as deflate sends it: the code, and the extra bits after it.
// Distances 1..32768 -> codes 0..29.
Coded DistanceCode(std::uint32_t distance) {
    const std::uint32_t v = distance - 1;
    if (v < 4) {
        return Coded{static_cast<std::uint16_t>(v), 0, 0};
    }
    const int top = static_cast<int>(std::bit_width(v)) - 1;  // 2..14
    const int extraBits = top - 1;
    return Coded{static_cast<std::uint16_t>(2 * top + ((v >> extraBits) & 1U)),
                 static_cast<std::uint8_t>(extraBits),
                 static_cast<std::uint16_t>(v & ((1U << extraBits) - 1U))};
}

// Extra bits after each distance code (0..29).
constexpr std::array<std::uint8_t, 30> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

}  // namespace

BandDeflater::BandDeflater() : table_(std::size_t{1} << kHashBits, 0U) {}

void BandDeflater::Restart(std::size_t position) {
    std::fill(table_.begin(), table_.end(), std::uint64_t{0});
    base_ = position;
    firstStamp_ = 1;
}

void BandDeflater::Prime(std::span<const std::uint8_t> data, std::size_t historyBytes) {
    const std::size_t from = historyBytes > kWindow ? historyBytes - kWindow : 0;
    // This band's stamps carry on past the last band's, so that the entries left from before are told
    // apart by their stamps alone, without clearing the table (a quarter of a megabyte) for every band.
    const std::size_t nextStamp = 1 + lastEnd_ - base_;
    lastEnd_ = data.size();
    if (nextStamp + (data.size() - from) >= kRebaseAfter) {
        Restart(from);
    } else {
        base_ = from - (nextStamp - 1);
        firstStamp_ = static_cast<std::uint32_t>(nextStamp);
    }
    // Every fourth position of the history, as skimming enters them: a repeat of the history is found at
    // most three bytes into it, and the table is filled in a quarter of the time (32 KiB a band).
    for (std::size_t i = from; i < historyBytes && i + 8 <= data.size(); i += kSkimProbes) {
        table_[HashAt(data.data() + i, kHashBits)] = Entry(data.data() + i, i - base_);
    }
}

std::size_t BandDeflater::Parse(std::span<const std::uint8_t> data, std::size_t at, std::size_t probeBytes) {
    sequences_.clear();
    literalCounts_.fill(0);
    distanceCounts_.fill(0);
    const std::uint8_t* bytes = data.data();
    const std::size_t size = data.size();
    const std::size_t probeEnd = probeBytes == 0 ? size : at + probeBytes;
    std::size_t matched = 0;  // bytes
    std::size_t i = at;
    std::size_t literalStart = at;  // the first literal not yet in a sequence
    std::size_t symbols = 0;        // of the sequences so far
    std::size_t lastDistance = 0;
    std::size_t literalsInARow = 0;
    std::size_t quietSteps = 0;  // skimming steps in a row that found nothing
    std::array<std::uint32_t, 4 * 256> skimCounts{};

    // Records `position` in the table and returns how far back the last sighting of its first six bytes
    // is, or 0 when there is none in the window. Needs 8 bytes from there, and the position less than
    // kRebaseAfter past base_.
    const auto probe = [&](std::size_t position) -> std::size_t {
        std::uint64_t& slot = table_[HashAt(bytes + position, kHashBits)];
        const std::uint64_t entry = slot;
        slot = Entry(bytes + position, position - base_);
        // The last sighting, when its first four bytes are these: most are not, and they are told apart
        // without reading the data there, which is far back and out of the cache.
        const auto seen = entry >> 32 == (slot >> 32) ? static_cast<std::uint32_t>(entry) : 0U;
        if (seen < firstStamp_) {
            return 0;
        }
        const std::size_t from = base_ + seen - 1;
        if (position - from > kWindow ||
            ((Load64(bytes + from) ^ Load64(bytes + position)) & kMatchBytes) != 0) {
            return 0;
        }
        return position - from;
    };
    const auto takeMatch = [&](std::size_t length, std::size_t distance) {
        sequences_.push_back(Sequence{static_cast<std::uint32_t>(i - literalStart),
                                      static_cast<std::uint16_t>(length),
                                      static_cast<std::uint16_t>(distance)});
        symbols += i - literalStart + 1;
        ++literalCounts_[kLengthCodes[length].code];
        ++distanceCounts_[DistanceCode(static_cast<std::uint32_t>(distance)).code];
        lastDistance = distance;
        literalsInARow = 0;
        matched += length;
        i += length;
        literalStart = i;
    };

    while (i < size && symbols + (i - literalStart) < kBlockSymbols &&
           (i < probeEnd || matched * kFewMatches >= i - at)) {
        if (literalsInARow >= kLiteralsBeforeSkimming && i + kSkimReach <= size) {
            // Skimming: the next 16 bytes are literals up to the first candidate or the first probe that
            // finds a match (i is past 32 literals here, so at least 32 bytes into the data).
            std::size_t literals = kSkimBytes;
            if (const std::uint32_t candidates =
                    MatchCandidates(bytes + i, lastDistance <= i ? lastDistance : 0);
                candidates != 0) {
                literals = static_cast<std::size_t>(std::countr_zero(candidates));
            }
            // The table takes every fourth position, and the first four positions here are looked up:
            // one of them lies a multiple of four after a position the table took, so a repeat seen
            // before is found whatever its distance (and extended back to its start below). The lookups
            // are what costs, and one in four positions is all a repeat of noise needs.
            if (i + kSkimBytes - base_ >= kRebaseAfter) {
                Restart(i);
            }
            std::size_t distance = 0;
            // Where skimming has gone on for a while without finding anything (the noise of a photo), the
            // table is kept and looked up only every fourth step: there it finds next to nothing.
            if (quietSteps < kQuietSkimSteps || quietSteps % kQuietStride == 0) {
                const std::size_t probes = std::min(literals, kSkimProbes);
                for (std::size_t k = 0; k < probes; ++k) {
                    if (distance = probe(i + k); distance != 0) {
                        literals = k;
                        break;
                    }
                }
                for (std::size_t k = kSkimProbes + (kSkimProbes - i % kSkimProbes) % kSkimProbes;
                     k < literals; k += kSkimProbes) {
                    table_[HashAt(bytes + i + k, kHashBits)] = Entry(bytes + i + k, i + k - base_);
                }
            }
            if (literals == kSkimBytes) {
                ++quietSteps;
                // Four sets of counts, so that equal bytes close together do not wait on one another.
                const std::uint8_t* const window = bytes + i;
                for (std::size_t k = 0; k < kSkimBytes; k += 4) {
                    ++skimCounts[window[k]];
                    ++skimCounts[256 + window[k + 1]];
                    ++skimCounts[512 + window[k + 2]];
                    ++skimCounts[768 + window[k + 3]];
                }
                i += kSkimBytes;
                continue;
            }
            for (std::size_t k = 0; k < literals; ++k) {
                ++literalCounts_[bytes[i + k]];
            }
            i += literals;
            literalsInARow = 0;  // a candidate at i: the careful step below looks at it
            quietSteps = 0;
            if (distance == 0) {
                continue;
            }
            // A probe's match, extended back over the literals before it where they repeat too.
            std::size_t length = MatchLength(bytes + i - distance, bytes + i, std::min(kMaxMatch, size - i));
            while (i > literalStart && i > distance && length < kMaxMatch &&
                   bytes[i - 1] == bytes[i - 1 - distance]) {
                --i;
                --literalCounts_[bytes[i]];
                ++length;
            }
            takeMatch(length, distance);
            continue;
        }
        if (i + 8 <= size) {
            if (i - base_ >= kRebaseAfter) {
                Restart(i);
            }
            const std::size_t limit = std::min(kMaxMatch, size - i);
            // Within a long run (a flat picture's rows) the run of the byte before goes on for the longest
            // length, and wins whatever the other candidates find: the position is only entered in the
            // table, without the probe's look at its last sighting.
            if (lastDistance == 1 && i > 0 && RunGoesOn(bytes + i, bytes[i - 1], limit)) {
                table_[HashAt(bytes + i, kHashBits)] = Entry(bytes + i, i - base_);
                takeMatch(limit, 1);
                continue;
            }
            const std::size_t seenDistance = probe(i);
            // Three candidates, the longest taken and the nearest on a tie, as a near distance costs fewer
            // bits: a run of the byte before (distance one), the distance of the last match (a run of
            // pixels, a repeat of the row above), and the last sighting of the next six bytes.
            std::size_t length = 0;
            std::size_t distance = 0;
            const auto consider = [&](std::size_t back, std::size_t shortest) {
                const std::size_t found = MatchLength(bytes + i - back, bytes + i, limit);
                if (found >= shortest && found > length) {
                    length = found;
                    distance = back;
                }
            };
            // Each candidate is first checked on its shortest length with one word, as most fail.
            const std::uint64_t here = Load64(bytes + i);
            constexpr std::uint64_t kRunBytes = (std::uint64_t{1} << 24) - 1;
            if (i > 0 && ((Load64(bytes + i - 1) ^ here) & kRunBytes) == 0) {
                consider(1, 3);
            }
            if (length < limit && lastDistance > 1 && lastDistance <= i &&
                ((Load64(bytes + i - lastDistance) ^ here) & kMatchBytes) == 0) {
                consider(lastDistance, kMinMatch);
            }
            if (length < limit && seenDistance != 0) {
                consider(seenDistance, kMinMatch);
            }
            // A long far match over what is a run from the next byte or the one after is better left for
            // the run: one or two literals and a match at distance one cost fewer bits than the far
            // distance (each row of a flat picture without a filter starts so). On the shortest matches
            // it is the other way round: left too, they make the photo-like picture of Save/photo/24 3 %
            // larger.
            if (distance > 1 && length >= kLongMatch && RunFollows(bytes + i, length)) {
                length = 0;
            }
            if (length != 0) {
                takeMatch(length, distance);
                continue;
            }
        }
        ++literalCounts_[bytes[i]];
        ++literalsInARow;
        ++i;
    }
    sequences_.push_back(Sequence{static_cast<std::uint32_t>(i - literalStart), 0, 0});
    for (std::size_t k = 0; k < skimCounts.size(); ++k) {
        literalCounts_[k % 256] += skimCounts[k];
    }
    ++literalCounts_[kEndOfBlock];
    return i;
}

void BandDeflater::WriteBlock(const std::uint8_t* blockStart, bool final, bool literalsOnly,
                              std::vector<std::uint8_t>& out, std::size_t& used, std::uint64_t& bits,
                              int& bitCount) {
    std::array<std::uint8_t, 286> literalLengths{};
    std::array<std::uint8_t, 30> distanceLengths{};
    BuildCodeLengths(literalCounts_, literalsOnly ? kLiteralBlockCodeLimit : 15, literalLengths);
    BuildCodeLengths(distanceCounts_, 15, distanceLengths);
    std::array<std::uint16_t, 286> literalCodes{};
    std::array<std::uint16_t, 30> distanceCodes{};
    BuildReversedCodes(literalLengths, literalCodes);
    BuildReversedCodes(distanceLengths, distanceCodes);

    const DynamicHeader header = MakeDynamicHeader(literalLengths, distanceLengths);

    // Room for the block: its header (at most 14 bits a code-length symbol) and symbols at their longest,
    // 8 bytes of slack for the writer, and an empty stored block.
    std::size_t symbolBits = 0;
    for (std::size_t s = 0; s < 286; ++s) {
        symbolBits += std::size_t{literalCounts_[s]} * (literalLengths[s] + 5U);
    }
    for (std::size_t s = 0; s < 30; ++s) {
        symbolBits += std::size_t{distanceCounts_[s]} * (distanceLengths[s] + 13U);
    }
    if (literalsOnly) {
        // The counts of a literal block come from a sample: its literals and the end, at the longest code.
        symbolBits =
            std::max(symbolBits, (sequences_.front().literals + std::size_t{1}) * kLiteralBlockCodeLimit);
    }
    const std::size_t room = symbolBits / 8 + header.MaxBytes() + 64;
    if (out.size() - used < room) {
        out.resize(std::max(out.size() * 2, used + room));
    }

    BitWriter writer(out.data() + used, bits, bitCount);
    PutDynamicHeader(writer, header, final);
    const auto putLiteral = [&](std::uint8_t byte) { writer.Put(literalCodes[byte], literalLengths[byte]); };
    const auto literalCodes256 = std::span<const std::uint16_t>(literalCodes).first<256>();
    const auto literalLengths256 = std::span<const std::uint8_t>(literalLengths).first<256>();
    // Runs of literals through the literal writer where every byte's code fits it: the literal blocks
    // always, and parsed blocks of noisy data most of the time.
    const bool shortCodes =
        *std::max_element(literalLengths256.begin(), literalLengths256.end()) <= kMaxLiteralWriterBits;
    const LiteralWriter literalWriter(literalCodes256, literalLengths256);
    const std::uint8_t* literal = blockStart;
    if (literalsOnly) {
        writer = literalWriter.Write(literal, sequences_.front().literals, writer);
        literal += sequences_.front().literals;
    }
    for (const Sequence& sequence :
         literalsOnly ? std::span<const Sequence>() : std::span<const Sequence>(sequences_)) {
        const std::uint8_t* const literalsEnd = literal + sequence.literals;
        if (shortCodes && sequence.literals >= kLongLiteralRun) {
            writer = literalWriter.Write(literal, sequence.literals, writer);
            literal = literalsEnd;
        }
        // Three literals of at most 15 bits each fit between two flushes.
        for (; literalsEnd - literal >= 3; literal += 3) {
            putLiteral(literal[0]);
            putLiteral(literal[1]);
            putLiteral(literal[2]);
            writer.Flush();
        }
        for (; literal < literalsEnd; ++literal) {
            putLiteral(*literal);
        }
        writer.Flush();
        if (sequence.length != 0) {
            const Coded length = kLengthCodes[sequence.length];
            const Coded distance = DistanceCode(sequence.distance);
            writer.Put(literalCodes[length.code], literalLengths[length.code]);
            writer.Put(length.extra, length.extraBits);
            writer.Put(distanceCodes[distance.code], distanceLengths[distance.code]);
            writer.Put(distance.extra, distance.extraBits);
            writer.Flush();
            literal += sequence.length;
        }
    }
    writer.Put(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
    writer.Flush();
    used = static_cast<std::size_t>(writer.End() - out.data());
    bits = writer.Bits();
    bitCount = writer.Count();
}

namespace {

// How many of the bytes [from, end) equal the two before them (from >= 2): where runs start.
std::size_t RunStartsPlain(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
    std::size_t runs = 0;
    for (std::size_t k = from; k < end; ++k) {
        runs += static_cast<std::size_t>(bytes[k] == bytes[k - 1] && bytes[k] == bytes[k - 2]);
    }
    return runs;
}

// Widens [lowest, highest] to the values of the `count` bytes at `p` taken as signed: the differences the
// filters leave, small either side of zero, make a short range so.
void SignedRangePlain(const std::uint8_t* p, std::size_t count, int& lowest, int& highest) {
    for (std::size_t k = 0; k < count; ++k) {
        const int value = p[k] < 128 ? int{p[k]} : int{p[k]} - 256;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
}

#if BOWMETER_SIMD_X86
// The two above, 16 bytes a step (SSE2) or 32 (AVX2); the plain versions take the rest.
std::size_t RunStartsSse2(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
    // Each lane's ones summed in the register's two halves.
    __m128i sums = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(1);
    std::size_t k = from;
    for (; k + 16 <= end; k += 16) {
        const auto load = [](const std::uint8_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // NOLINT: unaligned SIMD load
        };
        const __m128i here = load(bytes + k);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(here, load(bytes + k - 1)),
                                           _mm_cmpeq_epi8(here, load(bytes + k - 2)));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(same, ones), _mm_setzero_si128()));
    }
    return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums))) +
           RunStartsPlain(bytes, k, end);
}

__attribute__((target("avx2"))) __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));  // NOLINT: unaligned SIMD load
}

__attribute__((target("avx2"))) std::size_t RunStartsAvx2(const std::uint8_t* bytes, std::size_t from,
                                                          std::size_t end) {
    // Runs counted down in byte lanes (a comparison's true is -1), summed into 64-bit lanes every 255
    // steps before a byte lane can wrap.
    __m256i sums = _mm256_setzero_si256();
    std::size_t k = from;
    while (k + 32 <= end) {
        __m256i counts = _mm256_setzero_si256();
        for (int step = 0; step < 255 && k + 32 <= end; ++step, k += 32) {
            const __m256i here = Load32(bytes + k);
            counts =
                _mm256_sub_epi8(counts, _mm256_and_si256(_mm256_cmpeq_epi8(here, Load32(bytes + k - 1)),
                                                         _mm256_cmpeq_epi8(here, Load32(bytes + k - 2))));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counts, _mm256_setzero_si256()));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si64(half)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half))) +
           RunStartsPlain(bytes, k, end);
}

void SignedRangeSse2(const std::uint8_t* p, std::size_t count, int& lowest, int& highest) {
    std::size_t k = 0;
    if (count >= 16) {
        // Unsigned after the top bit is flipped, as SSE2 compares unsigned bytes only.
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i low = _mm_set1_epi8(static_cast<char>(0xFF));
        __m128i high = _mm_setzero_si128();
        for (; k + 16 <= count; k += 16) {
            const __m128i bytes =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), flip);  // NOLINT
            low = _mm_min_epu8(low, bytes);
            high = _mm_max_epu8(high, bytes);
        }
        std::array<std::uint8_t, 16> lows{};
        std::array<std::uint8_t, 16> highs{};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lows.data()), low);    // NOLINT
        _mm_storeu_si128(reinterpret_cast<__m128i*>(highs.data()), high);  // NOLINT
        lowest = std::min(lowest, *std::min_element(lows.begin(), lows.end()) - 128);
        highest = std::max(highest, *std::max_element(highs.begin(), highs.end()) - 128);
    }
    SignedRangePlain(p + k, count - k, lowest, highest);
}

__attribute__((target("avx2"))) void SignedRangeAvx2(const std::uint8_t* p, std::size_t count, int& lowest,
                                                     int& highest) {
    std::size_t k = 0;
    if (count >= 32) {
        __m256i low = _mm256_set1_epi8(127);
        __m256i high = _mm256_set1_epi8(-128);
        for (; k + 32 <= count; k += 32) {
            const __m256i bytes = Load32(p + k);
            low = _mm256_min_epi8(low, bytes);
            high = _mm256_max_epi8(high, bytes);
        }
        std::array<std::int8_t, 32> lows{};
        std::array<std::int8_t, 32> highs{};
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lows.data()), low);    // NOLINT
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(highs.data()), high);  // NOLINT
        lowest = std::min<int>(lowest, *std::min_element(lows.begin(), lows.end()));
        highest = std::max<int>(highest, *std::max_element(highs.begin(), highs.end()));
    }
    SignedRangePlain(p + k, count - k, lowest, highest);
}
#endif

std::size_t RunStarts(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
#if BOWMETER_SIMD_X86
    return simd::HasAvx2() ? RunStartsAvx2(bytes, from, end) : RunStartsSse2(bytes, from, end);
#else
    return RunStartsPlain(bytes, from, end);
#endif
}

void SignedRange(const std::uint8_t* p, std::size_t count, int& lowest, int& highest) {
#if BOWMETER_SIMD_X86
    if (simd::HasAvx2()) {
        SignedRangeAvx2(p, count, lowest, highest);
    } else {
        SignedRangeSse2(p, count, lowest, highest);
    }
#else
    SignedRangePlain(p, count, lowest, highest);
#endif
}

}  // namespace

std::size_t BandDeflater::TakeLiterals(std::span<const std::uint8_t> data, std::size_t at, bool& runsAhead) {
    const std::uint8_t* const bytes = data.data();
    const std::size_t limit = std::min(data.size(), at + kLiteralBlockBytes);
    // Four sets of counts, as in Parse's skimming.
    std::array<std::uint32_t, 4 * 256> counts{};
    int lowest = 127;  // the range of the bytes left out of the sample, as signed bytes
    int highest = -128;
    runsAhead = false;
    std::size_t end = at;
    while (end < limit) {
        // A piece at a time, so that the block ends where runs start, at most a piece into them.
        const std::size_t pieceEnd = std::min(limit, end + kLiteralPieceBytes);
        if (RunStarts(bytes, std::max<std::size_t>(end, 2), pieceEnd) * kFewRuns > pieceEnd - end) {
            runsAhead = true;
            if (end > at) {
                break;
            }
        }
        // The code is built on the first eighth of each piece: counting is what costs here, and noise
        // gives next to the same code from an eighth of it (the photo-like picture of Save/photo/24:
        // 39.408 MB, against 39.401 MB from half of it).
        const std::size_t sampleEnd = end + (pieceEnd - end + kSampleShare - 1) / kSampleShare;
        SignedRange(bytes + sampleEnd, pieceEnd - sampleEnd, lowest, highest);
        std::size_t i = end;
        for (; i + 4 <= sampleEnd; i += 4) {
            ++counts[bytes[i]];
            ++counts[256 + bytes[i + 1]];
            ++counts[512 + bytes[i + 2]];
            ++counts[768 + bytes[i + 3]];
        }
        for (; i < sampleEnd; ++i) {
            ++counts[bytes[i]];
        }
        end = pieceEnd;
        if (runsAhead) {
            break;
        }
    }
    sequences_.assign(1, Sequence{static_cast<std::uint32_t>(end - at), 0, 0});
    literalCounts_.fill(0);
    distanceCounts_.fill(0);
    // The sample's counts scaled to the block, and one for each byte of the rest's range that the sample
    // missed, so that every byte of the block has a code.
    for (std::size_t k = 0; k < counts.size(); ++k) {
        literalCounts_[k % 256] += kSampleShare * counts[k];
    }
    for (int value = lowest; value <= highest; ++value) {
        std::uint32_t& count = literalCounts_[static_cast<std::uint8_t>(value)];
        count = std::max<std::uint32_t>(count, 1);
    }
    ++literalCounts_[kEndOfBlock];
    return end;
}

void BandDeflater::Compress(std::span<const std::uint8_t> data, std::size_t historyBytes, bool last,
                            std::vector<std::uint8_t>& out) {
    Prime(data, historyBytes);
    // The blocks go to the deflater's own buffer, kept from band to band, and from there to `out` in one
    // copy: growing `out` as the blocks come would clear and copy it several times over.
    const std::size_t guess = data.size() / 8 + 4096;
    if (blocks_.size() < guess) {
        blocks_.resize(guess);
    }
    std::size_t used = 0;
    std::uint64_t bits = 0;
    int bitCount = 0;
    std::size_t at = historyBytes;
    bool literalsOnly = false;
    do {
        const std::size_t blockStart = at;
        const bool thisLiteralsOnly = literalsOnly;
        if (literalsOnly) {
            bool runsAhead = false;
            at = TakeLiterals(data, at, runsAhead);
            literalsOnly = !runsAhead;
        } else {
            at = Parse(data, at, blockStart == historyBytes ? kFirstBlockBytes : 0);
            std::size_t matched = 0;
            for (const Sequence& sequence : sequences_) {
                matched += sequence.length;
            }
            literalsOnly = at - blockStart >= kFirstBlockBytes && matched * kFewMatches < at - blockStart;
        }
        WriteBlock(data.data() + blockStart, last && at == data.size(), thisLiteralsOnly, blocks_, used, bits,
                   bitCount);
    } while (at < data.size());
    // WriteBlock left room for the stored block and the padding.
    BitWriter writer(blocks_.data() + used, bits, bitCount);
    if (!last) {
        writer.Put(0, 3);  // an empty stored block, not the final one
        writer.Align();
        writer.Put(0xFFFF0000U, 32);  // its length, 0, and the length's complement
        writer.Flush();
    } else {
        writer.Align();
    }
    out.insert(out.end(), blocks_.data(), writer.End());
}

std::uint64_t BandDeflater::CompressedBits(std::span<const std::uint8_t> data, std::size_t historyBytes) {
    Prime(data, historyBytes);
    std::uint64_t total = 0;
    for (std::size_t at = historyBytes; at < data.size();) {
        at = Parse(data, at, 0);
        std::array<std::uint8_t, 286> literalLengths{};
        std::array<std::uint8_t, 30> distanceLengths{};
        BuildCodeLengths(literalCounts_, 15, literalLengths);
        BuildCodeLengths(distanceCounts_, 15, distanceLengths);
        for (std::size_t s = 0; s < 286; ++s) {
            const std::uint64_t extra = s > kEndOfBlock ? kLengthExtraBits[s - kEndOfBlock - 1] : 0;
            total += std::uint64_t{literalCounts_[s]} * (literalLengths[s] + extra);
        }
        for (std::size_t s = 0; s < 30; ++s) {
            total += std::uint64_t{distanceCounts_[s]} * (distanceLengths[s] + kDistanceExtraBits[s]);
        }
    }
    return total;
}

}  // namespace bowmeter
