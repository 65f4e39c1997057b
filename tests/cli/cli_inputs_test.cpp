// Where bowmeter-cli takes its pictures from: file lists, folders walked with -r, and the paths -o keeps
// for them; and the verdict of --limits.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/marked_picture.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliSetting;
using testing::RunCli;

using bowmeter::testing::CurrentFolder;
using bowmeter::testing::ReadFileText;
using bowmeter::testing::TemporaryFolder;
using bowmeter::testing::WriteWorkedExample;

// The worked example's text line for a name.
std::string Line(const std::string& shownName) { return "1194 mM\t" + shownName + "\n"; }

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t CountLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each test works in a fresh folder of its own, which is also the current folder.
class CliInputs : public ::testing::Test {
  protected:
    void SetUp() override { WriteWorkedExample("1.png"); }

    // A copy of the worked example at `path`, its folders made.
    static void Picture(const fs::path& path) {
        if (path.has_parent_path()) {
            fs::create_directories(path.parent_path());
        }
        fs::copy_file("1.png", path, fs::copy_options::overwrite_existing);
    }

    TemporaryFolder folder_;
    CurrentFolder current_{folder_.Path()};
};

TEST_F(CliInputs, ListsTakeTheirPlaceAmongThePictures) {
    const std::string spaced = "with space.png";
    const std::string latin1 = "caf\xE9.png";  // not UTF-8
    Picture(spaced);
    Picture(latin1);
    WriteText("list.txt", spaced + "\n\n" + latin1 + "\n\n");         // empty lines name nothing
    WriteText("list0", std::string("1.png") + '\0' + '\0' + spaced);  // the last name without its NUL
    const CliRun run = RunCli({"1.png", "--files-from=list.txt", "--files0-from", "list0", "1.png"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              Line("1.png") + Line(spaced) + Line(latin1) + Line("1.png") + Line(spaced) + Line("1.png"));

    // One header for the whole run, however many lists.
    const CliRun csv = RunCli({"--format=csv", "--files-from=list.txt", "--files-from=list.txt"});
    EXPECT_EQ(csv.exitStatus, 0) << csv.err;
    EXPECT_EQ(CountLines(csv.out), 5U);
    EXPECT_TRUE(csv.out.starts_with("file,")) << csv.out;
}

TEST_F(CliInputs, NamesWithLineFeedsComeThroughNulSeparatedStandardInput) {
    const std::string name = "two\nlines.png";
    Picture(name);
    WriteText("names", name + '\0' + "missing.png" + '\0');
    CliSetting setting;
    setting.input = "names";
    const CliRun run = RunCli({"--files0-from=-", "--format=json"}, setting);
    EXPECT_EQ(run.exitStatus, 1) << "a missing picture";
    ASSERT_EQ(CountLines(run.out), 2U) << run.out;
    EXPECT_TRUE(run.out.starts_with("{\"file\":\"two\\nlines.png\",\"text\":\"1194 mM\"")) << run.out;
    EXPECT_TRUE(run.out.ends_with(
        "{\"file\":\"missing.png\",\"error\":\"no such file\",\"error_kind\":\"system\"}\n"));

    // Read line by line, the same name is two names that do not exist.
    const CliRun lines = RunCli({"--files-from=-"}, setting);
    EXPECT_EQ(lines.exitStatus, 1);
    EXPECT_NE(lines.err.find("bowmeter-cli: two: no such file\n"), std::string::npos) << lines.err;
}

TEST_F(CliInputs, StandardInputServesOneListOrPicturesAndAListNamesNoStandardInput) {
    const std::vector<std::vector<std::string>> refused = {
        {"--files-from=-", "-"},
        {"-", "--files0-from=-"},
        {"--files-from=-", "--files0-from=-"},
        {"--files-from=-", "--files-from=-"},
    };
    for (const std::vector<std::string>& args : refused) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitStatus, 2) << args.at(0) << " " << args.at(1);
        EXPECT_TRUE(
            run.err.starts_with("bowmeter-cli: standard input ('-') can be read only once: as one file list, "
                                "or as one picture\n"))
            << run.err;
    }
    // In a list "-" is no picture: its row says why, the others are measured.
    WriteText("list.txt", "-\n1.png\n");
    const CliRun run = RunCli({"--files-from=list.txt"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, Line("1.png"));
    EXPECT_EQ(run.err, "bowmeter-cli: -: standard input cannot be named in a file list\n");
}

