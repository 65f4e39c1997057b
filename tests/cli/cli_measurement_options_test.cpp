// bowmeter-cli's choice of threshold (-t), the radius and the lengths in millimetres (--scale), run as a
// user runs them on pictures written to a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "tests/cli/cli_run.h"
#include "tests/support/marked_picture.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter::cli {
namespace {

using testing::CliRun;
using testing::RunCli;

// A 40 x 40 24-bit picture whose pixel (x, y) is colorAt(x, y), written as a PNG file.
void WritePicture(const std::filesystem::path& path, const std::function<ColorRef(int x, int y)>& colorAt) {
    WorkingImage image;
    ASSERT_TRUE(image.Create(40, 40, 24));
    {
        const SurfaceLease surface(image);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                surface->SetPixel(x, y, colorAt(x, y));
            }
        }
    }
    const FileResult saved = SaveImageFile(image, path);
    ASSERT_TRUE(saved.Ok()) << saved.Message();
}

bool OnTheWorkedExample(int x, int y) {
    for (const Point p : bowmeter::testing::WorkedExamplePoints()) {
        if (p.x == x && p.y == y) {
            return true;
        }
    }
    return false;
}

constexpr ColorRef Grey(int level) {
    return MakeColor(static_cast<std::uint32_t>(level), static_cast<std::uint32_t>(level),
                     static_cast<std::uint32_t>(level));
}

// A level that wavers by up to 4 around `level` from pixel to pixel, as in a photo.
ColorRef Noisy(int level, int x, int y) { return Grey(level - 4 + (x * 7 + y * 13) % 9); }

class ThresholdOption : public ::testing::Test {
  protected:
    void SetUp() override {
        // A pencil arc: the worked example's pixels in grey 102, darker than white but not than 80.
        WritePicture("pencil.png",
                     [](int x, int y) { return OnTheWorkedExample(x, y) ? Grey(102) : kWhite; });
        // A photo: a light grey bench (196 to 204) with a darker arc (96 to 104), no pixel white.
        WritePicture("photo.png", [](int x, int y) {
            return OnTheWorkedExample(x, y) ? Noisy(100, x, y) : Noisy(200, x, y);
        });
        // One colour all over.
        WritePicture("plain.png", [](int /*x*/, int /*y*/) { return Grey(150); });
        // Lit from the right: the ground darkens from 255 to 138 toward the left, the arc is half as
        // bright as the ground around it, so the ground's left edge is darker than the arc's right end.
        WritePicture("shaded.png", [](int x, int y) {
            const int ground = 138 + x * 3;
            return Grey(OnTheWorkedExample(x, y) ? ground / 2 : ground);
        });
    }

    bowmeter::testing::TemporaryFolder folder_;
    bowmeter::testing::CurrentFolder current_{folder_.Path()};
};

TEST_F(ThresholdOption, GivesTheBendAndTheThresholdUsed) {
    struct Case {
        const char* picture;
        std::vector<std::string> options;
        std::string text;
        std::string threshold;  // as JSON gives it
    };
    // An all-dark 40 x 40 picture links every pixel: the last point is the corner (39, 39), level with the
    // extreme point, so the rise and the bend are 0.
    const Case cases[] = {
        {"pencil.png", {}, "1194 mM", "null"},
        {"pencil.png", {"--grey"}, "No arc found", "80"},  // the window's Grey: the arc is too light
        {"pencil.png", {"-t", "101"}, "No arc found", "101"},
        {"pencil.png", {"-t", "102"}, "1194 mM", "102"},
        {"pencil.png", {"--threshold=auto"}, "1194 mM", "178"},  // halfway between 102 and 255
        {"photo.png", {}, "0 mM", "null"},                       // no white: every pixel is dark
        {"photo.png", {"-g"}, "No arc found", "80"},
        {"photo.png", {"-t", "220"}, "0 mM", "220"},
        {"photo.png", {"-t", "auto"}, "1194 mM", "149"},  // halfway between 104 and 196
        {"plain.png", {}, "0 mM", "null"},
        {"plain.png", {"-g"}, "No arc found", "80"},
        {"plain.png", {"-t", "150"}, "0 mM", "150"},
        {"plain.png", {"-t", "auto"}, "No arc found", "149"},  // nothing to split: nothing is dark
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--format=json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.emplace_back(c.picture);
        const CliRun run = RunCli(args);
        const std::string shown = std::string(c.picture) + " " + (c.options.empty() ? "" : c.options[0]);
        EXPECT_EQ(run.exitStatus, 0) << shown << ": " << run.err;
        EXPECT_NE(run.out.find("\"text\":\"" + c.text + "\""), std::string::npos) << shown << ": " << run.out;
        EXPECT_NE(run.out.find("\"threshold\":" + c.threshold + ","), std::string::npos)
            << shown << ": " << run.out;
    }
}

