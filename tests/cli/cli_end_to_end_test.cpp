// Runs the built bowmeter-cli on pictures written to a temporary folder, and checks what it prints and
// writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/marked_picture.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::RunCli;

using bowmeter::testing::CurrentFolder;
using bowmeter::testing::ReadFileText;
using bowmeter::testing::TemporaryFolder;
using bowmeter::testing::WorkedExamplePoints;
using bowmeter::testing::WriteMarkedPicture;
using bowmeter::testing::WriteWorkedExample;

// The size of every test picture here.
constexpr int kSize = 40;

// A stroke three pixels thick rising one row per column: column c holds rows 20 - c to 22 - c; 624 mM.
std::vector<Point> ThickStroke() {
    std::vector<Point> pixels;
    // Rows count downwards, so the stroke climbs on screen from rows 20 to 22 in column 0 to rows
    // 10 to 12 in column 10: 33 pixels in all.
    for (int c = 0; c <= 10; ++c) {
        for (int y = 20 - c; y <= 22 - c; ++y) {
            pixels.push_back({c, y});
        }
    }
    return pixels;
}

// The fields that came with the measurement by fit follow every earlier one, so a default (chain) result
// is today's line with them appended: the method, no fit numbers, and the warnings.
std::string WithChainJson(const std::string& line, const std::string& warnings = "") {
    return line.substr(0, line.size() - 2) +
           ",\"method\":\"chain\",\"tilt_deg\":null,\"arc_deg\":null,\"thickness\":null,\"fit_rms\":null,"
           "\"direction\":null,\"warnings\":[" +
           (warnings.empty() ? "" : "\"" + warnings + "\"") + "]}\n";
}
std::string WithChainCsv(const std::string& row, const std::string& warnings = "") {
    return row.substr(0, row.size() - 1) + ",chain,,,,,," + warnings + ",\n";  // no error, so no error_kind
}

// The stroke starts in the picture's first column.
constexpr const char* kStrokeWarning = "chain-starts-at-border";
// The worked example's line before the fit's fields came.
const std::string kWorkedJsonFirstFields =
    "{\"file\":\"1.png\",\"text\":\"1194 "
    "mM\",\"bend\":1194.0447,\"chord\":20.09975,\"rise\":6,\"first\":[10,20],"
    "\"last\":[30,22],\"extreme\":[20,28],\"width\":40,\"height\":40,\"depth\":24,\"alpha\":false,"
    "\"threshold\":null,\"radius\":11.416666}\n";
const std::string kWorkedJson = WithChainJson(kWorkedJsonFirstFields);
const std::string kStrokeJson = WithChainJson(
    "{\"file\":\"stroke.png\",\"text\":\"624 mM\",\"bend\":624.69507,\"chord\":12.806249,\"rise\":2,"
    "\"first\":[0,20],\"last\":[10,12],\"extreme\":[10,10],\"width\":40,\"height\":40,\"depth\":24,"
    "\"alpha\":false,\"threshold\":null,\"radius\":11.25}\n",
    kStrokeWarning);
const std::string kCsvHeader =
    "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,width,"
    "height,depth,"
    "alpha,error,method,tilt_deg,arc_deg,thickness,fit_rms,direction,warnings,error_kind\n";
const std::string kWorkedCsv =
    WithChainCsv("1.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false,\n");
const std::string kStrokeCsv = WithChainCsv(
    "stroke.png,624 mM,624.69507,12.806249,2,0,20,10,12,10,10,,11.25,40,40,24,false,\n", kStrokeWarning);
// What text gives on standard error for the stroke.
const std::string kStrokeTextWarning = "bowmeter-cli: stroke.png: 624 mM (warning: chain-starts-at-border)\n";

// Each test works in a fresh folder of its own, which is also the current folder.
class CliEndToEnd : public ::testing::Test {
  protected:
    // The names are relative, which works because the members have already been constructed, and
    // with them the change of folder, when SetUp runs.
    void SetUp() override {
        WriteWorkedExample("1.png");
        WriteMarkedPicture("stroke.png", kSize, kSize, ThickStroke());
    }

    // Must stay declared before current_, which is built from its path. Members are destroyed in
    // reverse order, so current_ also goes first at the end.
    TemporaryFolder folder_;
    CurrentFolder current_{folder_.Path()};
};

