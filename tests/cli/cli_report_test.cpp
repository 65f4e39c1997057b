// bowmeter-cli --report as a user meets it: a small batch with a damaged file and a picture without an arc,
// the page checked as written and then in a real browser (headless Chromium), whose screenshot is kept in
// the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
    EXPECT_EQ(AllMatches(page, R"re(href="([^"]{0,22}))re"),
              (std::vector<std::string>{"data:text/csv;charset="}));
    // The large picture's thumbnail is 256 pixels wide, the small ones keep their size.
    EXPECT_NE(page.find(R"re(width="256" height="160" alt="arch.png marked")re"), std::string::npos);
    EXPECT_NE(page.find(R"re(width="40" height="40" alt="1.png marked")re"), std::string::npos);
    EXPECT_LT(page.size(), 100000U * pictures_.size());
}

// The page after its script ran in headless Chromium: what --dump-dom gives.
std::string RenderedPage(const fs::path& page, const std::string& fragment, const fs::path& profile,
                         const std::string& windowSize = "800,600") {
    const std::string command =
        "chromium --headless=new --no-sandbox --disable-gpu --no-first-run --window-size=" + windowSize +
        " --user-data-dir='" + profile.string() + "' --dump-dom 'file://" + fs::absolute(page).string() +
        fragment + "' 2>/dev/null";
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

// The page rendered with `script` run after the page's own, for what only a laid-out page tells (the
// script writes it into the page, which --dump-dom then gives).
std::string RenderedWithScript(const fs::path& page, const std::string& script, const fs::path& profile,
                               const std::string& windowSize = "800,600") {
    std::string text = bowmeter::testing::ReadFileText(page);
    const std::size_t end = text.rfind("</body>");
    if (end == std::string::npos) {
        return "";
    }
    text.insert(end, "<script>" + script + "</script>\n");
    const fs::path probe = page.parent_path() / ("probe-" + page.filename().string());
    bowmeter::testing::WriteFile(probe, bowmeter::testing::Bytes(text.begin(), text.end()));
    return RenderedPage(probe, "", profile, windowSize);
}

// Standard Base64 back to its bytes; stops at the first byte that is not one of its digits.
std::string FromBase64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const std::size_t value = digits.find(c);
        if (value == std::string::npos) {
            break;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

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

    // Flagged rows stay out of the figures, and each says so: the stroke's bend is marked, and the figures
    // are those of the rows without a warning.
    const std::vector<std::string> rows = AllMatches(dom, R"re((<tr data-index=[\s\S]*?</tr>))re");
    ASSERT_EQ(rows.size(), 5U);
    std::vector<double> counted;
    for (const std::string& row : rows) {
        const std::vector<std::string> cells = AllMatches(row, R"re((<td[^>]*>))re");
        ASSERT_GT(cells.size(), 4U) << row;
        const std::string& bendCell = cells[4];  // after the number, the name, the thumbnail and the text
        const std::string bend = Match(bendCell, R"re(data-v="([0-9.]+)")re");
        const bool flagged = row.find("class=\"flagged\"") != std::string::npos;
        EXPECT_EQ(bendCell.find("left-out") != std::string::npos, flagged && bend != "(none)") << row;
        if (!flagged && bend != "(none)") {
            counted.push_back(std::stod(bend));
        }
    }
    ASSERT_EQ(counted.size(), 2U);
    std::array<char, 32> mean{};
    (void)std::snprintf(mean.data(), mean.size(), "%.1f", (counted[0] + counted[1]) / 2);
    EXPECT_EQ(Match(dom, R"re(id="bend-mean">([0-9.]+)<)re"), mean.data());
    EXPECT_EQ(Match(dom, R"re(id="chord-count">(\d+)<)re"), "2");

    // A thumbnail shown larger, as a click on it shows it.
    const std::string viewed = RenderedPage("batch.html", "#view=2", profile);
    EXPECT_NE(viewed.find("<div id=\"viewer\"><img alt=\"arch.png marked\" src=\"data:image/"),
              std::string::npos)
        << Match(viewed, R"re((<div id="viewer".{0,80}))re");

    // In a window 1000 pixels wide the table and the figures fit in their cards, with no scrolling.
    const std::string narrow = RenderedWithScript("batch.html", R"js(
      for (const id of ['results', 'summary']) {
        const card = document.getElementById(id);
        const widest = Math.max(...Array.from(card.querySelectorAll('table, .scroll'), e => e.scrollWidth));
        const style = getComputedStyle(card);
        const inner = card.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        card.dataset.fits = String(widest <= inner);
      }
    )js",
                                                  profile, "1000,900");
    EXPECT_NE(narrow.find(R"(id="results" data-fits="true")"), std::string::npos)
        << Match(narrow, "(<section id=\"results\"[^>]*>)");
    EXPECT_NE(narrow.find(R"(id="summary" data-fits="true")"), std::string::npos)
        << Match(narrow, "(<section id=\"summary\"[^>]*>)");

    // A screenshot of the page, kept for people to look at, and one in a window 1000 pixels wide.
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
    const fs::path narrowShot = artefacts / "report-1000.png";
    fs::remove(narrowShot);
    const std::string narrowCommand =
        "chromium --headless=new --no-sandbox --disable-gpu --no-first-run --hide-scrollbars "
        "--user-data-dir='" +
        profile.string() + "' --window-size=1000,1300 --screenshot='" + narrowShot.string() + "' 'file://" +
        fs::absolute("batch.html").string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(narrowCommand.c_str()), 0);
    EXPECT_TRUE(fs::exists(narrowShot) && fs::file_size(narrowShot) > 10000) << narrowShot;
}

