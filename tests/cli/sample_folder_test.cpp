// The sample folder that ./run.sh starts the window in: its picture measures as its README says.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"

namespace bowmeter::cli {
namespace {

const std::filesystem::path kSample = BOWMETER_EXAMPLES_DIR;

TEST(SampleFolder, ThePictureMeasuresAsTheReadmeSays) {
    const std::string picture = (kSample / "1.png").string();
    const testing::CliRun greyed = testing::RunCli({"--grey", picture});
    EXPECT_EQ(greyed.exitStatus, 0) << greyed.err;
    EXPECT_EQ(greyed.out, "427 mM\t" + picture + "\n");
    EXPECT_NE(bowmeter::testing::ReadFileText(kSample / "README.md").find("\"427 mM\""), std::string::npos)
        << "the README names another figure";
}

}  // namespace
}  // namespace bowmeter::cli
