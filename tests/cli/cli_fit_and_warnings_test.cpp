// bowmeter-cli's measurement by fit and the warnings of both methods, run as a user runs them on pictures
// drawn into a temporary folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

using testing::CliRun;
using testing::RunCli;

// A circular arc 3 pixels thick on an 800 x 500 picture: the circle about (400, 700) of radius 600, from
// x = 100 to 700. Its sagitta is 600 - sqrt(600^2 - 300^2) = 80.385 over a chord of 600: 535.9 mM.
constexpr double kArcBend = 4000.0 * (600.0 - 519.6152) / 600.0;
std::vector<Point> CircularArc() {
    std::vector<Point> points;
    for (int x = 100; x <= 700; ++x) {
        for (int y = 0; y < 500; ++y) {
            if (std::abs(std::hypot(x - 400.0, y - 700.0) - 600.0) <= 1.5) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

// The worked example moved left so that it starts in the first column, and rising higher: the chain links
// (0, 20), (5, 27), (10, 31), (15, 27), (20, 22), a rise of 9 rows over sqrt(404): 1791 mM.
std::vector<Point> FromTheEdge() { return {{0, 20}, {5, 27}, {10, 31}, {15, 27}, {20, 22}}; }

// The value of field `name` in a JSON line: the text after its colon up to the next top-level comma.
std::string JsonField(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) {
        return "(none)";
    }
    const std::size_t from = start + key.size();
    std::size_t end = std::string::npos;
    if (line[from] == '[') {
        end = line.find(']', from) + 1;
    } else if (line[from] == '"') {
        end = line.find('"', from + 1) + 1;
    } else {
        end = line.find_first_of(",}", from);
    }
    return line.substr(from, end - from);
}

class FitAndWarnings : public ::testing::Test {
  protected:
    void SetUp() override {
        bowmeter::testing::WriteMarkedPicture("arc.png", 800, 500, CircularArc());
        bowmeter::testing::WriteMarkedPicture("edge.png", 40, 40, FromTheEdge());
        bowmeter::testing::WriteMarkedPicture("white.png", 40, 40, {});
        bowmeter::testing::WriteWorkedExample("1.png");
    }

    bowmeter::testing::TemporaryFolder folder_;
    bowmeter::testing::CurrentFolder current_{folder_.Path()};
};

TEST_F(FitAndWarnings, EachMethodGivesItsResultAndItsDoubts) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string method;
        std::string text;  // empty: the bend lies in lowest..highest
        double lowest;
        double highest;
        std::string warnings;  // the JSON array
    };
    const Case cases[] = {
        // The fit finds the circle: its bend within half a percent, a strip 3 pixels thick, rising.
        {"DrawnArcByFit",
         {"--method=fit", "arc.png"},
         "\"fit\"",
         "",
         kArcBend * 0.995,
         kArcBend * 1.005,
         "[]"},
        {"BorderPixelUnderChain", {"edge.png"}, "\"chain\"", "1791 mM", 0, 0, "[\"chain-starts-at-border\"]"},
        {"WhiteUnderFit", {"--method=fit", "white.png"}, "\"fit\"", "No arc found", 0, 0, "[\"no-arc\"]"},
        {"WhiteUnderChain", {"white.png"}, "\"chain\"", "No arc found", 0, 0, "[\"no-arc\"]"},
        {"WorkedExampleIsSound", {"1.png"}, "\"chain\"", "1194 mM", 0, 0, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--format=json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "") << "json carries the warnings in its line";
        EXPECT_EQ(JsonField(run.out, "method"), c.method) << run.out;
        EXPECT_EQ(JsonField(run.out, "warnings"), c.warnings) << run.out;
        if (!c.text.empty()) {
            EXPECT_EQ(JsonField(run.out, "text"), "\"" + c.text + "\"") << run.out;
        } else {
            const double bend = std::atof(JsonField(run.out, "bend").c_str());
            EXPECT_GE(bend, c.lowest) << run.out;
            EXPECT_LE(bend, c.highest) << run.out;
        }
    }
}