TEST_F(CliEndToEnd, WorkedExamplesInEveryFormat) {
    struct Case {
        std::vector<std::string> format;
        std::string out;
        std::string err;  // no progress line when standard error is not a terminal; text's warnings
    };
    const Case cases[] = {
        {{}, "1194 mM\t1.png\n624 mM\tstroke.png\n", kStrokeTextWarning},
        {{"--format=text"}, "1194 mM\t1.png\n624 mM\tstroke.png\n", kStrokeTextWarning},
        {{"--format", "csv"}, kCsvHeader + kWorkedCsv + kStrokeCsv, ""},
        {{"--format=json"}, kWorkedJson + kStrokeJson, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.format;
        args.insert(args.end(), {"1.png", "stroke.png"});
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CliEndToEnd, ProgressLineOnlyOnATerminalAndOnlyForSeveralPictures) {
    // 1.png is named twice on purpose: a repeated picture is measured, printed and counted again.
    const CliRun several = testing::RunCliWithTerminalStderr({"1.png", "stroke.png", "1.png"});
    EXPECT_EQ(several.exitStatus, 0);
    EXPECT_EQ(several.out, "1194 mM\t1.png\n624 mM\tstroke.png\n1194 mM\t1.png\n");
    const std::string last = "\rbowmeter-cli: 3/3 pictures";
    // The progress line is redrawn after a carriage return, so the search runs from the back for
    // the final count.
    const std::size_t shown = several.err.rfind(last);
    ASSERT_NE(shown, std::string::npos) << several.err;
    // The line is blanked at the end, so that the shell prompt starts on a clean line.
    const std::string blanked = several.err.substr(several.err.find('\r', shown + 1));
    EXPECT_EQ(blanked.find_first_not_of("\r "), std::string::npos) << several.err;

    const CliRun one = testing::RunCliWithTerminalStderr({"1.png"});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(one.err, "");
}

TEST_F(CliEndToEnd, NoArcFound) {
    WriteMarkedPicture("white.png", kSize, kSize, {});
    WriteMarkedPicture("speck.png", kSize, kSize, {{5, 5}});
    const CliRun text = RunCli({"white.png", "speck.png"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out, "No arc found\twhite.png\nNo arc found\tspeck.png\n");
    EXPECT_EQ(text.err,
              "bowmeter-cli: white.png: No arc found (warning: no-arc)\n"
              "bowmeter-cli: speck.png: No arc found (warning: no-arc)\n");
    const CliRun csv = RunCli({"--format=csv", "speck.png"});
    EXPECT_EQ(
        csv.out,
        kCsvHeader + WithChainCsv("speck.png,No arc found,,0,0,5,5,5,5,5,5,,,40,40,24,false,\n", "no-arc"));
    const CliRun json = RunCli({"--format=json", "white.png"});
    EXPECT_EQ(json.out,
              WithChainJson(
                  "{\"file\":\"white.png\",\"text\":\"No arc found\",\"bend\":null,\"chord\":0,\"rise\":0,"
                  "\"first\":[-1,-1],\"last\":[-1,-1],\"extreme\":[-1,-1],\"width\":40,\"height\":40,"
                  "\"depth\":24,\"alpha\":false,\"threshold\":null,\"radius\":null}\n",
                  "no-arc"));
}

TEST_F(CliEndToEnd, DamagedPicturesAreReportedAndTheOthersMeasured) {
    std::ofstream("garbage.png") << "this is not a picture";
    const std::string whole = ReadFileText("1.png");
    std::ofstream("cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);

    const std::vector<std::string> pictures{"1.png", "garbage.png", "missing.png", "cut.png", "stroke.png"};
    const CliRun text = RunCli(pictures);
    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_EQ(text.out, "1194 mM\t1.png\n624 mM\tstroke.png\n");
    std::istringstream lines(text.err);
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) {
        messages.push_back(line);
    }
    // In order, with the stroke's warning (which is not a failure) after the three failures.
    ASSERT_EQ(messages.size(), 4U) << text.err;
    EXPECT_TRUE(messages[0].starts_with("bowmeter-cli: garbage.png: ")) << messages[0];
    EXPECT_TRUE(messages[1].starts_with("bowmeter-cli: missing.png: ")) << messages[1];
    EXPECT_TRUE(messages[2].starts_with("bowmeter-cli: cut.png: ")) << messages[2];
    EXPECT_EQ(messages[3] + "\n", kStrokeTextWarning);
    for (const std::string& message : messages) {
        EXPECT_FALSE(message.ends_with(".")) << message;
    }

    // JSON keeps one line per picture, in order, the failures as error objects with the same reasons.
    std::vector<std::string> args{"--format=json"};
    args.insert(args.end(), pictures.begin(), pictures.end());
    const CliRun json = RunCli(args);
    EXPECT_EQ(json.exitStatus, 1);
    const std::string reasonOfGarbage = messages[0].substr(std::string("bowmeter-cli: garbage.png: ").size());
    const std::string reasonOfMissing = messages[1].substr(std::string("bowmeter-cli: missing.png: ").size());
    const std::string reasonOfCut = messages[2].substr(std::string("bowmeter-cli: cut.png: ").size());
    EXPECT_EQ(json.out, kWorkedJson + "{\"file\":\"garbage.png\",\"error\":\"" + reasonOfGarbage +
                            "\",\"error_kind\":\"not-a-picture\"}\n" +
                            "{\"file\":\"missing.png\",\"error\":\"" + reasonOfMissing +
                            "\",\"error_kind\":\"system\"}\n" + "{\"file\":\"cut.png\",\"error\":\"" +
                            reasonOfCut + "\",\"error_kind\":\"damaged\"}\n" + kStrokeJson);
    const std::string failures = text.err.substr(0, text.err.size() - kStrokeTextWarning.size());
    EXPECT_EQ(json.err, failures);

    // CSV too: a row for each picture, a failure's with its name and error only.
    args.front() = "--format=csv";
    const CliRun csv = RunCli(args);
    EXPECT_EQ(csv.exitStatus, 1);
    const std::string empty(16, ',');
    const std::string added(7, ',');  // the columns that came with the fit
    // A reason with a comma in it is a quoted field.
    const auto csvField = [](const std::string& value) {
        return value.find(',') == std::string::npos ? value : "\"" + value + "\"";
    };
    EXPECT_EQ(csv.out, kCsvHeader + kWorkedCsv + "garbage.png," + empty + csvField(reasonOfGarbage) + added +
                           ",not-a-picture\nmissing.png," + empty + csvField(reasonOfMissing) + added +
                           ",system\ncut.png," + empty + csvField(reasonOfCut) + added + ",damaged\n" +
                           kStrokeCsv);
    EXPECT_EQ(csv.err, failures);
}

TEST_F(CliEndToEnd, UsageErrorsExitWithTwoAndDoNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // An option alone is not an operand, so -g without a picture counts as missing one. In the
    // last case -o is recognised after a picture but has nothing behind it.
    const Case cases[] = {
        {{}, "bowmeter-cli: missing operand"},
        {{"-g"}, "bowmeter-cli: missing operand"},
        {{"--frobnicate", "1.png"}, "bowmeter-cli: unrecognized option '--frobnicate'"},
        {{"-x", "1.png"}, "bowmeter-cli: invalid option -- 'x'"},
        {{"--format=xml", "1.png"},
         "bowmeter-cli: invalid argument 'xml' for '--format'; valid arguments are 'text', 'csv' and 'json'"},
        {{"-j", "0", "1.png"}, "bowmeter-cli: invalid number of jobs: '0' (from 1 to 1024)"},
        {{"1.png", "-o"}, "bowmeter-cli: option requires an argument -- 'o'"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared: one line for the mistake, then the hint, and
        // nothing else.
        EXPECT_EQ(run.err, c.firstLine + "\nTry 'bowmeter-cli --help' for more information.\n");
    }
}

TEST_F(CliEndToEnd, PosixlyCorrectTakesWordsAfterThePictureAsPictures) {
    // The variable is set in the test's own process and must be cleared again after the run,
    // because other tests put options after the pictures and rely on their being recognised there.
    ASSERT_EQ(::setenv("POSIXLY_CORRECT", "1", 1), 0);
    const CliRun posix = RunCli({"1.png", "-g"});
    ::unsetenv("POSIXLY_CORRECT");
    // With option parsing ended by the first picture, -g is looked up as a file. That is a failed
    // picture with status 1, not a usage error with status 2.
    EXPECT_EQ(posix.exitStatus, 1);
    EXPECT_EQ(posix.out, "1194 mM\t1.png\n");
    EXPECT_EQ(posix.err, "bowmeter-cli: -g: no such file\n");
}

TEST_F(CliEndToEnd, OutputsThatWouldOverwriteInputsOrEachOtherAreRefused) {
    fs::create_directories("a");
    fs::create_directories("b");
    // Two different pictures with the same file name, so that one output folder cannot hold both.
    fs::copy_file("1.png", "a/x.png");
    fs::copy_file("stroke.png", "b/x.png");
    const std::string original = ReadFileText("1.png");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The folder "." leads back to the input, although './1.png' and '1.png' are spelled
    // differently. This is refused even for a single picture; only naming the file itself as the
    // output permits writing over it. The last case needs a folder for its two pictures, but 1.png
    // is already a file.
    const Case cases[] = {
        {{"-o", ".", "1.png", "stroke.png"},
         "bowmeter-cli: not writing './1.png' over an input picture; choose another output folder\n"},
        {{"-o", ".", "1.png"},
         "bowmeter-cli: not writing './1.png' over an input picture; choose another output folder\n"},
        {{"-o", "out", "a/x.png", "b/x.png"},
         "bowmeter-cli: 'a/x.png' and 'b/x.png' would both be written to 'out/x.png'\n"},
        {{"-o", "1.png", "a/x.png", "b/x.png"},
         "bowmeter-cli: cannot write several pictures into '1.png': it exists and is not a folder\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "") << "nothing is measured";
        EXPECT_EQ(run.err, c.message);
    }
    EXPECT_EQ(ReadFileText("1.png"), original);
    // The refusal comes before the output folder is created, so a rejected command leaves nothing
    // behind.
    EXPECT_FALSE(fs::exists("out"));
}

TEST_F(CliEndToEnd, HelpAndVersion) {
    const CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: bowmeter-cli [OPTION]... PICTURE...\n")) << help.out;
    EXPECT_EQ(help.err, "");
    const CliRun version = RunCli({"-V"});
    EXPECT_EQ(version.exitStatus, 0);
    // BOWMETER_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "bowmeter-cli " BOWMETER_VERSION "\n");
}

TEST_F(CliEndToEnd, GreyThresholdsBeforeMeasuring) {
    // The worked example in dark grey on a light grey ground: every pixel is non-white until Grey.
    WriteMarkedPicture("grey.png", kSize, kSize, WorkedExamplePoints(), MakeColor(200, 200, 200),
                       MakeColor(80, 80, 80));
    const CliRun plain = RunCli({"grey.png"});
    EXPECT_EQ(plain.exitStatus, 0);
    // Without Grey the light ground counts as marked too, so the run succeeds but measures
    // something else.
    EXPECT_NE(plain.out, "1194 mM\tgrey.png\n");
    // Getting the worked example's result back requires the threshold to fall between the two
    // greys, turning 80 black and 200 white.
    for (const char* grey : {"-g", "--grey"}) {
        const CliRun run = RunCli({grey, "grey.png"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "1194 mM\tgrey.png\n");
    }
}

// The colour of one pixel of a PNG file.
ColorRef PixelOf(const fs::path& path, int x, int y) {
    WorkingImage image;
    const FileResult loaded = LoadImageFile(image, path);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. A failed
    // load returns kInvalidColor, so the caller's comparison has a defined value to work with.
    EXPECT_TRUE(loaded.Ok()) << loaded.Message();
    return loaded.Ok() ? image.GetPixel(x, y) : kInvalidColor;
}

TEST_F(CliEndToEnd, OutputToAFileHoldsTheMarkedPicture) {
    const std::string original = ReadFileText("1.png");
    const CliRun run = RunCli({"-o", "marked.png", "1.png"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "1194 mM\t1.png\n");
    // The three points come from the worked example: its extreme is (20,28), the rise line runs up
    // column 20 from there, and the chord starts at (10,20).
    EXPECT_EQ(PixelOf("marked.png", 20, 28), kYellow);  // the extreme point
    EXPECT_EQ(PixelOf("marked.png", 20, 24), kBlue);    // on the rise line
    EXPECT_EQ(PixelOf("marked.png", 10, 20), kRed);     // the chord's first pixel
    EXPECT_EQ(ReadFileText("1.png"), original);

    // Named explicitly, the single output may be the input itself.
    const CliRun inPlace = RunCli({"--output=1.png", "1.png"});
    EXPECT_EQ(inPlace.exitStatus, 0) << inPlace.err;
    // Equal bytes show that the input was read in full before it was overwritten, and that writing
    // the same marks gives the same file.
    EXPECT_EQ(ReadFileText("1.png"), ReadFileText("marked.png"));
}

TEST_F(CliEndToEnd, OutputToAFolderKeepsTheFileNames) {
    fs::create_directories("in");
    fs::rename("1.png", "in/1.png");
    fs::rename("stroke.png", "in/stroke.png");
    // Neither level of marked/deeper exists yet, so the program has to create both. The option
    // also stands after the pictures here.
    const CliRun run = RunCli({"in/1.png", "in/stroke.png", "-o", "marked/deeper"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "1194 mM\tin/1.png\n624 mM\tin/stroke.png\n");
    EXPECT_EQ(PixelOf("marked/deeper/1.png", 20, 28), kYellow);
    EXPECT_EQ(PixelOf("marked/deeper/stroke.png", 10, 11),
              kBlue);  // the rise line passes over the last point
    // The input's extreme point is still black, so the marks went only into the copies.
    EXPECT_EQ(PixelOf("in/1.png", 20, 28), kBlack);

    // One picture and an existing folder: the picture goes into the folder under its own name.
    fs::create_directories("single");
    // The same option with a single picture means a file when the name is new, as with marked.png,
    // and a folder when one already exists.
    const CliRun single = RunCli({"-o", "single", "in/1.png"});
    EXPECT_EQ(single.exitStatus, 0) << single.err;
    EXPECT_EQ(PixelOf("single/1.png", 20, 28), kYellow);
}

TEST_F(CliEndToEnd, AnUnwritableOutputIsReportedAndTheMeasurementKept) {
    // A read-only file is refused at the save, for root as well.
    std::ofstream("marked.png") << "old";
    fs::permissions("marked.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const CliRun run = RunCli({"--format=json", "-o", "marked.png", "1.png"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.err.starts_with("bowmeter-cli: marked.png: ")) << run.err;
    EXPECT_TRUE(run.out.starts_with(kWorkedJsonFirstFields.substr(0, kWorkedJsonFirstFields.size() - 2) +
                                    ",\"output\":\"marked.png\",\"error\":\""))
        << run.out;
    EXPECT_EQ(ReadFileText("marked.png"), "old");
}

// No encoder has the extension: the command line is wrong, and no picture is read.
TEST_F(CliEndToEnd, AnOutputNameWithoutAnEncoderIsRefusedBeforeAnyPicture) {
    fs::create_directories("in");
    std::ofstream("in/scan.xyz") << "not read";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", "marked.xyz", "1.png"}, "bowmeter-cli: marked.xyz: no encoder for the extension \".xyz\"\n"},
        {{"-o", "marked", "1.png"},
         "bowmeter-cli: marked: no encoder for a file name without an extension\n"},
        // In a folder the input's name is kept, and so is its extension.
        {{"-o", "out/", "1.png", "in/scan.xyz"},
         "bowmeter-cli: out/scan.xyz: no encoder for the extension \".xyz\"\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitStatus, 2) << c.args.at(1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "") << "nothing was measured";
        EXPECT_FALSE(fs::exists(c.args.at(1)));
    }
}

TEST_F(CliEndToEnd, ResultsAreTheSameWithOneJobAndWithEight) {
    // Twenty pictures of different bends, a damaged one among them.
    std::vector<std::string> pictures;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        if (i == 7) {
            std::ofstream(name) << "damaged";
        } else {
            // The three middle points vary with periods 9, 5 and 7, so no two of the twenty
            // pictures are alike. Picture 10, for example, has them at rows 21, 20 and 17, and all
            // rows stay between 14 and 28, inside the picture.
            WriteMarkedPicture(name, kSize, kSize,
                               {{2, 20}, {8, 20 + i % 9}, {14, 20 + i % 5}, {20, 20 - i % 7}, {26, 20}});
        }
        pictures.push_back(name);
    }
    for (const char* format : {"--format=text", "--format=csv", "--format=json"}) {
        std::vector<std::string> args{format, "-j", "1", "-o", "out1"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        const CliRun one = RunCli(args);
        // Positions 2 and 4 are the values of -j and -o in the list above; they must move along if
        // arguments are added before them.
        args[2] = "8";
        args[4] = "out8";
        const CliRun eight = RunCli(args);
        EXPECT_EQ(one.exitStatus, 1);
        EXPECT_EQ(eight.exitStatus, 1);
        // Both streams must match although the output folders differ, so the order may not depend
        // on which job finishes first, and the folder's name may not appear in either stream.
        EXPECT_EQ(one.out, eight.out) << format;
        EXPECT_EQ(one.err, eight.err) << format;
        // The damaged picture has no output file either way.
        const auto output = [](const fs::path& path) {
            // A missing file becomes the word "none", so a file written by only one of the two
            // runs shows up as a difference.
            return fs::exists(path) ? ReadFileText(path) : "none";
        };
        for (const std::string& name : pictures) {
            EXPECT_EQ(output("out1/" + name), output("out8/" + name)) << name;
        }
        // Clearing the folders keeps files from one format from standing in for files the next one
        // failed to write.
        fs::remove_all("out1");
        fs::remove_all("out8");
    }
}

TEST_F(CliEndToEnd, OddFileNamesAreEscapedInCsvAndJson) {
    const std::string name = "a,\"b\"\x01 c.png";
    fs::copy_file("1.png", name);
    const CliRun text = RunCli({name});
    // Text shows a name with a control character quoted for a shell.
    EXPECT_EQ(text.out, "1194 mM\t'a,\"b\"'$'\\001'' c.png'\n");
    const CliRun csv = RunCli({"--format=csv", name});
    EXPECT_EQ(
        csv.out,
        kCsvHeader + WithChainCsv("\"a,\"\"b\"\"\x01 c.png\",1194 "
                                  "mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false,\n"));
    const CliRun json = RunCli({"--format=json", name});
    EXPECT_TRUE(json.out.starts_with("{\"file\":\"a,\\\"b\\\"\\u0001 c.png\",\"text\":\"1194 mM\","))
        << json.out;

    // A name that looks like an option is a picture after "--".
    fs::copy_file("1.png", "-g.png");
    const CliRun dashed = RunCli({"--", "-g.png"});
    EXPECT_EQ(dashed.exitStatus, 0) << dashed.err;
    EXPECT_EQ(dashed.out, "1194 mM\t-g.png\n");
}

TEST_F(CliEndToEnd, NamesWithControlCharactersCannotFakeALineOrReachTheTerminal) {
    // A picture whose name holds a line feed and a tab that would read as a second result, one whose name
    // sets the terminal's title, and a missing one whose name clears the screen.
    const std::string faking = "strip.png\n99999 mM\tstrip-02.png";
    const std::string titling = "\x1B]0;owned\x07.png";
    const std::string clearing = "gone\x1B[2J.png";
    fs::copy_file("1.png", faking);
    fs::copy_file("stroke.png", titling);
    const CliRun text = RunCli({faking, titling, clearing});
    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_EQ(text.out,
              "1194 mM\t'strip.png'$'\\n''99999 mM'$'\\t''strip-02.png'\n"
              "624 mM\t''$'\\033'']0;owned'$'\\a''.png'\n");
    EXPECT_EQ(text.err,
              "bowmeter-cli: ''$'\\033'']0;owned'$'\\a''.png': 624 mM (warning: chain-starts-at-border)\n"
              "bowmeter-cli: 'gone'$'\\033''[2J.png': no such file\n");
    for (const std::string& stream : {text.out, text.err}) {
        EXPECT_EQ(stream.find('\x1B'), std::string::npos) << stream;
    }
    // JSON keeps them in its own escapes, one line per picture, with the missing one's kind.
    const CliRun json = RunCli({"--format=json", faking, clearing});
    EXPECT_TRUE(json.out.starts_with("{\"file\":\"strip.png\\n99999 mM\\tstrip-02.png\",")) << json.out;
    EXPECT_TRUE(json.out.ends_with(
        "{\"file\":\"gone\\u001b[2J.png\",\"error\":\"no such file\",\"error_kind\":\"system\"}\n"))
        << json.out;
    EXPECT_EQ(json.err, "bowmeter-cli: 'gone'$'\\033''[2J.png': no such file\n");
}

}  // namespace
}  // namespace bowmeter::cli
