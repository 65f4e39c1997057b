#include "imagefiles/bmp/bmp_run_lengths.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace bowmeter {

namespace {

// The escape codes that follow a zero count.
constexpr std::uint8_t kEndOfRow = 0;
constexpr std::uint8_t kEndOfPicture = 1;
constexpr std::uint8_t kJump = 2;

class IndexWriter {
  public:
    explicit IndexWriter(WorkingImage& picture) : picture_(picture), fourBits_(picture.Depth() == 4) {}
    // Called at the first code in a row that sets its pixels or ends it.
    void Reached(int /*row*/) const {}

    // Sets `count` pixels of row `row` (0 = bottom) from column x; the caller has bounded them.
    void Run(int row, int x, int count, std::uint8_t value) const {
        std::uint8_t* line = RowFromBottom(row);
        if (!fourBits_) {
            std::memset(line + x, value, static_cast<std::size_t>(count));
            return;
        }
        // RLE4 runs alternate the value's high and low nibble.
        for (int i = 0; i < count; ++i) {
            Set4(line, x + i, i % 2 == 0 ? value >> 4 : value & 0x0F);
        }
    }
    // Copies `count` literal indices, stored as bytes (RLE8) or nibbles (RLE4).
    void Literal(int row, int x, int count, const std::uint8_t* from) const {
        std::uint8_t* line = RowFromBottom(row);
        if (!fourBits_) {
            std::memcpy(line + x, from, static_cast<std::size_t>(count));
            return;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t byte = from[i / 2];
            Set4(line, x + i, i % 2 == 0 ? byte >> 4 : byte & 0x0F);
        }
    }

  private:
    [[nodiscard]] std::uint8_t* RowFromBottom(int row) const {
        return picture_.Row(picture_.Height() - 1 - row);
    }
    static void Set4(std::uint8_t* line, int x, int index) {
        std::uint8_t& byte = line[x / 2];
        byte = static_cast<std::uint8_t>(x % 2 == 0 ? (byte & 0x0F) | (index << 4) : (byte & 0xF0) | index);
    }

    WorkingImage& picture_;
    bool fourBits_;
};

// Writes nothing and counts the rows that codes set pixels in or end.
class RowCounter {
  public:
    void Reached(int /*row*/) { ++rows_; }
    void Run(int /*row*/, int /*x*/, int /*count*/, std::uint8_t /*value*/) const {}
    void Literal(int /*row*/, int /*x*/, int /*count*/, const std::uint8_t* /*from*/) const {}
    [[nodiscard]] int Rows() const { return rows_; }

  private:
    int rows_ = 0;
};

// One walk over the codes, every one checked, for both the decoder and the counter.
template <class Writer>
CodecOutcome WalkRunLengths(std::span<const std::uint8_t> code, int width, int height, bool fourBits,
                            Writer& writer) {
    std::size_t at = 0;
    int x = 0;
    int row = 0;          // from the bottom
    int reachedRow = -1;  // the last row that Reached was called for
    const auto reach = [&] {
        if (reachedRow != row) {
            reachedRow = row;
            writer.Reached(row);
        }
    };
    for (;;) {
        if (code.size() - at < 2) {
            if (row == height) {
                return {};  // ended with the top row's end-of-row mark, without an end-of-picture mark
            }
            return Failure(OutcomeKind::Damaged, "damaged: the compressed pixels end in row " +
                                                     std::to_string(row + 1) + " of " +
                                                     std::to_string(height) + " from the bottom");
        }
        const int count = code[at];
        const std::uint8_t value = code[at + 1];
        at += 2;
        if (count > 0) {
            if (row >= height) {
                return Failure(OutcomeKind::Damaged, "damaged: a run above the top row");
            }
            if (count > width - x) {
                return Failure(OutcomeKind::Damaged, "damaged: a run of " + std::to_string(count) +
                                                         " pixels past the end of its row");
            }
            reach();
            writer.Run(row, x, count, value);
            x += count;
            continue;
        }
        switch (value) {
            case kEndOfRow:
                if (row >= height) {
                    return Failure(OutcomeKind::Damaged, "damaged: an end of row above the top row");
                }
                reach();
                x = 0;
                ++row;
                break;
            case kEndOfPicture:
                return {};
            case kJump: {
                if (code.size() - at < 2) {
                    return Failure(OutcomeKind::Damaged, "damaged: the compressed pixels end in a jump");
                }
                const int right = code[at];
                const int up = code[at + 1];
                at += 2;
                // A jump may land right after the last pixel of a row or on the row above the top, where
                // only an end mark may follow.
                if (right > width - x || up > height - row) {
                    return Failure(OutcomeKind::Damaged, "damaged: a jump past the edge of the picture");
                }
                x += right;
                row += up;
                break;
            }
            default: {
                // A literal run: `value` indices, stored in whole 16-bit words.
                const int literal = value;
                const std::size_t bytes = fourBits ? (static_cast<std::size_t>(literal) + 1) / 2 : literal;
                const std::size_t padded = (bytes + 1) & ~std::size_t{1};
                if (row >= height) {
                    return Failure(OutcomeKind::Damaged, "damaged: a run above the top row");
                }
                if (literal > width - x) {
                    return Failure(OutcomeKind::Damaged, "damaged: a run of " + std::to_string(literal) +
                                                             " pixels past the end of its row");
                }
                if (code.size() - at < padded) {
                    // The last literal run may lack its padding byte.
                    if (code.size() - at < bytes) {
                        return Failure(OutcomeKind::Damaged, "damaged: the compressed pixels end in a run");
                    }
                }
                reach();
                writer.Literal(row, x, literal, code.data() + at);
                x += literal;
                at = std::min(code.size(), at + padded);
                break;
            }
        }
    }
}

}  // namespace

CodecOutcome DecodeRunLengths(std::span<const std::uint8_t> code, WorkingImage& picture) {
    IndexWriter writer(picture);
    return WalkRunLengths(code, picture.Width(), picture.Height(), picture.Depth() == 4, writer);
}

CodecOutcome CountRunLengthRows(std::span<const std::uint8_t> code, int width, int height, bool fourBits,
                                int& rows) {
    RowCounter counter;
    CodecOutcome outcome = WalkRunLengths(code, width, height, fourBits, counter);
    rows = counter.Rows();
    return outcome;
}

}  // namespace bowmeter
