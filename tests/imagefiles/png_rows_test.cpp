// The vector versions of Save's row filters against the plain one, on every length up to a few vector
// widths, so that every tail length and the bytes just past the end are covered.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagefiles/png/png_rows.h"
#include "tests/imagefiles/filtered_png.h"

namespace bowmeter {
namespace {

using testing::Bytes;

TEST(PngRows, EverySubtractionAgreesWithThePlainOne) {
    const std::vector<SubtractRowsFunction> versions = SubtractRowsVersions();
    const Bytes a = testing::RandomBytes(200, 12);
    const Bytes b = testing::RandomBytes(200, 13);
    for (std::size_t bytes = 0; bytes <= 150; ++bytes) {
        Bytes expected(bytes + 1, 0xEE);
        versions[0](a.data(), b.data(), expected.data(), bytes);
        for (std::size_t v = 1; v < versions.size(); ++v) {
            Bytes out(bytes + 1, 0xEE);
            versions[v](a.data(), b.data(), out.data(), bytes);
            EXPECT_EQ(out, expected) << "version " << v << ", " << bytes << " bytes";
            // Overlapping inputs, as the Sub filter gives them: the row against itself one pixel back.
            versions[v](a.data() + 3, a.data(), out.data(), bytes);
            Bytes overlapped(bytes + 1, 0xEE);
            versions[0](a.data() + 3, a.data(), overlapped.data(), bytes);
            EXPECT_EQ(out, overlapped) << "version " << v << ", " << bytes << " bytes, overlapping";
        }
    }
    Bytes difference(1);
    versions[0](a.data(), b.data(), difference.data(), 1);
    EXPECT_EQ(difference[0], static_cast<std::uint8_t>(a[0] - b[0]));
}

}  // namespace
}  // namespace bowmeter
