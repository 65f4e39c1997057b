// bowmeter-cli -o against outputs a user protected or that are no plain files, and against signals and the
// file-size limit during the write: what it refuses, what it writes through, and that no temporary file is
// left in the folder. Every case runs the real program, as root as well as a normal user.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/marked_picture.h"
#include "tests/support/temporary_folder.h"

#ifndef BOWMETER_WITHOUT_UNNAMED_FILES
#error "BOWMETER_WITHOUT_UNNAMED_FILES must name the library that takes O_TMPFILE away"
#endif

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::CliRun;
using testing::CliSetting;
using testing::RunCli;

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A picture of noise: it compresses badly, so saving it takes long enough to be interrupted.
void WriteNoise(const fs::path& path, int size) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(size, size, 24));
    std::uint32_t state = 12345;
    for (int y = 0; y < size; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < 3 * size; ++x) {
            state = state * 1103515245U + 12345U;
            row[x] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    const FileResult saved = SaveImageFile(image, path);
    ASSERT_TRUE(saved.Ok()) << saved.Message();
}

// The entries of a folder, hidden ones included.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// How bowmeter-cli runs on a file system without O_TMPFILE: its named temporary files are then the ones to
// clean up.
CliSetting WithoutUnnamedFiles() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A preloaded library comes before the sanitizer's runtime, which it would otherwise refuse.
    return CliSetting{{"LD_PRELOAD=" BOWMETER_WITHOUT_UNNAMED_FILES,
                       std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                           "verify_asan_link_order=0"},
                      std::nullopt};
}

// Each test works in a fresh folder of its own, which is also the current folder, holding 1.png.
class CliSaveSafety : public ::testing::Test {
  protected:
    void SetUp() override { bowmeter::testing::WriteWorkedExample("1.png"); }

    bowmeter::testing::TemporaryFolder folder_;
    bowmeter::testing::CurrentFolder inside_{folder_.Path()};
};