TEST_F(FitAndWarnings, TheFitGivesTheArcsShapeAndMarksIt) {
    const CliRun run = RunCli({"--format=json", "--method=fit", "--scale=2", "-o", "marked.png", "arc.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto number = [&](const char* name) { return std::atof(JsonField(run.out, name).c_str()); };
    // The chord from x = 100 to 700 at the arc's ends, 80 pixels below the middle: level, turning through
    // 4 atan(2 s / c) = 60 degrees, on a circle of radius 600.
    EXPECT_NEAR(number("chord"), 600.0, 3.0) << run.out;
    EXPECT_NEAR(number("rise"), 80.385, 1.0) << run.out;
    EXPECT_NEAR(number("radius"), 600.0, 6.0) << run.out;
    EXPECT_NEAR(number("tilt_deg"), 0.0, 0.2) << run.out;
    EXPECT_NEAR(number("arc_deg"), 60.0, 0.6) << run.out;
    EXPECT_NEAR(number("thickness"), 3.0, 0.6) << run.out;
    EXPECT_NEAR(number("thickness_mm"), number("thickness") / 2.0, 0.01) << run.out;
    EXPECT_LT(number("fit_rms"), 0.5) << run.out;
    EXPECT_EQ(JsonField(run.out, "direction"), "\"up\"") << run.out;
    // The ends and the middle, to the nearest pixel, on the centreline.
    const std::string extreme = JsonField(run.out, "extreme");  // "[x,y]"
    ASSERT_EQ(extreme.front(), '[') << run.out;
    EXPECT_NEAR(std::atoi(extreme.c_str() + 1), 400, 2);
    EXPECT_NEAR(std::atoi(extreme.c_str() + extreme.find(',') + 1), 100, 2);
    // The marked picture holds the fit's marks: the sagitta in blue halfway down from the middle.
    WorkingImage marked;
    ASSERT_TRUE(LoadImageFile(marked, "marked.png").Ok());
    EXPECT_EQ(marked.GetPixel(400, 140), kBlue);
}

TEST_F(FitAndWarnings, TextPutsTheWarningsOnStandardErrorAndKeepsItsLines) {
    // The fit's text for the arc, as JSON gives it.
    const std::string arcText = JsonField(RunCli({"--format=json", "--method=fit", "arc.png"}).out, "text");
    ASSERT_GT(arcText.size(), 2U);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--method=fit", "white.png", "arc.png"},
         "No arc found\twhite.png\n" + arcText.substr(1, arcText.size() - 2) + "\tarc.png\n",
         "bowmeter-cli: white.png: No arc found (warning: no-arc)\n"},
        {{"edge.png", "1.png"},
         "1791 mM\tedge.png\n1194 mM\t1.png\n",
         "bowmeter-cli: edge.png: 1791 mM (warning: chain-starts-at-border)\n"},
        // With -o -, standard output carries the picture: the result and its warning both go to error.
        {{"-o", "-", "edge.png"},
         "",
         "1791 mM\tedge.png\nbowmeter-cli: edge.png: 1791 mM (warning: chain-starts-at-border)\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitStatus, 0) << "warnings do not fail a picture";
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out);
        }
        EXPECT_EQ(run.err, c.err);
    }
    // CSV keeps them in its column and says nothing on standard error.
    const CliRun csv = RunCli({"--format=csv", "--method=fit", "white.png"});
    EXPECT_EQ(csv.err, "");
    EXPECT_TRUE(csv.out.ends_with(",fit,,,,,,no-arc,\n")) << csv.out;
}

// The data URL's picture, decoded from Base64.
bowmeter::testing::Bytes DecodedDataUrl(const std::string& url) {
    const std::string data = url.substr(url.find(',') + 1);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bowmeter::testing::Bytes bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : data) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            break;  // the padding
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return bytes;
}

TEST_F(FitAndWarnings, TheReportLeavesFlaggedBendsOutAndShowsTheFitsMarks) {
    // edge.png bends most, and is flagged: the largest bend counted is the worked example's.
    const CliRun run = RunCli({"--report=batch.html", "1.png", "edge.png", "white.png", "arc.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string page = bowmeter::testing::ReadFileText("batch.html");
    const auto value = [&](const std::string& id) {
        const std::string key = "id=\"" + id + "\">";
        const std::size_t at = page.find(key);
        return at == std::string::npos ? "(none)"
                                       : page.substr(at + key.size(), page.find('<', at) - at - key.size());
    };
    EXPECT_EQ(value("count-flagged"), "2");  // edge.png and white.png, which has no bend to leave out
    EXPECT_EQ(value("bend-count"), "2");
    EXPECT_EQ(value("bend-max"), "1194.0");  // bends to one decimal
    EXPECT_EQ(value("bend-left-out"), "1 flagged result not counted");
    EXPECT_EQ(value("histogram-left-out"), "1 flagged result not counted");
    EXPECT_NE(page.find("<tr data-index=\"1\" class=\"flagged\" data-warnings=\"chain-starts-at-border\">"),
              std::string::npos);

    // By fit, the thumbnail of the arc carries the fit's marks in their colours.
    ASSERT_EQ(RunCli({"--report=fit.html", "--method=fit", "arc.png"}).exitStatus, 0);
    const std::string fitPage = bowmeter::testing::ReadFileText("fit.html");
    const std::size_t source = fitPage.find("src=\"data:image/png;base64,");
    ASSERT_NE(source, std::string::npos);
    const std::size_t url = source + 5;
    bowmeter::testing::WriteFile("thumbnail.png",
                                 DecodedDataUrl(fitPage.substr(url, fitPage.find('"', url) - url)));
    WorkingImage thumbnail;
    ASSERT_TRUE(LoadImageFile(thumbnail, "thumbnail.png").Ok());
    ASSERT_EQ(thumbnail.Width(), 256);
    ASSERT_EQ(thumbnail.Height(), 160);
    // Picture point (x, y) falls in thumbnail pixel ((x + 0.5) * 0.32, (y + 0.5) * 0.32): the middle
    // (400, 100) in (128, 32), the start (about (100, 181)) in about (32, 58).
    EXPECT_EQ(thumbnail.GetPixel(128, 40), kBlue);  // the sagitta, below the middle
    bool red = false;                               // the chord's first dash covers the start
    for (int y = 56; y <= 60; ++y) {
        for (int x = 30; x <= 34; ++x) {
            red = red || thumbnail.GetPixel(x, y) == kRed;
        }
    }
    EXPECT_TRUE(red);
    int yellow = 0;
    for (int x = 40; x < 216; ++x) {
        for (int y = 0; y < 160; ++y) {
            yellow += thumbnail.GetPixel(x, y) == kYellow ? 1 : 0;
        }
    }
    EXPECT_GT(yellow, 2 * 176) << "the centreline, two pixels wide, across the thumbnail";
}

}  // namespace
}  // namespace bowmeter::cli
