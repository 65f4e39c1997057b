// bowmeter-cli --report as a user meets it: a small batch with a damaged file and a picture without an arc,
// the page checked as written and then in a real browser (headless Chromium), whose screenshot is kept in
// the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "tests/cli/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/marked_picture.h"
#include "tests/support/temporary_folder.h"

#ifndef BOWMETER_TEST_ARTEFACTS_DIR
#error "BOWMETER_TEST_ARTEFACTS_DIR must name the folder for test artefacts"
#endif

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::RunCli;

// An arch on a picture larger than a thumbnail: 800 x 500, the chain 2 pixels thick.
std::vector<Point> Arch() {
    std::vector<Point> points;
    for (int x = 100; x <= 700; ++x) {
        const int d = x - 400;
        points.push_back({x, 150 + d * d / 900});
        points.push_back({x, 151 + d * d / 900});
    }
    return points;
}

// The values of every match of group 1 of `pattern` in `text`, in order.
std::vector<std::string> AllMatches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> values;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator();
         ++it) {
        values.push_back((*it)[1].str());
    }
    return values;
}

std::string Match(const std::string& text, const std::string& pattern) {
    const std::vector<std::string> values = AllMatches(text, pattern);
    return values.empty() ? std::string("(none)") : values.front();
}

class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        bowmeter::testing::WriteWorkedExample("1.png");  // 1194 mM
        std::vector<Point> stroke;                       // 624 mM
        for (int c = 0; c <= 10; ++c) {
            for (int y = 20 - c; y <= 22 - c; ++y) {
                stroke.push_back({c, y});
            }
        }
        bowmeter::testing::WriteMarkedPicture("stroke.png", 40, 40, stroke);
        bowmeter::testing::WriteMarkedPicture("arch.png", 800, 500, Arch());
        bowmeter::testing::WriteMarkedPicture("white.png", 40, 40, {});
        bowmeter::testing::WriteFile("broken.png", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
    }

    const std::vector<std::string> pictures_{"1.png", "broken.png", "arch.png", "white.png", "stroke.png"};
    bowmeter::testing::TemporaryFolder folder_;
    bowmeter::testing::CurrentFolder current_{folder_.Path()};
};

