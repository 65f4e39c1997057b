#include "imagefiles/deflate/huffman_lengths.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>
#include <vector>

namespace bowmeter {

namespace {

// Depths deeper than this are counted here and then brought within the limit; no tree over 320 symbols
// (deflate's largest alphabet is 288) can be deeper than its symbol count.
constexpr int kMaxDepth = 320;

}  // namespace

void BuildCodeLengths(std::span<const std::uint32_t> counts, int maxLength, std::span<std::uint8_t> lengths) {
    assert(counts.size() >= 2 && counts.size() <= kMaxDepth && lengths.size() == counts.size());
    std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
    // The used symbols, least frequent first; at least two.
    std::vector<std::uint32_t> symbols;
    symbols.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            symbols.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::uint32_t i = 0; symbols.size() < 2; ++i) {
        if (counts[i] == 0) {
            symbols.push_back(i);
        }
    }
    const auto countOf = [&](std::uint32_t symbol) { return std::max<std::uint32_t>(counts[symbol], 1); };
    std::stable_sort(symbols.begin(), symbols.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return countOf(a) < countOf(b); });

    // Huffman's tree by the two-queue method: leaves in order of count, then the inner nodes in the order
    // they are made, which is also in order of weight. Node i < n is leaf i; n + j is inner node j.
    const std::size_t n = symbols.size();
    std::vector<std::uint64_t> weight(2 * n - 1);
    std::vector<std::uint32_t> parent(2 * n - 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        weight[i] = countOf(symbols[i]);
    }
    std::size_t leaf = 0;
    std::size_t inner = n;
    const auto takeLightest = [&](std::size_t made) {
        if (leaf < n && (inner >= made || weight[leaf] <= weight[inner])) {
            return leaf++;
        }
        return inner++;
    };
    for (std::size_t made = n; made < 2 * n - 1; ++made) {
        const std::size_t a = takeLightest(made);
        const std::size_t b = takeLightest(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = static_cast<std::uint32_t>(made);
        parent[b] = static_cast<std::uint32_t>(made);
    }
    // Depths from the root down (parents come after their children), counted per length.
    std::vector<std::uint32_t> depth(2 * n - 1, 0);
    std::array<std::uint32_t, kMaxDepth + 1> perLength{};
    for (std::size_t i = 2 * n - 1; i-- > 0;) {
        if (i + 1 < 2 * n - 1) {
            depth[i] = depth[parent[i]] + 1;
        }
        if (i < n) {
            ++perLength[std::min<std::uint32_t>(depth[i], kMaxDepth)];
        }
    }
    // Bring the deeper codes to the limit, then lengthen shorter ones until the code is no longer
    // over-full: each step takes one code off the limit's length and splits a shorter code in two.
    for (int length = maxLength + 1; length <= kMaxDepth; ++length) {
        perLength[static_cast<std::size_t>(maxLength)] += perLength[static_cast<std::size_t>(length)];
        perLength[static_cast<std::size_t>(length)] = 0;
    }
    std::uint64_t kraft = 0;
    for (int length = 1; length <= maxLength; ++length) {
        kraft += std::uint64_t{perLength[static_cast<std::size_t>(length)]} << (maxLength - length);
    }
    const std::uint64_t full = std::uint64_t{1} << maxLength;
    while (kraft > full) {
        --perLength[static_cast<std::size_t>(maxLength)];
        for (int length = maxLength - 1; length > 0; --length) {
            if (perLength[static_cast<std::size_t>(length)] > 0) {
                --perLength[static_cast<std::size_t>(length)];
                perLength[static_cast<std::size_t>(length) + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The shortest codes to the most frequent symbols.
    std::size_t next = n;
    for (int length = 1; length <= maxLength; ++length) {
        for (std::uint32_t k = 0; k < perLength[static_cast<std::size_t>(length)]; ++k) {
            lengths[symbols[--next]] = static_cast<std::uint8_t>(length);
        }
    }
}

void BuildReversedCodes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes) {
    std::array<std::uint16_t, 16> perLength{};
    for (const std::uint8_t length : lengths) {
        ++perLength[length];
    }
    perLength[0] = 0;
    std::array<std::uint16_t, 16> next{};
    std::uint32_t code = 0;
    for (std::size_t length = 1; length < 16; ++length) {
        code = (code + perLength[length - 1]) << 1;
        next[length] = static_cast<std::uint16_t>(code);
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const std::uint8_t length = lengths[symbol];
        if (length == 0) {
            codes[symbol] = 0;
            continue;
        }
        const std::uint32_t value = next[length]++;
        std::uint32_t reversed = 0;
        for (std::uint8_t bit = 0; bit < length; ++bit) {
            reversed |= ((value >> bit) & 1U) << (length - 1 - bit);
        }
        codes[symbol] = static_cast<std::uint16_t>(reversed);
    }
}

}  // namespace bowmeter
