/*
 * PlanOutputs turns the input pictures and the optional -o argument into one output path for each
 * picture, the folder they go into, or an error text. The tests call it directly, without running
 * the program, on a small tree of files in a temporary folder. Its answer depends on that tree as
 * well as on the words given: an existing folder, a link or a file already in the way changes the
 * plan.
 */
#include "cli/output_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temporary_folder.h"

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;

// A fresh folder for each test, with the current folder set to it so that relative paths read naturally.
class OutputPlanTest : public ::testing::Test {
  protected:
    // The files hold a single letter and are no pictures, which is enough because planning goes by
    // paths. Two of them share the name 1.png so that their outputs can collide.
    void SetUp() override {
        fs::create_directories("in");
        fs::create_directories("other");
        for (const char* name : {"in/1.png", "in/2.png", "other/1.png"}) {
            std::ofstream(name) << "x";
        }
    }

    bowmeter::testing::TemporaryFolder folder_;
    bowmeter::testing::CurrentFolder current_{folder_.Path()};
};

TEST_F(OutputPlanTest, NoOutputWritesNothing) {
    const OutputPlan plan = PlanOutputs({"in/1.png", "in/2.png"}, std::nullopt);
    EXPECT_EQ(plan.error, "");
    // Without -o there is still one entry for each picture, so outputs can be indexed like the
    // inputs.
    EXPECT_EQ(plan.outputs, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(plan.folder, "");
}

// The name neither exists as a folder nor ends in a slash, so it is taken as the file itself.
TEST_F(OutputPlanTest, OnePictureAndAFileNameWritesThatFile) {
    const OutputPlan plan = PlanOutputs({"in/1.png"}, "marked.png");
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.outputs.at(0), "marked.png");
    EXPECT_EQ(plan.folder, "");
}

TEST_F(OutputPlanTest, DashIsStandardOutputEvenBesideAFolderNamedSo) {
    // With this folder present, the rule for existing folders would give "-/1.png"; the dash has
    // to be recognised first.
    std::filesystem::create_directory("-");
    const OutputPlan plan = PlanOutputs({"in/1.png"}, "-");
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.outputs, (std::vector<std::optional<std::string>>{"-"}));
    EXPECT_EQ(plan.folder, "");
}

TEST_F(OutputPlanTest, OnePictureMayBeWrittenOverItselfWhenNamedSo) {
    const OutputPlan plan = PlanOutputs({"in/1.png"}, "in/1.png");
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.outputs.at(0), "in/1.png");
}

TEST_F(OutputPlanTest, OnePictureAndAnExistingFolderGoesIntoIt) {
    // out-missing does not exist, so the trailing slash alone marks it as a folder. The path is
    // joined as typed, with its ".." parts kept.
    const OutputPlan plan = PlanOutputs({"in/1.png"}, "other/../in/../out-missing/");
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.outputs.at(0), "other/../in/../out-missing/1.png");
    EXPECT_EQ(plan.folder, "other/../in/../out-missing/");

    fs::create_directory("out");
    // Without a slash, the folder's existence decides, and the separator is added.
    const OutputPlan existing = PlanOutputs({"in/2.png"}, "out");
    EXPECT_EQ(existing.outputs.at(0), "out/2.png");
}

TEST_F(OutputPlanTest, OnePictureIntoItsOwnFolderIsRefused) {
    // The user named a folder, not the file: the input would be overwritten by accident.
    const OutputPlan plan = PlanOutputs({"in/1.png"}, "in");
    EXPECT_EQ(plan.error, "not writing 'in/1.png' over an input picture; choose another output folder");
}

TEST_F(OutputPlanTest, SeveralPicturesKeepTheirNamesInTheFolder) {
    // The name has no trailing slash and does not exist, but several pictures cannot share one
    // file, so it is taken as a folder.
    const OutputPlan plan = PlanOutputs({"in/1.png", "in/2.png"}, "new/folder");
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.folder, "new/folder");
    EXPECT_EQ(plan.outputs,
              (std::vector<std::optional<std::string>>{"new/folder/1.png", "new/folder/2.png"}));
    EXPECT_FALSE(fs::exists("new")) << "planning creates nothing";
}

TEST_F(OutputPlanTest, RefusedPlans) {
    struct Case {
        std::vector<std::string> pictures;
        std::string output;
        std::string error;
    };
    // Messages quote the paths as the user typed them, "./in/" included, although the check for an
    // input must see that ./in/2.png and in/2.png are the same file.
    const Case cases[] = {
        {{"in/1.png", "other/1.png"},
         "out",
         "'in/1.png' and 'other/1.png' would both be written to 'out/1.png'"},
        {{"in/1.png", "in/1.png"}, "out", "'in/1.png' and 'in/1.png' would both be written to 'out/1.png'"},
        {{"in/1.png", "in/2.png"},
         "in",
         "not writing 'in/1.png' over an input picture; choose another output folder"},
        // in/1.png is no input and may be replaced; in/2.png is one.
        {{"other/1.png", "in/2.png"},
         "./in/",
         "not writing './in/2.png' over an input picture; choose another output folder"},
        {{"in/1.png", "in/2.png"},
         "in/1.png",
         "cannot write several pictures into 'in/1.png': it exists and is not a folder"},
        {{"in/1.png", "in/"}, "out", "cannot name the output of 'in/': it has no file name"},
        {{"-"}, "out/", "cannot name the output of '-': it has no file name"},  // standard input
        {{"in/1.png", "in/2.png"}, "-", "cannot write several pictures to standard output"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlanOutputs(c.pictures, c.output).error, c.error) << c.output;
    }
}

TEST_F(OutputPlanTest, AnOutputThatIsALinkToAnInputIsRefused) {
    fs::create_directory("out");
    // A link's target is relative to the link's own folder, so from out/ this reaches in/1.png.
    // Comparing path texts would miss it; the message names the link.
    fs::create_symlink("../in/1.png", "out/1.png");
    EXPECT_EQ(PlanOutputs({"in/1.png", "in/2.png"}, "out").error,
              "not writing 'out/1.png' over an input picture; choose another output folder");
}

}  // namespace
}  // namespace bowmeter::cli