TEST_F(CliInputs, AListThatCannotBeReadStopsTheRunBeforeAnyPicture) {
    fs::create_directories("folder");
    WriteText("locked.txt", "1.png\n");
    fs::permissions("locked.txt", fs::perms::none);
    struct Case {
        std::string list;
        std::string err;
    };
    std::vector<Case> cases = {
        {"missing.txt", "bowmeter-cli: missing.txt: cannot read the file list: no such file\n"},
        {"folder", "bowmeter-cli: folder: cannot read the file list: is a directory\n"},
    };
    if (::geteuid() != 0) {  // permissions do not stop root
        cases.push_back(
            {"locked.txt", "bowmeter-cli: locked.txt: cannot read the file list: permission denied\n"});
    }
    for (const Case& c : cases) {
        // The picture before the list is not measured either.
        const CliRun run = RunCli({"--format=csv", "1.png", "--files-from=" + c.list});
        EXPECT_EQ(run.exitStatus, 2) << c.list;
        EXPECT_EQ(run.out, "") << c.list;
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CliInputs, RecursiveWalksInByteOrderAndCountsWhatItSkips) {
    for (const char* name :
         {"s/b.png", "s/B.PNG", "s/_.Jpg", "s/sub/a.tif", "s/a/z.webp", "elsewhere/x.png"}) {
        Picture(name);
    }
    WriteText("s/notes.txt", "not a picture");
    WriteText("s/sub/readme", "no extension");
    fs::create_directory_symlink("../elsewhere", "s/linked-folder");  // not followed
    fs::create_symlink("../elsewhere/x.png", "s/linked.png");         // measured
    ASSERT_EQ(::mkfifo("s/pipe.png", 0600), 0);                       // never opened
    const CliRun run = RunCli({"-r", "s"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, Line("s/B.PNG") + Line("s/_.Jpg") + Line("s/a/z.webp") + Line("s/b.png") +
                           Line("s/linked.png") + Line("s/sub/a.tif"));
    EXPECT_EQ(run.err, "bowmeter-cli: 3 files skipped (no picture extension, or no regular file)\n");

    // A folder in a list is walked too; without -r a folder stays a picture that cannot be read.
    WriteText("list.txt", "s/sub\n");
    EXPECT_EQ(RunCli({"-r", "--files-from=list.txt"}).out, Line("s/sub/a.tif"));
    const CliRun flat = RunCli({"s/sub"});
    EXPECT_EQ(flat.exitStatus, 1);
    EXPECT_EQ(flat.err, "bowmeter-cli: s/sub: is a directory\n");
}

TEST_F(CliInputs, AnUnreadableSubfolderIsNamedAndTheWalkGoesOn) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root";
    }
    Picture("s/a/1.png");
    Picture("s/b/1.png");
    Picture("s/c/1.png");
    fs::permissions("s/b", fs::perms::none);
    const CliRun run = RunCli({"-r", "s"});
    fs::permissions("s/b", fs::perms::owner_all);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, Line("s/a/1.png") + Line("s/c/1.png"));
    EXPECT_EQ(run.err, "bowmeter-cli: s/b: cannot read the folder: permission denied\n");
}

TEST_F(CliInputs, OutputFoldersKeepThePathsBelowTheWalkedFolderOrAsGiven) {
    Picture("samples/sampleA/001.png");
    Picture("samples/sampleB/001.png");
    ASSERT_EQ(RunCli({"-o", "reference.png", "1.png"}).exitStatus, 0);
    const std::string marked = ReadFileText("reference.png");

    const CliRun walked = RunCli({"-r", "samples", "-o", "marked"});
    EXPECT_EQ(walked.exitStatus, 0) << walked.err;
    EXPECT_EQ(ReadFileText("marked/sampleA/001.png"), marked);
    EXPECT_EQ(ReadFileText("marked/sampleB/001.png"), marked);

    // One picture found by a walk still goes into the folder.
    EXPECT_EQ(RunCli({"-r", "samples/sampleA", "-o", "one"}).exitStatus, 0);
    EXPECT_EQ(ReadFileText("one/001.png"), marked);

    const CliRun parents =
        RunCli({"--parents", "-o", "kept", "./samples//sampleA/001.png", "samples/sampleB/001.png"});
    EXPECT_EQ(parents.exitStatus, 0) << parents.err;
    EXPECT_EQ(ReadFileText("kept/samples/sampleA/001.png"), marked);
    EXPECT_EQ(ReadFileText("kept/samples/sampleB/001.png"), marked);
}