// -t triangle and -t flat compute a threshold for each picture; it must fall between the arc and its
// ground (for flat, on the flattened picture, where the ground is 255), which these cases bound.
TEST_F(ThresholdOption, TriangleAndFlatCutTheArcFromItsGround) {
    struct Case {
        const char* picture;
        const char* threshold;
        std::string text;
        int lowest;  // the threshold given lies in lowest..highest
        int highest;
    };
    const Case cases[] = {
        {"pencil.png", "triangle", "1194 mM", 102, 254},
        {"photo.png", "triangle", "1194 mM", 104, 195},
        {"pencil.png", "flat", "1194 mM", 102, 254},
        {"photo.png", "flat", "1194 mM", 133, 248},  // the arc at about half the ground: 128 of 255
        {"shaded.png", "flat", "1194 mM", 131, 250},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli({"--format=json", "-t", c.threshold, c.picture});
        const std::string shown = std::string(c.picture) + " -t " + c.threshold + ": " + run.out;
        EXPECT_EQ(run.exitStatus, 0) << shown << run.err;
        EXPECT_NE(run.out.find("\"text\":\"" + c.text + "\""), std::string::npos) << shown;
        const std::size_t at = run.out.find("\"threshold\":");
        ASSERT_NE(at, std::string::npos) << shown;
        const int threshold = std::atoi(run.out.c_str() + at + 12);
        EXPECT_GE(threshold, c.lowest) << shown;
        EXPECT_LE(threshold, c.highest) << shown;
    }
}

TEST_F(ThresholdOption, CsvHasTheThresholdAndTextStaysAsItWas) {
    const CliRun csv = RunCli({"--format=csv", "-t", "auto", "pencil.png"});
    EXPECT_EQ(csv.exitStatus, 0) << csv.err;
    EXPECT_EQ(
        csv.out,
        "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,"
        "width,height,depth,alpha,error,method,tilt_deg,arc_deg,thickness,fit_rms,direction,warnings,error_"
        "kind\n"
        "pencil.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,178,11.416666,40,40,24,false,,chain,,,,,,,"
        "\n");
    const CliRun text = RunCli({"-t", "auto", "pencil.png"});
    EXPECT_EQ(text.out, "1194 mM\tpencil.png\n");
}

TEST_F(ThresholdOption, ScaleGivesTheLengthsInMillimetres) {
    // 2.5 pixels a millimetre: chord sqrt(404) / 2.5, rise 6 / 2.5, radius (137 / 12) / 2.5.
    const CliRun json = RunCli({"--format=json", "--scale=2.5", "-t", "auto", "pencil.png", "plain.png"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    // The chain has no thickness to give in millimetres.
    EXPECT_NE(
        json.out.find("\"radius\":11.416666,\"chord_mm\":8.0399,\"rise_mm\":2.4,\"radius_mm\":4.5666666,"
                      "\"method\":\"chain\","),
        std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"radius\":null,\"chord_mm\":null,\"rise_mm\":null,\"radius_mm\":null,"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(",\"thickness_mm\":null}\n"), std::string::npos) << json.out;
    const CliRun csv = RunCli({"--format=csv", "--scale", "2.5", "pencil.png"});
    EXPECT_EQ(
        csv.out,
        "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,"
        "chord_mm,rise_mm,radius_mm,width,height,depth,alpha,error,method,tilt_deg,arc_deg,thickness,fit_rms,"
        "direction,warnings,thickness_mm,error_kind\n"
        "pencil.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,8.0399,2.4,4.5666666,40,40,"
        "24,false,,chain,,,,,,,,\n");
}

TEST_F(ThresholdOption, BadValuesAreUsageErrorsNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"-t", "256", "pencil.png"},
         "bowmeter-cli: invalid argument '256' for '-t'; valid arguments are a whole number from 0 to 255, "
         "'auto', 'triangle' and 'flat'"},
        {{"--threshold=otsu", "pencil.png"},
         "bowmeter-cli: invalid argument 'otsu' for '--threshold'; valid arguments are a whole number from 0 "
         "to 255, 'auto', 'triangle' and 'flat'"},
        {{"--method=best", "pencil.png"},
         "bowmeter-cli: invalid argument 'best' for '--method'; valid arguments are 'chain' and 'fit'"},
        {{"pencil.png", "-t"}, "bowmeter-cli: option requires an argument -- 't'"},
        {{"--scale=-1", "pencil.png"},
         "bowmeter-cli: invalid argument '-1' for '--scale'; a positive number of pixels per millimetre is "
         "required"},
        {{"--scale=nan", "pencil.png"},
         "bowmeter-cli: invalid argument 'nan' for '--scale'; a positive number of pixels per millimetre is "
         "required"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.firstLine + "\nTry 'bowmeter-cli --help' for more information.\n");
    }
}

}  // namespace
}  // namespace bowmeter::cli
