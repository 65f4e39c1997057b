/*
 * Compresses byte patterns with RunLengthZlib and unpacks the streams with zlib's own uncompress,
 * so that an independent inflater judges the result. Runs builds data from pairs of value and
 * count, Cases collects the patterns, and Inflated gives back the bytes to compare. Since Inflated
 * answers a refused stream with an empty vector, the empty input has its own test, which looks at
 * zlib's return code.
 */
#include "imagefiles/deflate/run_deflate.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bowmeter {
namespace {

// What zlib's own inflater gives back, with its checks of the header, the codes and the checksum.
std::vector<std::uint8_t> Inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
    // One byte more than expected: a stream that inflates to one byte too many then shows as a
    // size difference, and a longer one ends in an error.
    std::vector<std::uint8_t> out(size + 1);
    uLongf length = out.size();
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
        return {};
    }
    out.resize(length);
    return out;
}

std::vector<std::uint8_t> Runs(const std::vector<std::pair<std::uint8_t, std::size_t>>& runs) {
    std::vector<std::uint8_t> data;
    for (const auto& [value, count] : runs) {
        data.insert(data.end(), count, value);
    }
    return data;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> data;
};

std::vector<Case> Cases() {
    std::vector<Case> cases{{"one byte", {7}},
                            {"two alike", {7, 7}},
                            {"every byte once", {}},
                            {"a run of each length around the longest match", {}},
                            {"random runs of few values", {}},
                            {"one value only, long", Runs({{0, 100000}})}};
    for (int i = 0; i < 256; ++i) {
        cases[2].data.push_back(static_cast<std::uint8_t>(i));
    }
    // Lengths run past twice 258, deflate's longest match. The value alternates (length 1 gives 2,
    // length 2 gives 1), so neighbouring runs cannot merge into one.
    for (std::size_t length = 1; length <= 520; ++length) {
        const std::vector<std::uint8_t> run = Runs({{static_cast<std::uint8_t>(length % 2 + 1), length}});
        cases[3].data.insert(cases[3].data.end(), run.begin(), run.end());
    }
    std::uint32_t seed = 99;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1664525U + 1013904223U;
        // The top three bits give a value from 0 to 7, and the length is 1 to 300.
        const std::vector<std::uint8_t> run =
            Runs({{static_cast<std::uint8_t>(seed >> 29), 1 + (seed >> 8) % 300}});
        cases[4].data.insert(cases[4].data.end(), run.begin(), run.end());
    }
    return cases;
}

// Each stream is one zlib inflaters accept, whole codes and checksum, and gives the bytes back.
TEST(RunLengthZlib, InflatesBackToTheData) {
    for (const Case& c : Cases()) {
        const std::vector<std::uint8_t> stream = RunLengthZlib(c.data);
        EXPECT_EQ(Inflated(stream, c.data.size()), c.data) << c.name;
    }
    EXPECT_LT(RunLengthZlib(Runs({{0, 100000}})).size(), 1000U);  // runs come out small
}

TEST(RunLengthZlib, AnEmptyInputIsAnEmptyStream) {
    const std::vector<std::uint8_t> stream = RunLengthZlib({});
    std::vector<std::uint8_t> out(4);
    uLongf length = out.size();
    ASSERT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    EXPECT_EQ(length, 0U);
}

}  // namespace
}  // namespace bowmeter
