#include "deflate_check.h"

#include <array>
#include <cstring>
#include <memory>

namespace bowmeter {

namespace {

constexpr int kMaxCodeBits = 15;

// Reads the deflate bit stream, least significant bit first. Past the end it reads zeros and counts them.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> data)
        : next_(data.data()), end_(data.data() + data.size()) {}

    // Makes at least 56 bits available.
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
            if (next_ != end_) {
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
    // Skips `bytes` whole bytes after AlignToByte; false when the data ends first.
    bool SkipBytes(std::uint64_t bytes) {
        while (bytes > 0 && count_ >= 8) {
            Drop(8);
            --bytes;
        }
        if (!WithinData() || static_cast<std::uint64_t>(end_ - next_) < bytes) {
            return false;
        }
        next_ += bytes;
        return true;
    }
    // True while no bit past the end of the data has been used.
    [[nodiscard]] bool WithinData() const { return zerosAdded_ * 8 <= static_cast<std::uint64_t>(count_); }
    // Reading ran so far past the end that the data cannot be valid.
    [[nodiscard]] bool FarPastEnd() const { return zerosAdded_ > 16; }

  private:
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    std::uint64_t zerosAdded_ = 0;
};

enum class CodeKind : std::uint8_t { kPrecode, kLiteralLength, kDistance };

// A canonical Huffman code as a table indexed by the next `bits` input bits. Each entry holds what the
// symbol means and its codeword length (see Entry); 0 marks bit patterns that no codeword starts, and
// symbols that zlib refuses.
struct HuffmanCode {
    std::array<std::uint32_t, std::size_t{1} << kMaxCodeBits> table;  // the first 2^bits entries in use
    int bits = 1;
};

// An entry: bits 0-3 the codeword length, 4-7 the number of extra bits, 8-9 the kind, 16-31 the value
// (the symbol itself, or the base of a length or distance).
enum EntryKind : std::uint32_t { kValue = 1, kBase = 2, kEndOfBlock = 3 };

constexpr std::uint32_t Entry(EntryKind kind, std::uint32_t value, std::uint32_t extraBits) {
    return (value << 16) | (kind << 8) | (extraBits << 4);
}
constexpr int LengthOf(std::uint32_t entry) { return static_cast<int>(entry & 15); }
constexpr int ExtraBitsOf(std::uint32_t entry) { return static_cast<int>((entry >> 4) & 15); }
constexpr std::uint32_t KindOf(std::uint32_t entry) { return (entry >> 8) & 3; }
constexpr std::uint32_t ValueOf(std::uint32_t entry) { return entry >> 16; }

std::uint32_t ReverseBits(std::uint32_t code, int length) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) {
        reversed = (reversed << 1) | ((code >> i) & 1);
    }
    return reversed;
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

// What symbol `s` of a code of `kind` means; 0 for the symbols that zlib refuses (the fixed code's length
// symbols 286 and 287 and distance symbols 30 and 31).
std::uint32_t MeaningOf(CodeKind kind, int s) {
    const auto index = static_cast<std::size_t>(s);
    switch (kind) {
        case CodeKind::kPrecode:
            return Entry(kValue, index, 0);
        case CodeKind::kLiteralLength:
            if (s < 256) {
                return Entry(kValue, index, 0);
            }
            if (s == 256) {
                return Entry(kEndOfBlock, 0, 0);
            }
            return s <= 285 ? Entry(kBase, kLengthBase[index - 257], kLengthExtra[index - 257]) : 0;
        case CodeKind::kDistance:
            return s <= 29 ? Entry(kBase, kDistanceBase[index], kDistanceExtra[index]) : 0;
    }
    return 0;
}

// Builds the code from the codeword lengths with zlib's rules: an over-subscribed set fails; an incomplete
// set fails too, except a single codeword of one bit in a literal/length or distance code (its other bit
// pattern stays invalid); an empty set is allowed only for distances (any distance then is invalid).
bool BuildCode(HuffmanCode& code, const std::uint8_t* lengths, int symbols, CodeKind kind) {
    std::array<int, kMaxCodeBits + 1> counts{};
    for (int s = 0; s < symbols; ++s) {
        ++counts[lengths[s]];
    }
    int longest = kMaxCodeBits;
    while (longest > 0 && counts[static_cast<std::size_t>(longest)] == 0) {
        --longest;
    }
    code.bits = longest > 0 ? longest : 1;
    std::fill_n(code.table.begin(), std::size_t{1} << code.bits, std::uint32_t{0});
    if (longest == 0) {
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
    // Canonical codewords: each length starts where the shorter ones end, counting up.
    std::array<std::uint32_t, kMaxCodeBits + 1> nextCode{};
    std::uint32_t running = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        nextCode[static_cast<std::size_t>(length)] = running;
        running = (running + static_cast<std::uint32_t>(counts[static_cast<std::size_t>(length)])) << 1;
    }
    const std::size_t size = std::size_t{1} << code.bits;
    for (int s = 0; s < symbols; ++s) {
        const int length = lengths[s];
        if (length == 0) {
            continue;
        }
        const std::uint32_t reversed = ReverseBits(nextCode[static_cast<std::size_t>(length)]++, length);
        const std::uint32_t meaning = MeaningOf(kind, s);
        const std::uint32_t entry = meaning == 0 ? 0 : meaning | static_cast<std::uint32_t>(length);
        for (std::size_t i = reversed; i < size; i += std::size_t{1} << length) {
            code.table[i] = entry;
        }
    }
    return true;
}

// The entry of the next symbol of `code`, its codeword consumed; 0 for a bit pattern that is no codeword
// or a refused symbol. At least 15 bits must be buffered.
std::uint32_t DecodeEntry(BitReader& in, const HuffmanCode& code) {
    const std::uint32_t entry = code.table[in.Peek(code.bits)];
    in.Drop(LengthOf(entry));
    return entry;
}

struct Codes {
    HuffmanCode literalLength;
    HuffmanCode distance;
};

// The symbols of one compressed block up to its end-of-block symbol.
bool WalkSymbols(BitReader& in, const Codes& codes, std::uint64_t& produced, std::uint64_t expected) {
    for (;;) {
        // A length and a distance with their extra bits take at most 48 bits.
        if (in.Buffered() < 48) {
            in.Refill();
            if (in.FarPastEnd()) {
                return false;
            }
        }
        const std::uint32_t entry = DecodeEntry(in, codes.literalLength);
        const std::uint32_t kind = KindOf(entry);
        if (kind == kValue) {
            if (++produced > expected) {
                return false;
            }
            continue;
        }
        if (kind == kEndOfBlock) {
            return true;
        }
        if (entry == 0) {
            return false;
        }
        const std::uint64_t length = ValueOf(entry) + in.Take(ExtraBitsOf(entry));
        const std::uint32_t distanceEntry = DecodeEntry(in, codes.distance);
        if (distanceEntry == 0) {
            return false;
        }
        const std::uint64_t distance = ValueOf(distanceEntry) + in.Take(ExtraBitsOf(distanceEntry));
        if (distance > produced) {
            return false;
        }
        produced += length;
        if (produced > expected) {
            return false;
        }
    }
}

bool ReadDynamicCodes(BitReader& in, Codes& codes, HuffmanCode& precode) {
    in.Refill();
    const int literalCount = 257 + static_cast<int>(in.Take(5));
    const int distanceCount = 1 + static_cast<int>(in.Take(5));
    const int precodeCount = 4 + static_cast<int>(in.Take(4));
    if (literalCount > 286 || distanceCount > 30) {
        return false;
    }
    static constexpr std::array<std::uint8_t, 19> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> precodeLengths{};
    in.Refill();
    for (int i = 0; i < precodeCount; ++i) {
        precodeLengths[kPrecodeOrder[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(in.Take(3));
    }
    if (!BuildCode(precode, precodeLengths.data(), 19, CodeKind::kPrecode)) {
        return false;
    }
    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = literalCount + distanceCount;
    int have = 0;
    while (have < total) {
        in.Refill();
        if (in.FarPastEnd()) {
            return false;
        }
        const std::uint32_t entry = DecodeEntry(in, precode);
        if (entry == 0) {
            return false;
        }
        const auto symbol = static_cast<int>(ValueOf(entry));
        if (symbol < 16) {
            lengths[static_cast<std::size_t>(have++)] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        int copies = 0;
        if (symbol == 16) {
            if (have == 0) {
                return false;
            }
            repeated = lengths[static_cast<std::size_t>(have - 1)];
            copies = 3 + static_cast<int>(in.Take(2));
        } else if (symbol == 17) {
            copies = 3 + static_cast<int>(in.Take(3));
        } else {
            copies = 11 + static_cast<int>(in.Take(7));
        }
        if (have + copies > total) {
            return false;
        }
        std::fill_n(lengths.begin() + have, copies, repeated);
        have += copies;
    }
    if (lengths[256] == 0) {
        return false;  // no end-of-block symbol
    }
    return BuildCode(codes.literalLength, lengths.data(), literalCount, CodeKind::kLiteralLength) &&
           BuildCode(codes.distance, lengths.data() + literalCount, distanceCount, CodeKind::kDistance);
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

}  // namespace

bool IsZlibStrictDeflate(std::span<const std::uint8_t> deflateData, std::uint64_t expectedBytes) {
    struct Tables {
        Codes fixed;
        Codes dynamic;
        HuffmanCode precode;
    };
    // Not zeroed here: each code fills the part of its table that it uses.
    const auto tables = std::make_unique_for_overwrite<Tables>();
    bool fixedBuilt = false;
    BitReader in(deflateData);
    std::uint64_t produced = 0;
    for (bool last = false; !last;) {
        in.Refill();
        last = in.Take(1) == 1;
        const std::uint32_t type = in.Take(2);
        if (type == 0) {
            // Stored: from the next byte boundary a length, its complement, then the bytes themselves.
            in.AlignToByte();
            const std::uint32_t length = in.Take(16);
            const std::uint32_t complement = in.Take(16);
            if (length != (~complement & 0xFFFF) || !in.SkipBytes(length)) {
                return false;
            }
            produced += length;
            if (produced > expectedBytes) {
                return false;
            }
            continue;
        }
        if (type == 3) {
            return false;
        }
        if (type == 1 && !fixedBuilt) {
            BuildFixedCodes(tables->fixed);
            fixedBuilt = true;
        }
        if (type == 2 && !ReadDynamicCodes(in, tables->dynamic, tables->precode)) {
            return false;
        }
        if (!WalkSymbols(in, type == 1 ? tables->fixed : tables->dynamic, produced, expectedBytes)) {
            return false;
        }
    }
    return in.WithinData() && produced == expectedBytes;
}

}  // namespace bowmeter