TEST_F(CliInputs, OutputsThatCannotBeKeptApartAreRefusedBeforeAnyPicture) {
    Picture("samples/sampleA/001.png");
    Picture("samples/sampleB/001.png");
    WriteText("list.txt", "samples/sampleA/001.png\nsamples/sampleB/001.png\n");
    const std::string absolute = fs::absolute("1.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--files-from=list.txt", "-o", "out"},
         "bowmeter-cli: 'samples/sampleA/001.png' and 'samples/sampleB/001.png' would both be written to "
         "'out/001.png'\n"},
        // Each folder's pictures keep their paths below it, so two folders' can meet.
        {{"-r", "samples/sampleA", "samples/sampleB", "-o", "out"},
         "bowmeter-cli: 'samples/sampleA/001.png' and 'samples/sampleB/001.png' would both be written to "
         "'out/001.png'\n"},
        {{"-r", "samples", "-o", "samples"},
         "bowmeter-cli: not writing 'samples/sampleA/001.png' over an input picture; choose another output "
         "folder\n"},
        {{"--parents", "-o", "out", "samples/../1.png"},
         "bowmeter-cli: cannot keep the path of 'samples/../1.png' below 'out': it goes up with '..'\n"},
        {{"--parents", "-o", "out", absolute},
         "bowmeter-cli: cannot keep the path of '" + absolute + "' below 'out': it is absolute\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitStatus, 2) << c.err;
        EXPECT_EQ(run.out, "") << "nothing was measured";
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(fs::exists("out"));
    }
    // Without -o the same walk writes nothing and needs no such care.
    EXPECT_EQ(RunCli({"-r", "samples", "samples/sampleA/001.png"}).exitStatus, 0);
}

TEST_F(CliInputs, LimitsGiveAVerdictLast) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string csvHeaderEnd = ",error_kind,verdict\n";
    const Case cases[] = {
        {{"--limits=1000:1200", "1.png"}, "1194 mM (pass)\t1.png\n"},
        {{"--limits=1200:", "1.png", "missing.png"}, "1194 mM (fail)\t1.png\n"},
        {{"--limits=:1194.04", "--format=json", "missing.png"},
         "{\"file\":\"missing.png\",\"error\":\"no such "
         "file\",\"error_kind\":\"system\",\"verdict\":null}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCli(c.args).out, c.out);
    }
    // The bend is judged as measured, 1194.0447, not as shown.
    const CliRun json = RunCli({"--limits=:1194.04", "--format=json", "1.png"});
    EXPECT_TRUE(json.out.ends_with(",\"warnings\":[],\"verdict\":\"fail\"}\n")) << json.out;
    const CliRun csv = RunCli({"--limits=1194:", "--format=csv", "1.png", "missing.png"});
    const std::string header = csv.out.substr(0, csv.out.find('\n') + 1);
    EXPECT_TRUE(header.ends_with(csvHeaderEnd)) << header;
    EXPECT_TRUE(
        csv.out.ends_with(",chain,,,,,,,,pass\nmissing.png,,,,,,,,,,,,,,,,,no such file,,,,,,,,system,\n"))
        << csv.out;
    // Without --limits nothing changes.
    EXPECT_EQ(RunCli({"--format=csv", "1.png"}).out.find("verdict"), std::string::npos);
}

TEST_F(CliInputs, AReportNamedAmongThePicturesIsNeverPutInPlace) {
    WriteText("report.html", "old page");
    WriteText("list.txt", "1.png\nreport.html\n");
    // A list in a file is read before the run: refused as the operands are.
    const CliRun early = RunCli({"--report=report.html", "--files-from=list.txt"});
    EXPECT_EQ(early.exitStatus, 2);
    EXPECT_EQ(early.out, "");
    EXPECT_EQ(early.err, "bowmeter-cli: not writing the report 'report.html' over an input picture\n");

    // On standard input the name is met during the run: the run fails and the page stays out.
    CliSetting setting;
    setting.input = "list.txt";
    const CliRun late = RunCli({"--report=report.html", "--files-from=-"}, setting);
    EXPECT_EQ(late.exitStatus, 1);
    EXPECT_EQ(late.out, Line("1.png"));
    EXPECT_TRUE(
        late.err.ends_with("bowmeter-cli: not writing the report 'report.html' over the input picture "
                           "'report.html'; the report was not written\n"))
        << late.err;
    EXPECT_EQ(ReadFileText("report.html"), "old page");
    EXPECT_EQ(folder_.FileNames(), (std::vector<std::string>{"1.png", "list.txt", "report.html"}))
        << "no temporary page left";
}

// A million names of missing files, read as the run goes: every one gets its row.
TEST_F(CliInputs, AMillionNamesEachGetTheirRow) {
    constexpr std::size_t kNames = 1000000;
    {
        std::ofstream list("million.txt");
        for (std::size_t i = 0; i < kNames; ++i) {
            list << "missing/" << i << ".png\n";
        }
    }
    const CliRun run = RunCli({"-j1", "--format=csv", "--files-from=million.txt"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(CountLines(run.out), kNames + 1) << "a header and a row for each name";
    EXPECT_TRUE(run.out.ends_with("\nmissing/999999.png,,,,,,,,,,,,,,,,,no such file,,,,,,,,system\n"));
    EXPECT_EQ(CountLines(run.err), kNames);
}

}  // namespace
}  // namespace bowmeter::cli
