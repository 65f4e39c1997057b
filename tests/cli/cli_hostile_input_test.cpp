// Runs the built bowmeter-cli as a hostile caller or a hostile file would have it run: descriptors
// closed, devices and pipes for pictures, headers that declare far more than the file holds, memory
// limits. Each runs a real process and looks at what it printed, wrote and used.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/marked_picture.h"

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliSetting;
using testing::RunCli;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

using bowmeter::testing::ReadFileText;
using bowmeter::testing::WriteWorkedExample;

// Each test works in a fresh folder of its own, which is also the current folder.
class CliHostileInput : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        folder_ =
            fs::temp_directory_path() / ("bowmeter-hostile-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    fs::path previous_;
    fs::path folder_;
};

// With standard output or error closed, the pictures written must not receive what was meant for them.
TEST_F(CliHostileInput, ClosedStandardDescriptorsNeverReachTheSavedPictures) {
    std::vector<std::string> args{"-j", "4", "-o", "marked"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        WriteWorkedExample(name);
        args.push_back(name);
    }
    std::ofstream("damaged.png") << "damaged";  // a failure, so that an error message is written too
    args.push_back("damaged.png");
    const struct {
        const char* shows;
        std::vector<int> closed;
    } cases[] = {
        {"standard output closed", {1}},
        {"standard error closed", {2}},
        {"all three closed", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        fs::remove_all("marked");
        CliSetting setting;
        setting.closed = c.closed;
        const CliRun result = RunCli(args, setting);
        EXPECT_EQ(result.exitStatus, 1) << "the damaged picture fails, and nothing else: " << result.err;
        for (int i = 0; i < 12; ++i) {
            const fs::path marked = fs::path("marked") / ("p" + std::to_string(i) + ".png");
            const std::string bytes = ReadFileText(marked);
            EXPECT_EQ(bytes.find("mM"), std::string::npos) << marked << " holds a result line";
            EXPECT_EQ(bytes.find("bowmeter-cli:"), std::string::npos) << marked << " holds a message";
            WorkingImage image;
            const FileResult loaded = LoadImageFile(image, marked);
            EXPECT_TRUE(loaded.Ok()) << loaded.Message();
            EXPECT_EQ(image.Width(), 40);
        }
    }
}

// Results meant for a closed standard output are lost: that is a failure, said on standard error, as a
// full disk is; the marked picture is still written. Help and version text lost the same way fail too.
TEST_F(CliHostileInput, AClosedStandardOutputIsAFailedWrite) {
    WriteWorkedExample("p.png");
    const struct {
        const char* shows;
        std::vector<std::string> args;
        std::vector<int> closed;
        int status;
    } cases[] = {
        {"results lost", {"-o", "marked.png", "p.png"}, {1}, 1},
        {"help text lost", {"--help"}, {1}, 1},
        {"standard error closed instead", {"p.png"}, {2}, 0},
        {"nothing closed", {"p.png"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        fs::remove("marked.png");
        CliSetting setting;
        setting.closed = c.closed;
        const CliRun result = RunCli(c.args, setting);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        const bool closedOutput = !c.closed.empty() && c.closed.front() == 1;
        EXPECT_EQ(result.err.find("write error: standard output is closed") != std::string::npos,
                  closedOutput)
            << result.err;
        if (c.args.front() == "-o") {
            EXPECT_TRUE(fs::exists("marked.png"));
        }
    }
}

// Writes the bytes of `source` into the FIFO at `fifo` until the reader goes away.
class FifoFeeder {
  public:
    FifoFeeder(const fs::path& fifo, const char* source)
        : thread_([fifo, source] {
              const int in = ::open(source, O_RDONLY);
              const int out = ::open(fifo.c_str(), O_WRONLY);
              std::array<char, 65536> buffer{};
              while (in >= 0 && out >= 0 && ::read(in, buffer.data(), buffer.size()) > 0 &&
                     ::write(out, buffer.data(), buffer.size()) > 0) {
              }
              ::close(in);
              ::close(out);
          }) {}
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;
    ~FifoFeeder() { thread_.join(); }

  private:
    std::thread thread_;
};

// Endless devices and pipes fed from them are refused by their first bytes, before more is read. The
// address space is limited (except under the sanitizer), so that reading on would end in "out of memory"
// rather than fill the machine.
TEST_F(CliHostileInput, DevicesAndPipesThatNoDecoderReadsAreRefusedAtOnce) {
    (void)std::signal(SIGPIPE, SIG_IGN);  // the feeders' writes fail once the program has gone
    CliSetting limited;
    if (!testing::kUnderAddressSanitizer) {
        limited.addressSpaceLimit = 1024 * kMiB;
    }
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        const CliRun direct = RunCli({device}, limited);
        EXPECT_EQ(direct.exitStatus, 1);
        EXPECT_EQ(direct.err,
                  std::string("bowmeter-cli: ") + device +
                      ": not a picture file this program reads (PNG, JPEG, TIFF, BMP, GIF or WebP)\n");
        EXPECT_LT(direct.maxResidentBytes, 64 * kMiB);

        ASSERT_EQ(::mkfifo("fed.png", 0600), 0);
        CliRun piped;
        {
            const FifoFeeder feeder("fed.png", device);
            piped = RunCli({"fed.png"}, limited);
        }
        ::unlink("fed.png");
        EXPECT_EQ(piped.exitStatus, 1);
        EXPECT_EQ(piped.err,
                  "bowmeter-cli: fed.png: not a picture file this program reads (PNG, JPEG, TIFF, BMP, GIF "
                  "or WebP)\n");
        EXPECT_LT(piped.maxResidentBytes, 64 * kMiB);
    }
}

// A PNG file of 74 bytes that declares 65535 x 65535 grey pixels (4 GB) and holds a thousand bytes' worth
// of image data: the signature, the header, 17 bytes of zlib data, the end.
std::string HugeHeaderOverTinyData() {
    // Written out byte by byte: the signature, IHDR, IDAT, IEND.
    const std::string png = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a", 8) +
                            std::string(
                                "\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\xff\xff\x00\x00\xff\xff\x08\x00\x00"
                                "\x00\x00\x93\x6e\x86\x8c",
                                25) +
                            std::string(
                                "\x00\x00\x00\x11\x49\x44\x41\x54\x78\xda\x63\x60\x18\x05\xa3\x60\x14\x0c\x77"
                                "\x00\x00\x03\xe8\x00\x01\xce\x49\x4c\x58",
                                29) +
                            std::string("\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 12);
    return png;
}

// Fifteen such files at once, under an address-space limit of 2 GiB: each is refused for what it is, and
// the whole run stays within a few megabytes.
TEST_F(CliHostileInput, HeadersThatDeclareMoreThanTheDataCanFillCostNoMemory) {
    const std::string bomb = HugeHeaderOverTinyData();
    ASSERT_EQ(bomb.size(), 74U);
    std::vector<std::string> args;
    std::string expected;
    for (int i = 0; i < 15; ++i) {
        const std::string name = "bomb" + std::to_string(i) + ".png";
        std::ofstream(name, std::ios::binary) << bomb;
        args.push_back(name);
        expected += "bowmeter-cli: " + name + ": damaged: IDAT stream too short\n";
    }
    CliSetting limited;
    if (!testing::kUnderAddressSanitizer) {
        limited.addressSpaceLimit = 2048 * kMiB;
    }
    const CliRun result = RunCli(args, limited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, expected);
    EXPECT_LT(result.maxResidentBytes, 64 * kMiB);
}

}  // namespace
}  // namespace bowmeter::cli
