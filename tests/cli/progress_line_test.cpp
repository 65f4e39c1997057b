#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bowmeter::cli {
namespace {

TEST(ProgressText, CountsAndRate) {
    EXPECT_EQ(ProgressText(0, 32, 0.0), "bowmeter-cli: 0/32 pictures");
    // After 0.1 s the rate is left out, while 0.5 s below is enough for one: 32 / 0.5 = 64.0.
    EXPECT_EQ(ProgressText(3, 32, 0.1), "bowmeter-cli: 3/32 pictures");
    EXPECT_EQ(ProgressText(12, 32, 4.0), "bowmeter-cli: 12/32 pictures, 3.0 pictures/s");
    EXPECT_EQ(ProgressText(32, 32, 0.5), "bowmeter-cli: 32/32 pictures, 64.0 pictures/s");
    // With --report the thumbnails made so far are counted too.
    EXPECT_EQ(ProgressText(12, 32, 4.0, 11), "bowmeter-cli: 12/32 pictures, 11 thumbnails, 3.0 pictures/s");
    EXPECT_EQ(ProgressText(1, 32, 0.0, 1), "bowmeter-cli: 1/32 pictures, 1 thumbnail");
}

// Pictures named by a list as the run goes have no total yet.
TEST(ProgressText, WithoutATotal) {
    EXPECT_EQ(ProgressText(12, std::nullopt, 4.0), "bowmeter-cli: 12 pictures, 3.0 pictures/s");
    EXPECT_EQ(ProgressText(3, std::nullopt, 0.1, 2), "bowmeter-cli: 3 pictures, 2 thumbnails");
}

// What the indicator wrote to a stream.
std::string Written(std::FILE* stream) {
    // C requires a repositioning between writing and reading the same stream; this also goes back
    // to the first byte.
    std::rewind(stream);
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(ProgressLine, RewritesOneLineAndLeavesItBlank) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        ProgressLine line(stream, true, 12);
        line.Update(10);
        line.Update(9);  // a shorter text blanks what the longer one left
        line.Clear();
        line.Clear();  // nothing shown: nothing written
    }
    const std::string shorter = "bowmeter-cli: 9/12 pictures";
    // The texts are 28 and 27 characters long: one space blanks the last column, and the second
    // copy brings the cursor back to the end of the text. Clear then writes 27 spaces between two
    // carriage returns.
    EXPECT_EQ(Written(stream), "\rbowmeter-cli: 10/12 pictures\r" + shorter + " \r" + shorter + "\r" +
                                   std::string(shorter.size(), ' ') + "\r");
    (void)std::fclose(stream);
}

TEST(ProgressLine, DisabledWritesNothing) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        ProgressLine line(stream, false, 5);
        line.Update(1);
        line.Redraw();
        line.Clear();
    }
    EXPECT_EQ(Written(stream), "");
    (void)std::fclose(stream);
}

}  // namespace
}  // namespace bowmeter::cli