TEST_F(Report, IsOneSelfContainedPageWithARowForEveryPicture) {
    std::vector<std::string> args{"--report", "batch.html"};
    args.insert(args.end(), pictures_.begin(), pictures_.end());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitStatus, 1);  // the damaged file
    EXPECT_EQ(run.out, "1194 mM\t1.png\n673 mM\tarch.png\nNo arc found\twhite.png\n624 mM\tstroke.png\n");
    EXPECT_TRUE(run.err.starts_with("bowmeter-cli: broken.png: ")) << run.err;
    // Written atomically: the page and nothing else beside the pictures.
    EXPECT_EQ(folder_.FileNames(), (std::vector<std::string>{"1.png", "arch.png", "batch.html", "broken.png",
                                                             "stroke.png", "white.png"}));

    const std::string page = bowmeter::testing::ReadFileText("batch.html");
    EXPECT_EQ(AllMatches(page, R"re(<td class="file" data-v="([^"]*)")re"), pictures_);
    // Nothing is fetched from anywhere: every picture is a data URL, and there are no links or imports.
    const std::vector<std::string> sources = AllMatches(page, R"re(src="([^"]{0,30}))re");
    ASSERT_EQ(sources.size(), 4U);  // the measured pictures
    for (const std::string& source : sources) {
        EXPECT_TRUE(source.starts_with("data:image/png;base64,") ||
                    source.starts_with("data:image/webp;base64,"))
            << source;
    }
    for (const char* outside : {"<link", "url(", "@import", "src=\"http", "src=\"file"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // The one link is the CSV's, itself a data URL.
    EXPECT_EQ(AllMatches(page, R"re(href="([^"]{0,22}))re"), (std::vector<std::string>{"data:text/csv;charset="}));
    // The large picture's thumbnail is 256 pixels wide, the small ones keep their size.
    EXPECT_NE(page.find(R"re(width="256" height="160" alt="arch.png marked")re"), std::string::npos);
    EXPECT_NE(page.find(R"re(width="40" height="40" alt="1.png marked")re"), std::string::npos);
    EXPECT_LT(page.size(), 100000U * pictures_.size());
}

// The page after its script ran in headless Chromium: what --dump-dom gives.
std::string RenderedPage(const fs::path& page, const std::string& fragment, const fs::path& profile) {
    const std::string command =
        "chromium --headless=new --no-sandbox --disable-gpu --no-first-run "
        "--user-data-dir='" +
        profile.string() + "' --dump-dom 'file://" + fs::absolute(page).string() + fragment + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string dom;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        dom.append(buffer, n);
    }
    ::pclose(pipe);
    return dom;
}

bool HaveChromium() { return std::system("command -v chromium > /dev/null 2>&1") == 0; }

TEST_F(Report, SortsFiltersAndSumsUpInABrowser) {
    if (!HaveChromium()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --test installs it)";
    }
    std::vector<std::string> args{"--report=batch.html", "-j", "2"};
    args.insert(args.end(), pictures_.begin(), pictures_.end());
    ASSERT_EQ(RunCli(args).exitStatus, 1);
    const fs::path profile = folder_ / "chromium-profile";

    // Opened as it is: the rows in input order, the summary's figures, every row shown.
    const std::string dom = RenderedPage("batch.html", "", profile);
    ASSERT_NE(dom.find("data-ready=\"true\""), std::string::npos) << "the page's script did not run:\n"
                                                                  << dom;
    EXPECT_EQ(AllMatches(dom, R"re(<td class="file" data-v="([^"]*)")re"), pictures_);
    EXPECT_EQ(Match(dom, R"re(id="count-pictures">(\d+)<)re"), "5");
    EXPECT_EQ(Match(dom, R"re(id="count-measured">(\d+)<)re"), "4");
    EXPECT_EQ(Match(dom, R"re(id="count-failed">(\d+)<)re"), "1");
    EXPECT_EQ(Match(dom, R"re(id="count-no-arc">(\d+)<)re"), "1");
    // The stroke starts at the picture's edge and the white picture has no arc: both are flagged, and the
    // stroke's bend is left out of the figures.
    EXPECT_EQ(Match(dom, R"re(id="count-flagged">(\d+)<)re"), "2");
    EXPECT_EQ(Match(dom, R"re(id="bend-count">(\d+)<)re"), "2");
    EXPECT_EQ(Match(dom, R"re(id="bend-left-out">([^<]*)<)re"), "1 flagged result not counted");
    // The minimum and the maximum of the two bends counted: the arch and the worked example.
    EXPECT_EQ(Match(dom, R"re(id="bend-min">([0-9.]+)<)re"), "673.3");
    EXPECT_EQ(Match(dom, R"re(id="bend-max">([0-9.]+)<)re"), "1194.0");
    EXPECT_EQ(Match(dom, R"re(id="shown">([^<]*)<)re"), "5 of 5 shown");
    EXPECT_NE(dom.find("broken.png</span>: "), std::string::npos);  // the failure with its reason
    EXPECT_EQ(AllMatches(dom, R"re(<rect class="bar" data-count="(\d+)")re").size(), 2U);  // 1 + log2(2) bins

    // Sorted by bend, largest first: pictures without a bend go last, in input order.
    const std::string sorted = RenderedPage("batch.html", "#sort=bend:desc", profile);
    EXPECT_EQ(AllMatches(sorted, R"re(<td class="file" data-v="([^"]*)")re"),
              (std::vector<std::string>{"1.png", "arch.png", "stroke.png", "broken.png", "white.png"}));
    EXPECT_NE(sorted.find(R"re(data-key="bend" data-type="number" tabindex="0" aria-sort="descending")re"),
              std::string::npos);
    const std::string byName = RenderedPage("batch.html", "#sort=file:asc", profile);
    EXPECT_EQ(AllMatches(byName, R"re(<td class="file" data-v="([^"]*)")re"),
              (std::vector<std::string>{"1.png", "arch.png", "broken.png", "stroke.png", "white.png"}));

    // Filtered by file name: only the matching rows stay shown.
    const std::string filtered = RenderedPage("batch.html", "#filter=STROKE", profile);
    EXPECT_EQ(Match(filtered, R"re(id="shown">([^<]*)<)re"), "1 of 5 shown");
    EXPECT_EQ(AllMatches(filtered, R"re(<tr data-index="\d+"( hidden="")?)re").size(), 5U);
    EXPECT_EQ(AllMatches(filtered, R"re(<tr data-index="\d+"[^>]*( hidden=""))re").size(), 4U);

    // Filtered by warning: flagged rows, rows without a warning, or the rows with one code, which the
    // page offers because a row has it.
    struct WarningFilter {
        const char* fragment;
        std::vector<std::string> shown;
    };
    const WarningFilter warningFilters[] = {
        {"#warnings=flagged", {"white.png", "stroke.png"}},
        {"#warnings=unflagged", {"1.png", "broken.png", "arch.png"}},
        {"#warnings=chain-starts-at-border", {"stroke.png"}},
        {"#warnings=no-arc&filter=STROKE", {}},
        {"#warnings=poor-fit", {}},  // a code no row has
    };
    for (const WarningFilter& f : warningFilters) {
        const std::string page = RenderedPage("batch.html", f.fragment, profile);
        std::vector<std::string> visible;
        for (const std::string& row : AllMatches(page, R"re((<tr data-index="\d+"[^>]*>))re")) {
            if (row.find("hidden") == std::string::npos) {
                visible.push_back(Match(row, R"re(data-index="(\d+)")re"));
            }
        }
        std::vector<std::string> expected;
        for (const std::string& name : f.shown) {
            const auto at = std::find(pictures_.begin(), pictures_.end(), name);
            expected.push_back(std::to_string(at - pictures_.begin()));
        }
        EXPECT_EQ(visible, expected) << f.fragment;
        EXPECT_EQ(Match(page, R"re(id="shown">([^<]*)<)re"), std::to_string(f.shown.size()) + " of 5 shown")
            << f.fragment;
    }
    EXPECT_NE(dom.find(R"re(<option value="no-arc">with no-arc</option>)re"), std::string::npos);

    // A thumbnail shown larger, as a click on it shows it.
    const std::string viewed = RenderedPage("batch.html", "#view=2", profile);
    EXPECT_NE(viewed.find("<div id=\"viewer\"><img alt=\"arch.png marked\" src=\"data:image/"),
              std::string::npos)
        << Match(viewed, R"re((<div id="viewer".{0,80}))re");

    // A screenshot of the page, kept for people to look at.
    const fs::path artefacts = BOWMETER_TEST_ARTEFACTS_DIR;
    fs::create_directories(artefacts);
    const fs::path shot = artefacts / "report.png";
    fs::remove(shot);
    const std::string command =
        "chromium --headless=new --no-sandbox --disable-gpu --no-first-run --hide-scrollbars "
        "--user-data-dir='" +
        profile.string() + "' --window-size=1280,1300 --screenshot='" + shot.string() + "' 'file://" +
        fs::absolute("batch.html").string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 10000) << shot;
}

TEST_F(Report, RefusedOverAnInputOrAFolderAndAnUnwritablePlaceIsReported) {
    const CliRun overInput = RunCli({"--report", "1.png", "1.png", "stroke.png"});
    EXPECT_EQ(overInput.exitStatus, 2);
    EXPECT_EQ(overInput.out, "");
    EXPECT_EQ(overInput.err, "bowmeter-cli: not writing the report '1.png' over an input picture\n");
    EXPECT_EQ(bowmeter::testing::ReadFileText("1.png").substr(1, 3), "PNG");

    fs::create_directories("folder");
    const CliRun intoFolder = RunCli({"--report", "folder", "1.png"});
    EXPECT_EQ(intoFolder.exitStatus, 2);
    EXPECT_EQ(intoFolder.err, "bowmeter-cli: cannot write the report to 'folder': it is a folder\n");

    const CliRun onOutput = RunCli({"--report", "out/1.png", "-o", "out", "1.png", "stroke.png"});
    EXPECT_EQ(onOutput.exitStatus, 2);
    EXPECT_EQ(onOutput.err, "bowmeter-cli: not writing the report 'out/1.png' where a marked picture goes\n");

    // Known before anything is measured: nothing is printed.
    const CliRun missing = RunCli({"--report", "no/such/folder/batch.html", "1.png"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "bowmeter-cli: no/such/folder/batch.html: cannot write: no such folder\n");
}

// A thumbnail of few colours (here black and white averaged, and the marks) is a lossless palette PNG; one
// of a photo, with colours everywhere, is WebP.
TEST_F(Report, FlatPicturesGoAsPngAndPhotosAsWebp) {
    WorkingImage photo;
    ASSERT_TRUE(photo.Create(600, 400, 24));
    {
        const SurfaceLease surface(photo);
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 600; ++x) {
                const bool arc = std::abs(y - (100 + (x - 300) * (x - 300) / 400)) < 2;
                surface->SetPixel(
                    x, y,
                    arc ? MakeColor(20, 20, 30) : MakeColor(150 + x % 97, 160 + (x * y) % 89, 140 + y % 101));
            }
        }
    }
    ASSERT_TRUE(SaveImageFile(photo, "photo.png").Ok());
    ASSERT_EQ(RunCli({"--report", "batch.html", "arch.png", "photo.png"}).exitStatus, 0);
    const std::string page = bowmeter::testing::ReadFileText("batch.html");
    EXPECT_EQ(AllMatches(page, R"re(src="data:(image/[a-z]+);base64,)re"),
              (std::vector<std::string>{"image/png", "image/webp"}));
}

TEST_F(Report, ProgressLineCountsTheThumbnails) {
    const CliRun run =
        testing::RunCliWithTerminalStderr({"--report", "batch.html", "1.png", "arch.png", "white.png"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.err.find("\rbowmeter-cli: 3/3 pictures, 3 thumbnails"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace bowmeter::cli