// With a scale, the lengths are in millimetres to three decimals, their pixels in the cell's title; the
// figures follow; the thumbnails keep the picture's shape as laid out; and the CSV link holds what
// --format=csv printed in the same run.
TEST_F(Report, ShowsMillimetresKeepsTheShapeAndOffersTheCsv) {
    if (!HaveChromium()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --test installs it)";
    }
    std::vector<std::string> args{"--scale=11.8", "--format=csv", "--report=scaled.html"};
    args.insert(args.end(), pictures_.begin(), pictures_.end());
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitStatus, 1);
    const fs::path profile = folder_ / "chromium-profile";
    const std::string dom = RenderedWithScript("scaled.html", R"js(
      for (const img of document.querySelectorAll('img.thumb')) {
        const box = img.getBoundingClientRect();
        img.dataset.rendered = box.width.toFixed(2) + 'x' + box.height.toFixed(2);
      }
    )js",
                                               profile);
    ASSERT_NE(dom.find("data-ready=\"true\""), std::string::npos) << dom.substr(0, 2000);

    // The arch is 800 x 500: its thumbnail is laid out at most 128 wide and 1.6 times as wide as high.
    const std::string arch = Match(dom, R"re(alt="arch.png marked"[^>]*data-rendered="([0-9.x]+)")re");
    ASSERT_NE(arch, "(none)") << dom.substr(0, 2000);
    const double width = std::stod(arch.substr(0, arch.find('x')));
    const double height = std::stod(arch.substr(arch.find('x') + 1));
    EXPECT_NEAR(width, 128.0, 0.01) << arch;
    EXPECT_NEAR(width / height, 800.0 / 500.0, 0.01) << arch;
    // A small square picture keeps its own size.
    EXPECT_EQ(Match(dom, R"re(alt="1.png marked"[^>]*data-rendered="([0-9.x]+)")re"), "40.00x40.00");

    // The heads say millimetres; the arch's chord, rise and radius are CSV's chord_mm, rise_mm and
    // radius_mm, shown to three decimals with the pixels in the title.
    for (const char* head : {"Radius (mm)", "Chord (mm)", "Rise (mm)", "Bend (mM)"}) {
        EXPECT_NE(dom.find(head), std::string::npos) << head;
    }
    const std::vector<std::string> lines = AllMatches(run.out, R"re(([^\n]*)\n)re");
    ASSERT_EQ(lines.size(), 6U) << run.out;
    std::vector<std::string> header;
    std::vector<std::string> archFields;
    for (auto [line, fields] : {std::pair{lines[0], &header}, std::pair{lines[3], &archFields}}) {
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
            fields->push_back(line.substr(start, comma - start));
        }
        fields->push_back(line.substr(start));
    }
    ASSERT_EQ(archFields.size(), header.size());
    const auto field = [&](const std::string& name) {
        const auto at = std::find(header.begin(), header.end(), name);
        return at == header.end() ? std::string("(none)") : archFields[at - header.begin()];
    };
    ASSERT_EQ(field("file"), "arch.png");
    const std::string archRow = Match(dom, R"re((<tr data-index="2"[\s\S]*?</tr>))re");
    for (const char* name : {"chord", "rise", "radius"}) {
        const std::string mm = field(std::string(name) + "_mm");
        const std::string px = field(name);
        std::array<char, 64> shownMm{};
        std::array<char, 64> title{};
        (void)std::snprintf(shownMm.data(), shownMm.size(), "%.3f", std::stod(mm));
        (void)std::snprintf(title.data(), title.size(), "%.1f px", std::stod(px));
        EXPECT_NE(archRow.find(std::string("title=\"") + title.data() + "\" data-v=\"" + mm + "\">" +
                               shownMm.data() + "<"),
                  std::string::npos)
            << name << ": " << archRow;
    }
    // The figures are in millimetres too: the largest chord is the arch's.
    std::array<char, 64> maxChord{};
    (void)std::snprintf(maxChord.data(), maxChord.size(), "%.3f", std::stod(field("chord_mm")));
    EXPECT_EQ(Match(dom, R"re(id="chord-max">([0-9.]+)<)re"), maxChord.data());

    // The CSV link: the same bytes --format=csv printed, header included.
    const std::string link = Match(dom, R"re(id="csv-link" download="([^"]*)")re");
    EXPECT_EQ(link, "scaled.csv");
    const std::string encoded =
        Match(dom, R"re(href="data:text/csv;charset=utf-8;base64,([A-Za-z0-9+/=]*)")re");
    EXPECT_EQ(FromBase64(encoded), run.out);
}

// With -o, the larger view shows the marked picture itself, linked relative to the page's folder so that
// the two move together; a picture whose marked copy could not be written shows its thumbnail.
TEST_F(Report, ViewsTheMarkedPictureWrittenBesideThePage) {
    fs::create_directories("pages");
    ASSERT_EQ(RunCli({"--report=pages/batch.html", "-o", "marked", "arch.png", "1.png"}).exitStatus, 0);
    const std::string page = bowmeter::testing::ReadFileText("pages/batch.html");
    EXPECT_EQ(AllMatches(page, R"re(data-large="([^"]*)")re"),
              (std::vector<std::string>{"../marked/arch.png", "../marked/1.png"}));
    EXPECT_TRUE(fs::exists(fs::path("pages") / "../marked/arch.png"));
    if (!HaveChromium()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --test installs it)";
    }
    const std::string viewed = RenderedPage("pages/batch.html", "#view=0", folder_ / "chromium-profile");
    EXPECT_NE(viewed.find(R"(<div id="viewer"><img alt="arch.png marked" src="../marked/arch.png">)"),
              std::string::npos)
        << Match(viewed, R"re((<div id="viewer".{0,80}))re");
}

// Without -o, a picture large enough for it has a larger thumbnail for the larger view (a quarter of its
// size here), as a data URL like the thumbnail; a smaller one's view shows the thumbnail itself.
TEST_F(Report, ViewsALargerThumbnailOfALargePictureWithoutOutput) {
    std::vector<Point> wideArch;
    for (const Point p : Arch()) {
        wideArch.push_back({p.x * 2, p.y * 2});
    }
    bowmeter::testing::WriteMarkedPicture("wide.png", 1600, 1000, wideArch);
    ASSERT_EQ(RunCli({"--report=batch.html", "arch.png", "wide.png"}).exitStatus, 0);
    const std::string page = bowmeter::testing::ReadFileText("batch.html");
    const std::vector<std::string> large =
        AllMatches(page, R"re(data-large="data:image/png;base64,([^"]*)")re");
    ASSERT_EQ(large.size(), 1U);  // wide.png's only
    EXPECT_NE(page.find(R"re(alt="wide.png marked" src="data:image/png;base64,)re"), std::string::npos);
    WorkingImage view;
    const std::string png = FromBase64(large[0]);
    ASSERT_TRUE(
        LoadImageFromMemory(view, std::vector<std::uint8_t>(png.begin(), png.end()), "large.png").Ok());
    EXPECT_EQ(view.Width(), 400);
    EXPECT_EQ(view.Height(), 250);
    // The marks are drawn at the larger scale: the chain's yellow along the arch, under its top.
    EXPECT_EQ(view.GetPixel(200, 75), kYellow);
    if (!HaveChromium()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --test installs it)";
    }
    const std::string viewed = RenderedPage("batch.html", "#view=1", folder_ / "chromium-profile");
    EXPECT_NE(viewed.find(R"(<div id="viewer"><img alt="wide.png marked" src="data:image/png;base64,)" +
                          large[0].substr(0, 40)),
              std::string::npos)
        << Match(viewed, R"re((<div id="viewer".{0,80}))re");
}

// The verdicts of a run with limits, coloured, and counted in the summary.
TEST_F(Report, ColoursAndCountsTheVerdictsOfLimits) {
    const CliRun run =
        RunCli({"--limits=600:1000", "--report=limits.html", "1.png", "arch.png", "stroke.png", "white.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string page = bowmeter::testing::ReadFileText("limits.html");
    EXPECT_EQ(AllMatches(page, R"re(<td class="verdict" data-v="([a-z]*)")re"),
              (std::vector<std::string>{"fail", "pass", "pass", ""}));
    EXPECT_NE(page.find(R"(<span class="verdict pass">pass</span>)"), std::string::npos);
    EXPECT_NE(page.find(R"(<span class="verdict fail">fail</span>)"), std::string::npos);
    EXPECT_EQ(Match(page, R"re(id="count-pass">(\d+)<)re"), "2");
    EXPECT_EQ(Match(page, R"re(id="count-fail">(\d+)<)re"), "1");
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

// A table longer than a few screens holds only the rows near the viewport: scrolled from the end back up
// to the top, the rows in view follow each other with no gap and come in the order of the sort, and what
// is in view stays where it is as rows above it are laid out for the first time; printing and the
// browser's find key put every shown row in the page, in that order.
TEST_F(Report, ALongTableShowsTheRowsNearTheViewportAndPrintsThemAll) {
    if (!HaveChromium()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --test installs it)";
    }
    constexpr int kRows = 300;
    std::vector<std::string> args{"--report=long.html", "-j", "4"};
    std::vector<std::string> descending;  // the names sorted by name, largest first
    for (int i = 0; i < kRows; ++i) {
        // Two shapes of thumbnail and names that wrap, so that rows differ in height, and some are taller
        // than their thumbnails make them.
        std::array<char, 64> name{};
        (void)std::snprintf(name.data(), name.size(),
                            i % 2 == 0 ? "row-%03d.png" : "row-%03d-a-name-that-wraps-in-its-cell.png", i);
        fs::copy_file(i % 3 == 0 ? "arch.png" : "1.png", name.data());
        args.emplace_back(name.data());
        descending.insert(descending.begin(), name.data());
    }
    ASSERT_EQ(RunCli(args).exitStatus, 0);
    const std::string dom = RenderedWithScript("long.html", R"js(
      const table = document.getElementById('results-table');
      const inPage = () => Array.from(table.querySelectorAll('tbody:not([hidden]) > tr[data-index]'));
      const names = rows => rows.map(row => row.cells[1].dataset.v).join(' ');
      const seen = () => inPage().filter(row => {
        const box = row.getBoundingClientRect();
        return box.bottom > 0 && box.top < innerHeight;
      });
      const out = ['at-load=' + inPage().length];
      const head = table.querySelector('th[data-key="file"]');
      head.click();
      head.click();
      // From the end up to the top, a half screen at a time, as a reader goes back.
      window.scrollTo(0, document.documentElement.scrollHeight);
      window.dispatchEvent(new Event('scroll'));  // as the browser sends it at the next frame
      const order = [];
      let gaps = 0;
      let jumps = 0;
      let most = 0;
      for (let y = scrollY; ; y = Math.max(0, y - innerHeight / 2)) {
        window.scrollTo(0, y);
        const first = seen()[0];
        const top = first ? first.getBoundingClientRect().top : 0;
        window.dispatchEvent(new Event('scroll'));
        if (first && Math.abs(first.getBoundingClientRect().top - top) > 0.5) ++jumps;
        const rows = seen();
        for (let k = 1; k < rows.length; ++k) {
          if (Math.abs(rows[k].getBoundingClientRect().top - rows[k - 1].getBoundingClientRect().bottom) > 0.5) ++gaps;
        }
        for (const row of rows.reverse()) if (!order.includes(row)) order.unshift(row);
        most = Math.max(most, inPage().length);
        if (y === 0) break;
      }
      out.push('gaps=' + gaps, 'most=' + most, 'jumps=' + jumps, 'scrolled=' + names(order));
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true }));
      out.push('found=' + names(inPage()));
      head.click();
      head.click();
      out.push('sorted-again=' + inPage().length);
      window.dispatchEvent(new Event('beforeprint'));
      out.push('printed=' + names(inPage()));
      const pre = document.createElement('pre');
      pre.id = 'probe';
      pre.textContent = out.join('\n');
      document.body.append(pre);
    )js",
                                               folder_ / "chromium-profile");
    // Found by hand, not by regex: a line holds hundreds of names, deeper than std::regex's recursion
    // goes on a sanitizer's stack.
    const auto between = [](const std::string& text, const std::string& start, const std::string& end) {
        const std::size_t from = text.find(start);
        if (from == std::string::npos) {
            return std::string();
        }
        const std::size_t to = text.find(end, from + start.size());
        return text.substr(from + start.size(),
                           to == std::string::npos ? std::string::npos : to - from - start.size());
    };
    const std::string probe = "\n" + between(dom, R"(<pre id="probe">)", "</pre>") + "\n";
    const auto line = [&](const std::string& key) { return between(probe, "\n" + key + "=", "\n"); };
    std::string all;
    for (const std::string& name : descending) {
        all += (all.empty() ? "" : " ") + name;
    }
    // At most a screenful and a hundred rows in the page at once, never every row.
    EXPECT_EQ(line("at-load"), "100");
    const int most = std::atoi(line("most").c_str());
    EXPECT_GE(most, 100) << line("most");
    EXPECT_LT(most, kRows) << line("most");
    EXPECT_LT(std::atoi(line("sorted-again").c_str()), kRows) << line("sorted-again");
    EXPECT_EQ(line("gaps"), "0");
    EXPECT_EQ(line("jumps"), "0");
    EXPECT_EQ(line("scrolled"), all);
    EXPECT_EQ(line("found"), all);
    EXPECT_EQ(line("printed"), all);
}

TEST_F(Report, ProgressLineCountsTheThumbnails) {
    const CliRun run =
        testing::RunCliWithTerminalStderr({"--report", "batch.html", "1.png", "arch.png", "white.png"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.err.find("\rbowmeter-cli: 3/3 pictures, 3 thumbnails"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace bowmeter::cli
