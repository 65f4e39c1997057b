// Hostile GIF, BMP and WebP files given to the built bowmeter-cli two at a time (-j 2) under an
// address-space limit of 256 MiB: each is refused with its reason, none as "out of memory".

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/imagefiles/hostile_gif_bmp_webp_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using cli::testing::CliRun;
using cli::testing::CliSetting;
using cli::testing::RunCli;

// Each file is tiny but declares a huge picture: the 16384 x 16384 canvas alone would take 1 GiB
// at 4 bytes a pixel. Reserving memory by the declared size would break the limit, so the damage
// has to be found first.
TEST(HostileFilesCli, TwoAtOnceUnderAnAddressSpaceLimitAreEachRefusedWithTheirReason) {
    if (cli::testing::kUnderAddressSanitizer) {
        // The skip comes before any file is written or any process started.
        GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
    }
    const testing::TemporaryFolder folder;
    const struct {
        const char* first;
        testing::Bytes firstFile;
        const char* second;
        testing::Bytes secondFile;
    } cases[] = {
        {"canvas.webp", testing::AnimatedWebP(16384, 16384, 0, 0, 1, 1, 0xFF0000FF, true), "rle8.bmp",
         testing::RunLengthBmp(8, 65535, 65535, {0, 1})},
        {"far.gif", testing::OnePixelGif(1, 1, 65534, 65534), "background.gif",
         testing::OnePixelGif(65535, 65535, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        const std::string first = (folder / c.first).string();
        const std::string second = (folder / c.second).string();
        testing::WriteFile(first, c.firstFile);
        testing::WriteFile(second, c.secondFile);
        CliSetting setting;
        // The cast comes before the shift, so the value is computed in rlim_t: 256 << 20 is
        // 268435456 bytes.
        setting.addressSpaceLimit = rlim_t{256} << 20;
        // Both files go to one run, so they share the one address-space limit while being handled
        // in parallel.
        const CliRun run = RunCli({"-j", "2", first, second}, setting);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        // Searching for the path together with its reason ties each message to its own file, in
        // whichever order the two are reported.
        EXPECT_NE(run.err.find(first + ": damaged: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(second + ": damaged: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("out of memory"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace bowmeter