TEST_F(CliSaveSafety, ProtectedAndSpecialOutputsAreRefusedAndLeftAsTheyWere) {
    const std::string old = "old";
    struct Case {
        const char* what;
        std::function<void()> make;  // creates out.png
        std::string reason;
    };
    const Case cases[] = {
        {"read-only file",
         [&] {
             WriteBytes("out.png", old);
             fs::permissions("out.png",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "cannot write: permission denied"},
        {"file only its owner may read",
         [&] {
             WriteBytes("out.png", old);
             fs::permissions("out.png", fs::perms::owner_read);
         },
         "cannot write: permission denied"},
        {"FIFO", [] { ASSERT_EQ(::mkfifo("out.png", 0644), 0); }, "cannot write: not a regular file"},
        {"link to a device node", [] { fs::create_symlink("/dev/null", "out.png"); },
         "cannot write: not a regular file"},
        {"link to nothing", [] { fs::create_symlink("missing/nothing.png", "out.png"); },
         "cannot write: the symbolic link points to no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const fs::file_status before = fs::symlink_status("out.png");
        const CliRun run = RunCli({"-o", "out.png", "1.png"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.out, "") << "the measurement stands";
        EXPECT_EQ(run.err, "bowmeter-cli: out.png: " + c.reason + "\n");
        EXPECT_EQ(fs::symlink_status("out.png").type(), before.type());
        EXPECT_EQ(fs::symlink_status("out.png").permissions(), before.permissions());
        if (fs::is_regular_file(fs::symlink_status("out.png"))) {
            EXPECT_EQ(bowmeter::testing::ReadFileText("out.png"), old);
        }
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_EQ(Entries("."), (std::set<std::string>{"1.png", "out.png"}));
        fs::remove("out.png");
    }
}

TEST_F(CliSaveSafety, ALinkIsWrittenThroughAndKept) {
    fs::create_directory("kept");
    WriteBytes("kept/target.png", "old");
    fs::permissions("kept/target.png",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("kept/target.png", "hop.png");
    fs::create_symlink("hop.png", "out.png");  // a chain of two links, both relative
    const CliRun run = RunCli({"-o", "out.png", "1.png"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(fs::read_symlink("out.png"), "hop.png");
    EXPECT_EQ(fs::read_symlink("hop.png"), "kept/target.png");
    WorkingImage marked;
    EXPECT_TRUE(LoadImageFile(marked, "kept/target.png").Ok())
        << "the marked picture is where the link points";
    EXPECT_EQ(fs::status("kept/target.png").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries("kept"), std::set<std::string>{"target.png"});
    EXPECT_EQ(Entries("."), (std::set<std::string>{"1.png", "hop.png", "kept", "out.png"}));
}

// Whether the process has a file of `folder` open other than `input`: the temporary file being written.
bool WritingInto(pid_t pid, const fs::path& folder, const fs::path& input) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator(fds, error)) {
        const fs::path file = fs::read_symlink(fd.path(), error);
        if (!error && file.parent_path() == folder && file != input) {
            return true;
        }
    }
    return false;
}

bool HoldsTemporaryName(const fs::path& folder) {
    for (const std::string& name : Entries(folder)) {
        if (name.find(".tmp-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct SignalCase {
    const char* name;
    int signal;
    bool unnamedFiles;  // O_TMPFILE available
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class CliInterruptedSave : public CliSaveSafety, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliInterruptedSave, LeavesNoTemporaryFileAndTheOldOutput) {
    const SignalCase& c = GetParam();
    WriteNoise("big.png", 3000);
    WriteBytes("out.png", "old");
    const fs::path folder = fs::current_path();
    // On one thread the save of the noise takes a good part of a second, so that the signal comes while
    // it is written even on a loaded machine, where the wait below may be late by tens of milliseconds.
    CliProcess cli({"-j", "1", "-o", "out.png", "big.png"},
                   c.unnamedFiles ? CliSetting{} : WithoutUnnamedFiles());

    // Waits until the marked picture is being written, then sends the signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WritingInto(cli.Pid(), folder, folder / "big.png")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the save never started";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(HoldsTemporaryName(folder), !c.unnamedFiles) << "an unnamed temporary file has no name";
    ASSERT_EQ(::kill(cli.Pid(), c.signal), 0);
    const CliRun run = cli.Finish();

    EXPECT_EQ(run.signal, c.signal) << "it dies by the signal, so a shell sees 128 + " << c.signal;
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"1.png", "big.png", "out.png"}));
    EXPECT_EQ(bowmeter::testing::ReadFileText("out.png"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliInterruptedSave,
    ::testing::Values(SignalCase{"Interrupt", SIGINT, true}, SignalCase{"Terminate", SIGTERM, true},
                      SignalCase{"Killed", SIGKILL, true}, SignalCase{"InterruptNamed", SIGINT, false},
                      SignalCase{"TerminateNamed", SIGTERM, false}, SignalCase{"HangUpNamed", SIGHUP, false},
                      SignalCase{"BrokenPipeNamed", SIGPIPE, false}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST_F(CliSaveSafety, TheFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile) {
    WriteNoise("big.png", 300);
    WriteBytes("out.png", "old");
    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "O_TMPFILE" : "named temporary file");
        CliSetting setting = unnamedFiles ? CliSetting{} : WithoutUnnamedFiles();
        setting.fileSizeLimit = 100 * 1024;  // ulimit -f 100; the picture takes 270 kB
        const CliRun run = RunCli({"-o", "out.png", "big.png"}, setting);
        EXPECT_EQ(run.signal, 0) << "SIGXFSZ is ignored";
        EXPECT_EQ(run.exitStatus, 1);
        // Noise is dark all over, which the result's warnings say after the failure.
        EXPECT_EQ(run.err,
                  "bowmeter-cli: out.png: cannot write: file too large\n"
                  "bowmeter-cli: big.png: 0 mM (warning: chain-starts-at-border, chord-spans-picture, "
                  "threshold-splits-background)\n");
        EXPECT_EQ(Entries("."), (std::set<std::string>{"1.png", "big.png", "out.png"}));
        EXPECT_EQ(bowmeter::testing::ReadFileText("out.png"), "old");
    }
}

}  // namespace
}  // namespace bowmeter::cli
