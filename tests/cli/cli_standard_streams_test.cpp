// bowmeter-cli with "-": a picture read from standard input, and the marked picture written to standard
// output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/working_image.h"
#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/marked_picture.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter::cli {
namespace {

using bowmeter::testing::ReadFileText;
using testing::CliProcess;
using testing::CliRun;
using testing::CliSetting;
using testing::RunCli;

// The fixture gives each test a fresh current folder holding 1.png. SetUp writes 1.png by a
// relative name, which works because gtest constructs the fixture, and with it both members,
// before it calls SetUp.
class CliStandardStreams : public ::testing::Test {
  protected:
    void SetUp() override { bowmeter::testing::WriteWorkedExample("1.png"); }

    // Declared before inside_, which takes its path. Members are destroyed in reverse, so inside_
    // is gone before the folder itself is.
    bowmeter::testing::TemporaryFolder folder_;
    bowmeter::testing::CurrentFolder inside_{folder_.Path()};
};

TEST_F(CliStandardStreams, DashReadsThePictureFromARedirectedFile) {
    // The third member of CliSetting is the file that standard input reads; the first two leave
    // the environment and the file-size limit alone.
    const CliRun text = RunCli({"-"}, CliSetting{{}, std::nullopt, "1.png"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "1194 mM\t-\n");
    const CliRun json = RunCli({"--format=json", "-"}, CliSetting{{}, std::nullopt, "1.png"});
    EXPECT_TRUE(json.out.starts_with("{\"file\":\"-\",\"text\":\"1194 mM\",")) << json.out;
    // Empty standard input is a file that holds no picture.
    const CliRun empty = RunCli({"-", "1.png"});
    // One failed picture makes the exit status 1, yet the batch goes on and 1.png is still
    // measured.
    EXPECT_EQ(empty.exitStatus, 1);
    EXPECT_EQ(empty.out, "1194 mM\t1.png\n");
    EXPECT_EQ(empty.err, "bowmeter-cli: -: " + std::string(UnknownFormatReason()) + "\n");
}

TEST_F(CliStandardStreams, DashReadsThePictureFromAPipe) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    // CliProcess rather than RunCli, which returns only once the program has ended: the test must
    // go on to feed the FIFO while the program waits for its data.
    CliProcess cli({"-"}, CliSetting{{}, std::nullopt, "pipe"});
    const std::string bytes = ReadFileText("1.png");
    const int pipe = ::open("pipe", O_WRONLY | O_CLOEXEC);  // waits for the program to open its end
    ASSERT_GE(pipe, 0);
    // The descriptor blocks, so one write hands over the whole picture even when it is larger than
    // the pipe's buffer. The close that follows gives the reader its end of file and has to come
    // before Finish waits.
    ASSERT_EQ(::write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipe);
    const CliRun run = cli.Finish();
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "1194 mM\t-\n");
}

TEST_F(CliStandardStreams, DashOutputIsTheMarkedPictureAndTheResultGoesToStandardError) {
    // Makes the reference file that the bytes from standard output are compared with.
    const CliRun toFile = RunCli({"-o", "marked.png", "1.png"});
    ASSERT_EQ(toFile.exitStatus, 0) << toFile.err;
    const CliRun toStdout = RunCli({"--format=csv", "-o", "-", "1.png"});
    EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, ReadFileText("marked.png")) << "the same PNG file as -o FILE writes";
    WorkingImage marked;
    // The captured string holds binary data with zero bytes in it, so its size goes along with the
    // pointer.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(toStdout.out.data());
    EXPECT_TRUE(LoadImageFromMemory(marked, std::span(bytes, toStdout.out.size()), "stdout").Ok());
    EXPECT_TRUE(toStdout.err.starts_with("file,text,bend,")) << toStdout.err;
    // The leading line break in the search text pins the row to the start of a line, below the
    // header.
    EXPECT_NE(toStdout.err.find("\n1.png,1194 mM,"), std::string::npos) << toStdout.err;

    // From standard input to standard output, as a filter.
    const CliRun filter = RunCli({"-o", "-", "-"}, CliSetting{{}, std::nullopt, "1.png"});
    EXPECT_EQ(filter.exitStatus, 0) << filter.err;
    EXPECT_EQ(filter.out, toStdout.out);
    EXPECT_EQ(filter.err, "1194 mM\t-\n");
}

TEST_F(CliStandardStreams, DashOutputIsRefusedForSeveralPicturesAndOnATerminal) {
    // The same file twice still counts as two pictures. Status 2 marks a refused command line,
    // against 1 for a picture that failed.
    const CliRun several = RunCli({"-o", "-", "1.png", "1.png"});
    EXPECT_EQ(several.exitStatus, 2);
    EXPECT_EQ(several.out, "");
    EXPECT_EQ(several.err,
              "bowmeter-cli: '-o -' writes one picture to standard output; 2 pictures given\n"
              "Try 'bowmeter-cli --help' for more information.\n");
    const CliRun terminal = testing::RunCliWithTerminalStdout({"-o", "-", "1.png"});
    EXPECT_EQ(terminal.exitStatus, 2);
    EXPECT_EQ(terminal.out, "") << "nothing reaches the terminal";
    EXPECT_EQ(terminal.err,
              "bowmeter-cli: not writing a picture to a terminal\n"
              "Try 'bowmeter-cli --help' for more information.\n");
    // Into a folder, standard input has no file name to keep.
    const CliRun folder = RunCli({"-o", "out/", "-"}, CliSetting{{}, std::nullopt, "1.png"});
    EXPECT_EQ(folder.exitStatus, 2);
    EXPECT_EQ(folder.err, "bowmeter-cli: cannot name the output of '-': it has no file name\n");
    // The refusal comes before the output folder is created.
    EXPECT_FALSE(std::filesystem::exists("out"));
}

}  // namespace
}  // namespace bowmeter::cli
