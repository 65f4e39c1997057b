// The fast PNG path's chunk walk (imagefiles/png/png_chunk_scan.h) declines every file on which libspng
// could come to another picture or to an error, and its rules follow what libspng 0.7.3 does with odd
// chunks. A different libspng may drop, keep or refuse chunks otherwise, so the rules must be read again
// against it before this version pin is moved.

#include <gtest/gtest.h>
#include <spng.h>

#include <string>

namespace bowmeter::testing {
namespace {

constexpr const char* kRulesWrittenFor = "0.7.3";

TEST(LibspngVersion, IsTheOneTheChunkWalkRulesFollow) {
    const std::string built = std::to_string(SPNG_VERSION_MAJOR) + "." + std::to_string(SPNG_VERSION_MINOR) +
                              "." + std::to_string(SPNG_VERSION_PATCH);
    const std::string running = spng_version_string();
    EXPECT_EQ(built, kRulesWrittenFor)
        << "built against libspng " << built
        << ", but the rules of imagefiles/png/png_chunk_scan.h follow libspng " << kRulesWrittenFor
        << ": check them against the new version's chunk handling, then move this pin";
    EXPECT_EQ(running, kRulesWrittenFor)
        << "running with libspng " << running
        << ", but the rules of imagefiles/png/png_chunk_scan.h follow libspng " << kRulesWrittenFor
        << ": check them against the new version's chunk handling, then move this pin";
}

}  // namespace
}  // namespace bowmeter::testing
