#include "imagefiles/deflate/strict_inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "imagefiles/deflate/inflate_table_sizes.h"

namespace bowmeter {

namespace {

// The bit reader loads eight input bytes at once into one 64-bit word, and the match copy stores a
// repeated byte as one: both take the first byte as the lowest.
static_assert(std::endian::native == std::endian::little, "the inflater reads words as little-endian");

constexpr int kMaxCodeBits = 15;

// Reads the deflate bit stream, least significant bit first, from the stream's parts in order. Past the end
// of the last part it reads zeros and counts them.
class BitReader {
  public:
    explicit BitReader(std::span<const std::span<const std::uint8_t>> parts)
        : part_(parts.data()), partsEnd_(parts.data() + parts.size()) {}
    // Parts handed over one at a time: a part is left only once all its bytes are in the bit buffer, so
    // the input may reuse its memory for the next one.
    explicit BitReader(InflateInput& input) : input_(&input) {}

    // Makes at least 56 bits available; within the last 8 bytes of a part a byte at a time, so that the
    // bytes of the next part follow on.
    void Refill() {
        if (end_ - next_ >= 8 && count_ < 56) {
            std::uint64_t word = 0;
            std::memcpy(&word, next_, 8);  // little-endian machine: the first byte lands in the low bits
            const int bytes = (63 - count_) / 8;
            bits_ |= word << count_;
            next_ += bytes;
            count_ += 8 * bytes;
            bits_ &= (std::uint64_t{1} << count_) - 1;  // only whole bytes count; the rest comes again
            return;
        }
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (next_ != end_ || NextPart()) {
                byte = *next_++;
            } else {
                ++zerosAdded_;
            }
            bits_ |= byte << count_;
            count_ += 8;
        }
    }
    [[nodiscard]] int Buffered() const { return count_; }
    [[nodiscard]] std::uint32_t Peek(int n) const {
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    }
    void Drop(int n) {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t Take(int n) {
        if (count_ < n) {
            Refill();
        }
        const std::uint32_t value = Peek(n);
        Drop(n);
        return value;
    }
    // Drops the bits up to the next byte boundary (the buffer always ends on one).
    void AlignToByte() { Drop(count_ % 8); }
    // Copies the next `bytes` whole bytes to `out` after AlignToByte; false when the data ends first.
    bool CopyBytes(std::uint8_t* out, std::size_t bytes) {
        while (bytes > 0 && count_ >= 8) {
            *out++ = static_cast<std::uint8_t>(bits_);
            Drop(8);
            --bytes;
        }
        if (!WithinData()) {
            return false;
        }
        while (bytes > 0) {
            if (next_ == end_ && !NextPart()) {
                return false;
            }
            const std::size_t count = std::min(bytes, static_cast<std::size_t>(end_ - next_));
            std::memcpy(out, next_, count);
            out += count;
            next_ += count;
            bytes -= count;
        }
        return true;
    }
    // True when every byte of the data is used and no bit is left but the zeros read past its end.
    // A part handed over past the end is data after the stream: then not at the end.
    [[nodiscard]] bool AtEnd() {
        return next_ == end_ &&
               std::all_of(part_, partsEnd_, [](std::span<const std::uint8_t> p) { return p.empty(); }) &&
               (input_ == nullptr || !NextPart()) && static_cast<std::uint64_t>(count_) == zerosAdded_ * 8;
    }
    // True while no bit past the end of the data has been used.
    [[nodiscard]] bool WithinData() const { return zerosAdded_ * 8 <= static_cast<std::uint64_t>(count_); }
    // Reading ran so far past the end that the data cannot be valid.
    [[nodiscard]] bool FarPastEnd() const { return zerosAdded_ > 16; }

    // True when a whole word of the current part is left to load.
    [[nodiscard]] bool WordAhead() const { return end_ - next_ >= 8; }

    // The reader's state for the decoding loop, which keeps it in registers while at least 8 bytes of
    // the current part are left (so that every refill loads one whole word of it).
    // Between refills the bits above `count` are the data's next bits, copies of what the next refill
    // loads there again, so the loop never clears them; Release does.
    struct Registers {
        std::uint64_t bits;
        int count;
        const std::uint8_t* next;
    };
    [[nodiscard]] Registers Hold() const { return {bits_, count_, next_}; }
    void Release(const Registers& r) {
        bits_ = r.bits & ((std::uint64_t{1} << r.count) - 1);
        count_ = r.count;
        next_ = r.next;
    }
    [[nodiscard]] const std::uint8_t* DataEnd() const { return end_; }

  private:
    // Moves on to the next part that is not empty; false when there is none.
    bool NextPart() {
        while (part_ != partsEnd_) {
            const std::span<const std::uint8_t> part = *part_++;
            if (!part.empty()) {
                next_ = part.data();
                end_ = part.data() + part.size();
                return true;
            }
        }
        while (input_ != nullptr) {
            const std::optional<std::span<const std::uint8_t>> part = input_->NextPart();
            if (!part) {
                input_ = nullptr;
            } else if (!part->empty()) {
                next_ = part->data();
                end_ = part->data() + part->size();
                return true;
            }
        }
        return false;
    }

    const std::span<const std::uint8_t>* part_ = nullptr;  // the parts after the current one
    const std::span<const std::uint8_t>* partsEnd_ = nullptr;
    InflateInput* input_ = nullptr;       // where the parts after those come from, until it has no more
    const std::uint8_t* next_ = nullptr;  // within the current part
    const std::uint8_t* end_ = nullptr;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    std::uint64_t zerosAdded_ = 0;
};

enum class CodeKind : std::uint8_t { kPrecode, kLiteralLength, kDistance };

// A canonical Huffman code as a table indexed by the next `rootBits` input bits (at most `RootBits`).
// Each entry holds what the symbol means and its codeword length (see Entry), or where the subtable for
// the longer codewords with these first bits lies; 0 marks bit patterns that no codeword starts.
template <int RootBits, std::size_t Entries>
struct HuffmanCode {
    static constexpr int kMaxRootBits = RootBits;
    std::array<std::uint32_t, Entries> table;  // the root table first, then the subtables
    int rootBits = 1;
};

using LiteralLengthCode =
    HuffmanCode<inflate_tables::kLiteralLengthRootBits, inflate_tables::kLiteralLengthEntries>;
using DistanceCode = HuffmanCode<inflate_tables::kDistanceRootBits, inflate_tables::kDistanceEntries>;
using Precode = HuffmanCode<inflate_tables::kPrecodeRootBits, inflate_tables::kPrecodeEntries>;

// The fixed codes (codewords of 9 and 5 bits) fit in the root tables; every dynamic precode does too.
static_assert(inflate_tables::kLiteralLengthRootBits >= 9 && inflate_tables::kDistanceRootBits >= 5);
static_assert(inflate_tables::kPrecodeRootBits == 7);

// An entry: bits 0-3 the codeword length (in a subtable: beyond the root bits), 8-11 the number of extra
// bits (of a subtable: its index bits), 12-14 the kind, 16-31 the value (the symbol itself, the base of a
// length or distance, or where a subtable starts). kRefused marks the symbols that zlib refuses. Bits 4-5
// stay clear, so that the low six bits of an entry are its length, and a shift by the entry itself (which
// the machine takes modulo 64) drops the codeword without first masking the length out.
enum EntryKind : std::uint32_t { kValue = 1, kBase = 2, kEndOfBlock = 3, kSubtable = 4, kRefused = 5 };

constexpr std::uint32_t Entry(EntryKind kind, std::uint32_t value, std::uint32_t extraBits) {
    return (value << 16) | (kind << 12) | (extraBits << 8);
}
constexpr int LengthOf(std::uint32_t entry) { return static_cast<int>(entry & 15); }
constexpr int ExtraBitsOf(std::uint32_t entry) { return static_cast<int>((entry >> 8) & 15); }
constexpr std::uint32_t KindOf(std::uint32_t entry) { return (entry >> 12) & 7; }
constexpr std::uint32_t ValueOf(std::uint32_t entry) { return entry >> 16; }
// Literal/length entries of literals (kValue) also carry bit 7, which the bulk loop tests with one
// instruction; their byte is the low byte of ValueOf. A root entry may hold two literals whose codewords
// together fit in the root bits (a pair): then bit 6 is set, the value holds the first byte and above it
// the second (as they go out, first byte lowest), the length is that of both codewords and the extra-bits
// field the first codeword's length alone, for the careful steps, which take one literal at a time.
constexpr std::uint32_t kLiteralFlag = std::uint32_t{1} << 7;
constexpr std::uint32_t kPairFlag = std::uint32_t{1} << 6;
constexpr bool IsLiteral(std::uint32_t entry) { return (entry & kLiteralFlag) != 0; }
constexpr bool IsPair(std::uint32_t entry) { return (entry & kPairFlag) != 0; }
// The bytes a literal entry puts out: one, or two for a pair.
constexpr int LiteralCountOf(std::uint32_t entry) { return 1 + static_cast<int>((entry >> 6) & 1); }
// The first literal of a pair, as an entry of its own.
constexpr std::uint32_t FirstOfPair(std::uint32_t pair) {
    return Entry(kValue, (pair >> 16) & 0xFF, 0) | kLiteralFlag | ((pair >> 8) & 15);
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
    std::array<std::uint8_t, 256> reversed{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned r = 0;
        for (int i = 0; i < 8; ++i) {
            r |= ((byte >> i) & 1U) << (7 - i);
        }
        reversed[byte] = static_cast<std::uint8_t>(r);
    }
    return reversed;
}();

// The `length` low bits of `code` in reverse order (lengths up to 16).
std::uint32_t ReverseBits(std::uint32_t code, int length) {
    const std::uint32_t reversed16 =
        (std::uint32_t{kReversedBytes[code & 0xFF]} << 8) | kReversedBytes[(code >> 8) & 0xFF];
    return reversed16 >> (16 - length);
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What symbol `s` of a code of `kind` means; kRefused for the symbols that zlib refuses (the fixed code's
// length symbols 286 and 287 and distance symbols 30 and 31).
std::uint32_t MeaningOf(CodeKind kind, int s) {
    const auto index = static_cast<std::size_t>(s);
    switch (kind) {
        case CodeKind::kPrecode:
            return Entry(kValue, index, 0);
        case CodeKind::kLiteralLength:
            if (s < 256) {
                return Entry(kValue, index, 0) | kLiteralFlag;
            }
            if (s == 256) {
                return Entry(kEndOfBlock, 0, 0);
            }
            return s <= 285 ? Entry(kBase, kLengthBase[index - 257], kLengthExtra[index - 257])
                            : Entry(kRefused, 0, 0);
        case CodeKind::kDistance:
            return s <= 29 ? Entry(kBase, kDistanceBase[index], kDistanceExtra[index])
                           : Entry(kRefused, 0, 0);
    }
    return 0;
}

// Makes each root entry of a literal whose codeword leaves room in the root bits for the whole codeword of
// the literal after it an entry for both (a pair, see kPairFlag). The root entries of a literal of
// `firstLength` bits lie at its reversed codeword plus each multiple k of 2^firstLength; the bits after
// its codeword are then k, whose top bits (not known) are zero, so the second literal is the one of entry
// k when its codeword fits in the bits that are known. That depends on the first literal's length alone:
// for each length one row over k of what a pair adds to the first literal's entry (0: no pair), made
// from the single entries before any is changed, then added to each literal's entries.
// `byLength` lists the symbols with codewords by length, those of `length` bits starting at
// firstOfLength[length]; `reversedCodes` holds their codewords as the stream sends them.
template <class Table>
void PairLiterals(Table& table, int root, const std::uint16_t* byLength, const int* firstOfLength,
                  const std::uint16_t* reversedCodes) {
    // The rows for first lengths 1 .. root - 1 take 2^(root - 1) + ... + 1 entries; each is written before
    // it is read.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    std::array<std::uint32_t, std::tuple_size_v<Table>> rows;
    std::array<std::size_t, kMaxCodeBits + 1> rowAt{};
    std::size_t used = 0;
    for (int firstLength = 1; firstLength < root; ++firstLength) {
        const auto l = static_cast<std::size_t>(firstLength);
        if (firstOfLength[l] == firstOfLength[l + 1] || byLength[firstOfLength[l]] > 255) {
            continue;  // no literal of this length (literals come first among the symbols of a length)
        }
        const int room = root - firstLength;
        rowAt[l] = used;
        for (std::size_t k = 0; k < std::size_t{1} << room; ++k) {
            const std::uint32_t second = table[k];
            const bool fits = IsLiteral(second) && LengthOf(second) <= room;
            rows[used++] = fits ? static_cast<std::uint32_t>(LengthOf(second) | (firstLength << 8)) |
                                      kPairFlag | ((second >> 16) << 24)
                                : 0;
        }
    }
    for (int firstLength = 1; firstLength < root; ++firstLength) {
        const auto l = static_cast<std::size_t>(firstLength);
        const std::uint32_t* const row = rows.data() + rowAt[l];
        const std::size_t count = std::size_t{1} << (root - firstLength);
        for (int i = firstOfLength[l]; i < firstOfLength[l + 1] && byLength[i] <= 255; ++i) {
            std::uint32_t* entry = table.data() + reversedCodes[byLength[i]];
            const std::uint32_t first = *entry;
            for (std::size_t k = 0; k < count; ++k, entry += std::size_t{1} << l) {
                *entry = first + row[k];
            }
        }
    }
}

// Builds the code from the codeword lengths with zlib's rules: an over-subscribed set fails; an incomplete
// set fails too, except a single codeword of one bit in a literal/length or distance code (its other bit
// pattern stays invalid); an empty set is allowed only for distances (any distance then is invalid).
// The table has room for every complete code (see inflate_table_sizes.h), so building never runs out of
// it.
template <class Code>
bool BuildCode(Code& code, const std::uint8_t* lengths, int symbols, CodeKind kind) {
    constexpr int kRootBits = Code::kMaxRootBits;
    std::array<int, kMaxCodeBits + 1> counts{};
    for (int s = 0; s < symbols; ++s) {
        ++counts[lengths[s]];
    }
    int longest = kMaxCodeBits;
    while (longest > 0 && counts[static_cast<std::size_t>(longest)] == 0) {
        --longest;
    }
    code.rootBits = std::clamp(longest, 1, kRootBits);
    if (longest == 0) {
        std::fill_n(code.table.begin(), std::size_t{1} << code.rootBits, std::uint32_t{0});
        return kind == CodeKind::kDistance;
    }
    int left = 1;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        left = 2 * left - counts[static_cast<std::size_t>(length)];
        if (left < 0) {
            return false;
        }
    }
    if (left > 0 && (kind == CodeKind::kPrecode || longest != 1)) {
        return false;
    }
    if (left > 0) {
        // The one codeword of one bit leaves the other bit pattern without a symbol. A complete code
        // writes every entry of its tables below.
        std::fill_n(code.table.begin(), std::size_t{1} << code.rootBits, std::uint32_t{0});
    }
    // Canonical codewords: each length starts where the shorter ones end, counting up.
    std::array<std::uint32_t, kMaxCodeBits + 1> nextCode{};
    std::uint32_t running = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        nextCode[static_cast<std::size_t>(length)] = running;
        running = (running + static_cast<std::uint32_t>(counts[static_cast<std::size_t>(length)])) << 1;
    }
    // Each symbol's codeword, bit-reversed as the stream sends it (first bit lowest).
    std::array<std::uint16_t, 288> reversedCodes{};
    for (int s = 0; s < symbols; ++s) {
        const int length = lengths[s];
        if (length > 0) {
            reversedCodes[static_cast<std::size_t>(s)] =
                static_cast<std::uint16_t>(ReverseBits(nextCode[static_cast<std::size_t>(length)]++, length));
        }
    }
    const int root = code.rootBits;
    const std::size_t rootSize = std::size_t{1} << root;
    // The symbols by codeword length, shortest first.
    std::array<int, kMaxCodeBits + 2> firstOfLength{};
    for (std::size_t length = 1; length <= kMaxCodeBits; ++length) {
        firstOfLength[length + 1] = firstOfLength[length] + counts[length];
    }
    std::array<std::uint16_t, 288> byLength{};
    {
        std::array<int, kMaxCodeBits + 2> at = firstOfLength;
        for (int s = 0; s < symbols; ++s) {
            if (lengths[s] > 0) {
                byLength[static_cast<std::size_t>(at[lengths[s]]++)] = static_cast<std::uint16_t>(s);
            }
        }
    }
    // The root entries of the codewords of up to `root` bits, by doubling: after the codewords of up to
    // `length` bits are written into the first 2^length entries, those entries repeat in the next 2^length.
    for (int length = 1; length <= root; ++length) {
        const auto l = static_cast<std::size_t>(length);
        for (int i = firstOfLength[l]; i < firstOfLength[l + 1]; ++i) {
            const std::size_t s = byLength[static_cast<std::size_t>(i)];
            code.table[reversedCodes[s]] =
                MeaningOf(kind, static_cast<int>(s)) | static_cast<std::uint32_t>(length);
        }
        if (length < root) {
            std::memcpy(code.table.data() + (std::size_t{1} << length), code.table.data(),
                        (std::size_t{1} << length) * sizeof(std::uint32_t));
        }
    }
    if (longest <= root) {
        if (kind == CodeKind::kLiteralLength) {
            PairLiterals(code.table, root, byLength.data(), firstOfLength.data(), reversedCodes.data());
        }
        return true;
    }
    // The subtables: one for each root pattern that starts longer codewords, as large as the longest of
    // them. The code is complete when it has any, so each of their entries is written.
    std::array<std::uint8_t, std::size_t{1} << kRootBits> subtableBits{};
    std::array<std::uint16_t, 288> patterns{};  // the root patterns that start longer codewords
    std::size_t patternCount = 0;
    const auto firstLong = static_cast<std::size_t>(firstOfLength[static_cast<std::size_t>(root) + 1]);
    const auto end = static_cast<std::size_t>(firstOfLength[kMaxCodeBits + 1]);
    for (std::size_t i = firstLong; i < end; ++i) {
        const std::size_t s = byLength[i];
        const std::size_t pattern = reversedCodes[s] & (rootSize - 1);
        std::uint8_t& bits = subtableBits[pattern];
        if (bits == 0) {
            patterns[patternCount++] = static_cast<std::uint16_t>(pattern);
        }
        bits = std::max(bits, static_cast<std::uint8_t>(lengths[s] - root));
    }
    std::size_t next = rootSize;
    for (std::size_t i = 0; i < patternCount; ++i) {
        const std::size_t bits = subtableBits[patterns[i]];
        assert(next + (std::size_t{1} << bits) <= code.table.size());
        code.table[patterns[i]] =
            Entry(kSubtable, static_cast<std::uint32_t>(next), static_cast<std::uint32_t>(bits));
        next += std::size_t{1} << bits;
    }
    for (std::size_t i = firstLong; i < end; ++i) {
        const std::size_t s = byLength[i];
        const std::uint32_t reversed = reversedCodes[s];
        const std::uint32_t pointer = code.table[reversed & (rootSize - 1)];
        const int beyond = lengths[s] - root;
        const std::uint32_t entry = MeaningOf(kind, static_cast<int>(s)) | static_cast<std::uint32_t>(beyond);
        const std::size_t size = std::size_t{1} << ExtraBitsOf(pointer);
        for (std::size_t j = reversed >> root; j < size; j += std::size_t{1} << beyond) {
            code.table[ValueOf(pointer) + j] = entry;
        }
    }
    if (kind == CodeKind::kLiteralLength) {
        PairLiterals(code.table, root, byLength.data(), firstOfLength.data(), reversedCodes.data());
    }
    return true;
}

// The entry of the next symbol of `code`, its codeword consumed; 0 for a bit pattern that is no codeword.
// Of a pair only the first literal is taken. At least 15 bits must be buffered.
template <class Code>
std::uint32_t DecodeEntry(BitReader& in, const Code& code) {
    std::uint32_t entry = code.table[in.Peek(code.rootBits)];
    if (IsPair(entry)) {
        entry = FirstOfPair(entry);
    }
    if (KindOf(entry) == kSubtable) {
        in.Drop(code.rootBits);
        entry = code.table[ValueOf(entry) + in.Peek(ExtraBitsOf(entry))];
    }
    in.Drop(LengthOf(entry));
    return entry;
}

struct Codes {
    LiteralLengthCode literalLength;
    DistanceCode distance;
};

InflateStatus ReadDynamicCodes(BitReader& in, Codes& codes, Precode& precode) {
    in.Refill();
    const int literalCount = 257 + static_cast<int>(in.Take(5));
    const int distanceCount = 1 + static_cast<int>(in.Take(5));
    const int precodeCount = 4 + static_cast<int>(in.Take(4));
    if (literalCount > 286) {
        return InflateStatus::kTooManyLengthSymbols;
    }
    if (distanceCount > 30) {
        return InflateStatus::kTooManyDistanceSymbols;
    }
    static constexpr std::array<std::uint8_t, 19> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> precodeLengths{};
    in.Refill();
    for (int i = 0; i < precodeCount; ++i) {
        precodeLengths[kPrecodeOrder[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(in.Take(3));
    }
    if (!BuildCode(precode, precodeLengths.data(), 19, CodeKind::kPrecode)) {
        return InflateStatus::kBadPrecode;
    }
    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = literalCount + distanceCount;
    int have = 0;
    while (have < total) {
        in.Refill();
        if (in.FarPastEnd()) {
            return InflateStatus::kTruncatedInput;
        }
        // The precode is complete, so every bit pattern is a codeword.
        const auto symbol = static_cast<int>(ValueOf(DecodeEntry(in, precode)));
        if (symbol < 16) {
            lengths[static_cast<std::size_t>(have++)] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        int copies = 0;
        if (symbol == 16) {
            if (have == 0) {
                return InflateStatus::kRepeatWithoutLength;
            }
            repeated = lengths[static_cast<std::size_t>(have - 1)];
            copies = 3 + static_cast<int>(in.Take(2));
        } else if (symbol == 17) {
            copies = 3 + static_cast<int>(in.Take(3));
        } else {
            copies = 11 + static_cast<int>(in.Take(7));
        }
        if (have + copies > total) {
            return InflateStatus::kTooManyCodeLengths;
        }
        std::fill_n(lengths.begin() + have, copies, repeated);
        have += copies;
    }
    if (lengths[256] == 0) {
        return InflateStatus::kNoEndOfBlockCode;
    }
    if (!BuildCode(codes.literalLength, lengths.data(), literalCount, CodeKind::kLiteralLength)) {
        return InflateStatus::kBadLiteralLengthLengths;
    }
    if (!BuildCode(codes.distance, lengths.data() + literalCount, distanceCount, CodeKind::kDistance)) {
        return InflateStatus::kBadDistanceLengths;
    }
    return InflateStatus::kOk;
}

void BuildFixedCodes(Codes& codes) {
    std::array<std::uint8_t, 288> literalLengths{};
    std::fill(literalLengths.begin(), literalLengths.begin() + 144, std::uint8_t{8});
    std::fill(literalLengths.begin() + 144, literalLengths.begin() + 256, std::uint8_t{9});
    std::fill(literalLengths.begin() + 256, literalLengths.begin() + 280, std::uint8_t{7});
    std::fill(literalLengths.begin() + 280, literalLengths.end(), std::uint8_t{8});
    std::array<std::uint8_t, 32> distanceLengths{};
    distanceLengths.fill(5);
    BuildCode(codes.literalLength, literalLengths.data(), 288, CodeKind::kLiteralLength);
    BuildCode(codes.distance, distanceLengths.data(), 32, CodeKind::kDistance);
}

// Copies a match of `length` bytes from `distance` bytes back, the two possibly overlapping. Writes up to
// 7 bytes past the end, which the buffer's slack holds; they are overwritten later.
inline void CopyMatch(std::uint8_t* out, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = out - distance;
    std::uint8_t* const end = out + length;
    if (distance >= 8) {
        // Each 8 bytes read lie wholly before the 8 written.
        do {
            std::memcpy(out, from, 8);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (distance == 1) {
        const std::uint64_t repeated = std::uint64_t{*from} * 0x0101010101010101U;
        do {
            std::memcpy(out, &repeated, 8);
            out += 8;
        } while (out < end);
    } else {
        while (out < end) {
            *out++ = *from++;
        }
    }
}

constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
// Room past a piece for the symbol that crosses its end: a match of 258 bytes and CopyMatch's overrun.
constexpr std::size_t kSlack = 512;

// The status of a refusal found at `in`'s position: once bits past the end of the data were used, the
// stream was cut short, whatever those zero bits seemed to say.
InflateStatus Refusal(const BitReader& in, InflateStatus status) {
    return in.WithinData() ? status : InflateStatus::kTruncatedInput;
}

inline void RefillWord(BitReader::Registers& r) {
    std::uint64_t word = 0;
    std::memcpy(&word, r.next, 8);  // little-endian machine: the first byte lands in the low bits
    r.bits |= word << r.count;
    r.next += (63 - r.count) >> 3;
    r.count |= 56;  // the count now is 56 plus the odd bits it had: whole bytes were added
}

inline void DropBits(BitReader::Registers& r, int n) {
    r.bits >>= n;
    r.count -= n;
}

// Drops the codeword of `entry`: its length is the entry's low six bits (see Entry).
inline void DropCodeword(BitReader::Registers& r, std::uint32_t entry) {
    r.bits >>= (entry & 63);
    r.count -= static_cast<int>(entry & 63);
}

inline std::uint32_t TakeBits(BitReader::Registers& r, int n) {
    const auto value = static_cast<std::uint32_t>(r.bits & ((std::uint64_t{1} << n) - 1));
    DropBits(r, n);
    return value;
}

// Where the fast loop stopped: the output's end, and kOk with `endOfBlock` or without it (the loop ran
// out of room or of data, and the careful loop goes on), or why the stream is refused.
struct FastLoopEnd {
    std::uint8_t* out;
    InflateStatus status;
    bool endOfBlock;
};

// Puts out the one or two literals of a literal entry: both bytes are stored at once; after a single
// literal the second is left over one byte past the new end (the slack past a piece has room for it) and
// overwritten by what comes next.
inline void PutLiterals(std::uint8_t*& out, std::uint32_t entry) {
    const auto bytes = static_cast<std::uint16_t>(entry >> 16);
    std::memcpy(out, &bytes, 2);
    out += LiteralCountOf(entry);
}

// The decoding loop for the bulk of a block, on a reader held in registers. Each step refills to at least
// 56 bits with one word, then decodes up to four literal entries whose codewords the root table holds
// (4 x 11 bits; each entry a single literal or a pair, so up to eight bytes), or one other symbol with all
// its bits (a length of up to 15 + 5 bits and a distance of up to 15 + 13). The next symbol's root entry
// is looked up as soon as the bits before it are dropped, before the refill (which only adds bits above
// those that are buffered, and leaves at least the root bits for the look-up), so that the chain from one
// look-up to the next holds just a shift and a mask.
//
// It runs while `out` is below `fastStop` (where eight more literals still fit in what the stream may
// produce) and at least 8 bytes of the current part are left. `reach` counts the bytes before `begin` that
// back references may reach; `allowed` the bytes the stream may still produce from `begin` on.
FastLoopEnd DecodeFast(BitReader::Registers& r, const std::uint8_t* dataEnd, const LiteralLengthCode& lit,
                       const DistanceCode& dist, std::uint8_t* const begin, std::uint8_t* const fastStop,
                       std::uint64_t allowed, std::uint64_t reach) {
    static_assert(4 * inflate_tables::kLiteralLengthRootBits <= 56 - inflate_tables::kLiteralLengthRootBits);
    std::uint8_t* out = begin;
    const std::uint64_t litMask = (std::uint64_t{1} << lit.rootBits) - 1;
    const std::uint64_t distMask = (std::uint64_t{1} << dist.rootBits) - 1;
    if (dataEnd - r.next < 8) {
        return {out, InflateStatus::kOk, false};
    }
    RefillWord(r);
    std::uint32_t entry = lit.table[r.bits & litMask];
    while (out < fastStop && dataEnd - r.next >= 8) {
        RefillWord(r);  // `entry` came from the bits below the ones this adds
        if (IsLiteral(entry)) {
            // Literal entries in the root table: up to four per refill, at most 44 of its 56 bits, leaving
            // at least the root bits for the next look-up.
            DropCodeword(r, entry);
            PutLiterals(out, entry);
            entry = lit.table[r.bits & litMask];
            if (!IsLiteral(entry)) {
                continue;
            }
            DropCodeword(r, entry);
            PutLiterals(out, entry);
            entry = lit.table[r.bits & litMask];
            if (!IsLiteral(entry)) {
                continue;
            }
            DropCodeword(r, entry);
            PutLiterals(out, entry);
            entry = lit.table[r.bits & litMask];
            if (!IsLiteral(entry)) {
                continue;
            }
            DropCodeword(r, entry);
            PutLiterals(out, entry);
            entry = lit.table[r.bits & litMask];
            continue;
        }
        if (KindOf(entry) == kSubtable) {
            DropBits(r, lit.rootBits);
            entry = lit.table[ValueOf(entry) + (r.bits & ((std::uint64_t{1} << ExtraBitsOf(entry)) - 1))];
        }
        DropCodeword(r, entry);
        if (IsLiteral(entry)) {
            *out++ = static_cast<std::uint8_t>(ValueOf(entry));
            entry = lit.table[r.bits & litMask];
            continue;
        }
        if (KindOf(entry) != kBase) {
            return {out,
                    KindOf(entry) == kEndOfBlock ? InflateStatus::kOk
                    : KindOf(entry) == kRefused  ? InflateStatus::kRefusedLengthSymbol
                                                 : InflateStatus::kNoCodeword,
                    KindOf(entry) == kEndOfBlock};
        }
        const std::uint32_t length = ValueOf(entry) + TakeBits(r, ExtraBitsOf(entry));
        std::uint32_t distanceEntry = dist.table[r.bits & distMask];
        if (KindOf(distanceEntry) == kSubtable) {
            DropBits(r, dist.rootBits);
            distanceEntry = dist.table[ValueOf(distanceEntry) +
                                       (r.bits & ((std::uint64_t{1} << ExtraBitsOf(distanceEntry)) - 1))];
        }
        DropCodeword(r, distanceEntry);
        if (KindOf(distanceEntry) != kBase) {
            return {out,
                    KindOf(distanceEntry) == kRefused ? InflateStatus::kRefusedDistanceSymbol
                                                      : InflateStatus::kNoCodeword,
                    false};
        }
        const std::uint32_t distance = ValueOf(distanceEntry) + TakeBits(r, ExtraBitsOf(distanceEntry));
        if (distance > reach + static_cast<std::uint64_t>(out - begin)) {
            return {out, InflateStatus::kDistanceTooFarBack, false};
        }
        if (length > allowed - static_cast<std::uint64_t>(out - begin)) {
            return {out, InflateStatus::kTooMuchOutput, false};
        }
        // A match may have used all but 8 of the bits: refill before the next look-up.
        if (dataEnd - r.next < 8) {
            CopyMatch(out, distance, length);
            return {out + length, InflateStatus::kOk, false};
        }
        RefillWord(r);
        entry = lit.table[r.bits & litMask];
        CopyMatch(out, distance, length);
        out += length;
    }
    return {out, InflateStatus::kOk, false};
}

}  // namespace

const char* InflateStatusName(InflateStatus status) {
    switch (status) {
        case InflateStatus::kOk:
            return "ok";
        case InflateStatus::kOutOfMemory:
            return "out of memory";
        case InflateStatus::kBadZlibHeader:
            return "bad zlib header";
        case InflateStatus::kPresetDictionary:
            return "preset dictionary";
        case InflateStatus::kBadBlockType:
            return "bad block type";
        case InflateStatus::kBadStoredLength:
            return "bad stored block length";
        case InflateStatus::kTooManyLengthSymbols:
            return "too many literal/length symbols";
        case InflateStatus::kTooManyDistanceSymbols:
            return "too many distance symbols";
        case InflateStatus::kBadPrecode:
            return "bad code-length code";
        case InflateStatus::kRepeatWithoutLength:
            return "repeat without a length";
        case InflateStatus::kTooManyCodeLengths:
            return "too many code lengths";
        case InflateStatus::kNoEndOfBlockCode:
            return "no end-of-block code";
        case InflateStatus::kBadLiteralLengthLengths:
            return "bad literal/length code lengths";
        case InflateStatus::kBadDistanceLengths:
            return "bad distance code lengths";
        case InflateStatus::kNoCodeword:
            return "no codeword";
        case InflateStatus::kRefusedLengthSymbol:
            return "refused length symbol";
        case InflateStatus::kRefusedDistanceSymbol:
            return "refused distance symbol";
        case InflateStatus::kDistanceTooFarBack:
            return "distance too far back";
        case InflateStatus::kTooMuchOutput:
            return "too much output";
        case InflateStatus::kTooLittleOutput:
            return "too little output";
        case InflateStatus::kTruncatedInput:
            return "truncated input";
        case InflateStatus::kBadChecksum:
            return "bad checksum";
        case InflateStatus::kDataAfterStream:
            return "data after the stream";
    }
    return "unknown";
}

struct StrictInflater::State {
    explicit State(std::span<const std::uint8_t> zlibStream) : whole(zlibStream), in({&whole, 1}) {}
    explicit State(std::span<const std::span<const std::uint8_t>> zlibParts) : in(zlibParts) {}
    explicit State(InflateInput& input) : in(input) {}

    enum class Block : std::uint8_t { kBetween, kStored, kCompressed, kDone };
    std::span<const std::uint8_t> whole;  // the one part of a stream given whole
    BitReader in;
    Codes fixed;
    Codes dynamic;
    Precode precode;
    const Codes* codes = nullptr;
    bool fixedBuilt = false;
    bool lastBlock = false;
    Block block = Block::kBetween;
    std::uint32_t storedLeft = 0;
};

// Not zeroed: each code fills the part of its table that it uses, and only inflated bytes are read.
StrictInflater::StrictInflater(std::span<const std::uint8_t> zlibStream, std::uint64_t expectedBytes,
                               std::size_t largestPiece)
    : state_(new (std::nothrow) State(zlibStream)), expected_(expectedBytes) {
    Start(largestPiece);
}

StrictInflater::StrictInflater(std::span<const std::span<const std::uint8_t>> zlibParts,
                               std::uint64_t expectedBytes, std::size_t largestPiece)
    : state_(new (std::nothrow) State(zlibParts)), expected_(expectedBytes) {
    Start(largestPiece);
}

StrictInflater::StrictInflater(InflateInput& input, std::uint64_t expectedBytes, std::size_t largestPiece)
    : state_(new (std::nothrow) State(input)), expected_(expectedBytes) {
    Start(largestPiece);
}

void StrictInflater::Start(std::size_t largestPiece) {
    if (!state_) {
        status_ = InflateStatus::kOutOfMemory;
        return;
    }
    BitReader& in = state_->in;
    const std::uint32_t method = in.Take(8);
    const std::uint32_t flags = in.Take(8);
    if (!in.WithinData()) {
        status_ = InflateStatus::kTruncatedInput;
        return;
    }
    // zlib's header rules: deflate, a window of at most 32 KiB, the check bits right, no preset dictionary.
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0) {
        status_ = InflateStatus::kBadZlibHeader;
        return;
    }
    if ((flags & 0x20) != 0) {
        status_ = InflateStatus::kPresetDictionary;
        return;
    }
    if (largestPiece > std::numeric_limits<std::size_t>::max() / 2) {
        status_ = InflateStatus::kOutOfMemory;  // no buffer of that size can be had
        return;
    }
    capacity_ = kWindowBytes + largestPiece + kSlack;
    buffer_.reset(new (std::nothrow) std::uint8_t[capacity_]);
    if (!buffer_) {
        status_ = InflateStatus::kOutOfMemory;
    }
}

StrictInflater::~StrictInflater() = default;

std::span<const std::uint8_t> StrictInflater::Fill(std::size_t bytes) {
    assert(bytes + kWindowBytes + kSlack <= capacity_);
    if (status_ == InflateStatus::kOk && end_ - read_ < bytes) {
        MakeRoom(bytes);
        status_ = Produce(read_ + bytes);
        if (status_ == InflateStatus::kOk && (end_ - read_ < bytes || !state_->in.WithinData())) {
            // Bytes made of the zeros read past the end are never handed out.
            status_ = Refusal(state_->in, InflateStatus::kTooLittleOutput);
        }
    }
    if (status_ != InflateStatus::kOk) {
        return {};
    }
    return {buffer_.get() + read_, end_ - read_};
}

void StrictInflater::Consume(std::size_t bytes) {
    assert(bytes <= end_ - read_);
    adler_ = libdeflate_adler32(adler_, buffer_.get() + read_, bytes);
    read_ += bytes;
}

bool StrictInflater::Finish() {
    if (status_ != InflateStatus::kOk) {
        return false;
    }
    assert(read_ == end_ && produced_ == expected_);
    // What remains may only be the end of the last block and empty blocks: any byte more is too many.
    MakeRoom(1);
    status_ = Produce(end_ + 1);
    BitReader& in = state_->in;
    if (status_ == InflateStatus::kOk && end_ != read_) {
        status_ = Refusal(in, InflateStatus::kTooMuchOutput);
    }
    if (status_ != InflateStatus::kOk) {
        return false;
    }
    in.AlignToByte();
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
        stored = (stored << 8) | in.Take(8);  // the Adler-32 is stored most significant byte first
    }
    if (!in.WithinData()) {
        status_ = InflateStatus::kTruncatedInput;
    } else if (stored != adler_) {
        status_ = InflateStatus::kBadChecksum;
    } else if (!in.AtEnd()) {
        status_ = InflateStatus::kDataAfterStream;
    }
    return status_ == InflateStatus::kOk;
}

void StrictInflater::MakeRoom(std::size_t bytes) {
    if (read_ + bytes + kSlack <= capacity_) {
        return;
    }
    // Keep the bytes not consumed, and the window's reach before the end for back references.
    const std::size_t keepFrom = std::min(read_, end_ > kWindowBytes ? end_ - kWindowBytes : 0);
    std::memmove(buffer_.get(), buffer_.get() + keepFrom, end_ - keepFrom);
    read_ -= keepFrom;
    end_ -= keepFrom;
}

InflateStatus StrictInflater::Produce(std::size_t goal) {
    State& s = *state_;
    BitReader& in = s.in;
    while (end_ < goal && s.block != State::Block::kDone) {
        InflateStatus status = InflateStatus::kOk;
        switch (s.block) {
            case State::Block::kBetween: {
                if (s.lastBlock) {
                    s.block = State::Block::kDone;
                    break;
                }
                in.Refill();
                if (in.FarPastEnd()) {
                    return InflateStatus::kTruncatedInput;
                }
                s.lastBlock = in.Take(1) == 1;
                const std::uint32_t type = in.Take(2);
                if (type == 0) {
                    // Stored: from the next byte boundary a length, its complement, then the bytes
                    // themselves.
                    in.AlignToByte();
                    const std::uint32_t length = in.Take(16);
                    const std::uint32_t complement = in.Take(16);
                    if (length != (~complement & 0xFFFF)) {
                        status = InflateStatus::kBadStoredLength;
                    }
                    s.storedLeft = length;
                    s.block = State::Block::kStored;
                } else if (type == 1) {
                    if (!s.fixedBuilt) {
                        BuildFixedCodes(s.fixed);
                        s.fixedBuilt = true;
                    }
                    s.codes = &s.fixed;
                    s.block = State::Block::kCompressed;
                } else if (type == 2) {
                    status = ReadDynamicCodes(in, s.dynamic, s.precode);
                    s.codes = &s.dynamic;
                    s.block = State::Block::kCompressed;
                } else {
                    status = InflateStatus::kBadBlockType;
                }
                break;
            }
            case State::Block::kStored:
                status = ProduceStored(goal);
                break;
            case State::Block::kCompressed:
                status = ProduceCompressed(goal);
                break;
            case State::Block::kDone:
                break;
        }
        if (status != InflateStatus::kOk) {
            return Refusal(in, status);
        }
    }
    return InflateStatus::kOk;
}

InflateStatus StrictInflater::ProduceStored(std::size_t goal) {
    State& s = *state_;
    const std::size_t bytes = std::min<std::size_t>(s.storedLeft, goal - end_);
    if (bytes > expected_ - produced_) {
        return InflateStatus::kTooMuchOutput;
    }
    if (!s.in.CopyBytes(buffer_.get() + end_, bytes)) {
        return InflateStatus::kTruncatedInput;
    }
    end_ += bytes;
    produced_ += bytes;
    s.storedLeft -= static_cast<std::uint32_t>(bytes);
    if (s.storedLeft == 0) {
        s.block = State::Block::kBetween;
    }
    return InflateStatus::kOk;
}

InflateStatus StrictInflater::ProduceCompressed(std::size_t goal) {
    State& s = *state_;
    BitReader& in = s.in;
    const LiteralLengthCode& literalLength = s.codes->literalLength;
    const DistanceCode& distances = s.codes->distance;
    std::uint8_t* const begin = buffer_.get() + end_;
    std::uint8_t* const stop = buffer_.get() + goal;
    std::uint8_t* out = begin;
    // The bytes the stream may still produce, and those a back reference may reach.
    const std::uint64_t allowed = expected_ - produced_;
    const std::uint64_t before = produced_;
    InflateStatus status = InflateStatus::kOk;

    // The bulk of the block goes through the bulk loop, as long as eight literals more stay within what
    // the stream may produce and a word of the current part is left to load; the careful steps take the
    // rest, and near a part's end take the symbols across into the next part, after which the bulk loop
    // goes on. A back reference reaches at most 32 KiB, which the buffer keeps before `begin`.
    const std::uint64_t fastBytes = allowed > 8 ? allowed - 8 : 0;
    std::uint8_t* const fastStop =
        fastBytes < static_cast<std::uint64_t>(stop - begin) ? begin + fastBytes : stop;
    while (true) {
        if (out < fastStop) {
            const auto written = static_cast<std::uint64_t>(out - begin);
            BitReader::Registers r = in.Hold();
            const FastLoopEnd end = DecodeFast(r, in.DataEnd(), literalLength, distances, out, fastStop,
                                               allowed - written, before + written);
            in.Release(r);
            out = end.out;
            if (end.status != InflateStatus::kOk || end.endOfBlock) {
                if (end.endOfBlock) {
                    s.block = State::Block::kBetween;
                }
                const auto all = static_cast<std::size_t>(out - begin);
                end_ += all;
                produced_ += all;
                return end.status;
            }
        }
        bool bulkAgain = false;
        while (out < stop) {
            // Back to the bulk loop once the careful steps have crossed into a part with a word left.
            if (out < fastStop && in.WordAhead()) {
                bulkAgain = true;
                break;
            }
            // A length and a distance with their extra bits take at most 48 bits.
            if (in.Buffered() < 48) {
                in.Refill();
                if (in.FarPastEnd()) {
                    status = InflateStatus::kTruncatedInput;
                    break;
                }
            }
            const std::uint32_t entry = DecodeEntry(in, literalLength);
            const std::uint32_t kind = KindOf(entry);
            const auto written = static_cast<std::uint64_t>(out - begin);
            if (kind == kValue) {
                if (written >= allowed) {
                    status = InflateStatus::kTooMuchOutput;
                    break;
                }
                *out++ = static_cast<std::uint8_t>(ValueOf(entry));
                continue;
            }
            if (kind == kEndOfBlock) {
                s.block = State::Block::kBetween;
                break;
            }
            if (kind != kBase) {
                status = kind == kRefused ? InflateStatus::kRefusedLengthSymbol : InflateStatus::kNoCodeword;
                break;
            }
            const std::uint32_t length = ValueOf(entry) + in.Take(ExtraBitsOf(entry));
            const std::uint32_t distanceEntry = DecodeEntry(in, distances);
            if (KindOf(distanceEntry) != kBase) {
                status = KindOf(distanceEntry) == kRefused ? InflateStatus::kRefusedDistanceSymbol
                                                           : InflateStatus::kNoCodeword;
                break;
            }
            const std::uint32_t distance = ValueOf(distanceEntry) + in.Take(ExtraBitsOf(distanceEntry));
            if (distance > before + written) {
                status = InflateStatus::kDistanceTooFarBack;
                break;
            }
            if (length > allowed - written) {
                status = InflateStatus::kTooMuchOutput;
                break;
            }
            CopyMatch(out, distance, length);
            out += length;
        }
        if (!bulkAgain) {
            break;
        }
    }
    const auto written = static_cast<std::size_t>(out - begin);
    end_ += written;
    produced_ += written;
    return status;
}

}  // namespace bowmeter
