// The parts of the --report page that are computed rather than laid out: the bends' figures and
// histogram, Base64 for the data URLs, HTML text, the options line, the tally and the table rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/bend_statistics.h"
#include "cli/data_url.h"
#include "cli/html_report.h"

namespace bowmeter::cli {
namespace {

struct StatisticsCase {
    const char* name;
    std::vector<double> bends;
    BendStatistics expected;
};

class BendStatisticsOfBends : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(BendStatisticsOfBends, GivesTheSummaryFigures) {
    const StatisticsCase& c = GetParam();
    const BendStatistics s = BendStatisticsOf(c.bends);
    EXPECT_EQ(s.count, c.expected.count);
    EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
    EXPECT_DOUBLE_EQ(s.median, c.expected.median);
    EXPECT_NEAR(s.standardDeviation, c.expected.standardDeviation, 1e-12);
    EXPECT_DOUBLE_EQ(s.minimum, c.expected.minimum);
    EXPECT_DOUBLE_EQ(s.maximum, c.expected.maximum);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BendStatisticsOfBends,
    ::testing::Values(StatisticsCase{"None", {}, {0, 0, 0, 0, 0, 0}},
                      StatisticsCase{"One", {624.5}, {1, 624.5, 624.5, 0, 624.5, 624.5}},
                      // Unsorted, odd count: the median is the middle one once sorted.
                      StatisticsCase{"OddCount", {3, 1, 2}, {3, 2, 2, 1, 1, 3}},
                      // Even count: the mean of the two middle ones; sample deviation sqrt(20 / 3).
                      StatisticsCase{"EvenCount", {10, 4, 6, 8}, {4, 7, 7, std::sqrt(20.0 / 3.0), 4, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BendHistogram, SturgesBinsFromTheSmallestToTheLargest) {
    EXPECT_TRUE(BendHistogram({}).empty());
    const std::vector<HistogramBin> same = BendHistogram({5, 5, 5});
    ASSERT_EQ(same.size(), 1U);
    EXPECT_EQ(same[0].count, 3U);
    // 8 bends: 1 + log2(8) = 4 bins of width 10 over 0..40; 40 falls in the last bin, 10 in the second.
    const std::vector<HistogramBin> bins = BendHistogram({0, 1, 10, 19.9, 20, 35, 39, 40});
    ASSERT_EQ(bins.size(), 4U);
    EXPECT_DOUBLE_EQ(bins[0].from, 0);
    EXPECT_DOUBLE_EQ(bins[3].to, 40);
    EXPECT_EQ(bins[0].count, 2U);
    EXPECT_EQ(bins[1].count, 2U);
    EXPECT_EQ(bins[2].count, 1U);
    EXPECT_EQ(bins[3].count, 3U);
    EXPECT_EQ(BendHistogram(std::vector<double>(100000, 1.0)).size(), 1U);
    std::vector<double> many(100000);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<double>(i);
    }
    EXPECT_EQ(BendHistogram(many, 50).size(), 18U);  // 1 + ceil(log2(100000)) = 18, under the cap
    EXPECT_EQ(BendHistogram(many, 10).size(), 10U);
}

TEST(Base64, EncodesAsRfc4648Says) {
    const auto encode = [](const std::string& text) {
        return Base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    const std::vector<std::uint8_t> high{0xFF, 0xFE, 0xFD};
    EXPECT_EQ(Base64(high), "//79");
    EXPECT_EQ(DataUrl("image/webp", high), "data:image/webp;base64,//79");
    EXPECT_EQ(DataUrl("image/png", {}), "");
}

TEST(HtmlText, EscapesMarkupAndReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(HtmlText("a<b>&\"c\"'d'"), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;");
    EXPECT_EQ(HtmlText("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(HtmlText("bad\xFF."), "bad\xEF\xBF\xBD.");
}

TEST(OptionsText, WritesTheOptionsAsGiven) {
    CliOptions options;
    EXPECT_EQ(OptionsText(options), "(none)");
    options.grey = true;
    EXPECT_EQ(OptionsText(options), "--grey");
    options.threshold = ThresholdChoice{ThresholdKind::Otsu, 0};
    options.pixelsPerMm = 11.8;
    options.format = OutputFormat::Csv;
    options.output = "marked";
    options.jobs = 8;
    options.report = "batch.html";
    EXPECT_EQ(OptionsText(options),
              "--threshold=auto --scale=11.8 --format=csv --output=marked --jobs=8 --report=batch.html");

    // The method, and each threshold by the word that asks for it.
    CliOptions fit;
    fit.method = MeasureMethod::Fit;
    EXPECT_EQ(OptionsText(fit), "--method=fit");
    for (const auto& [kind, word] : {std::pair{ThresholdKind::Triangle, "--threshold=triangle"},
                                     std::pair{ThresholdKind::Flat, "--threshold=flat"},
                                     std::pair{ThresholdKind::Fixed, "--threshold=0"}}) {
        fit.threshold = ThresholdChoice{kind, 0};
        EXPECT_EQ(OptionsText(fit), std::string(word) + " --method=fit");
    }
}

PictureReport Measured(const std::string& file, float bend) {
    PictureReport r;
    r.file = file;
    r.width = 40;
    r.height = 30;
    r.depth = 24;
    r.measurement.bendValue = bend;
    r.text = FormatBendValue(bend);
    return r;
}

TEST(ReportTally, CountsMeasuredFailedAndNoArc) {
    ReportTally tally;
    tally.Add(Measured("a.png", 100));
    tally.Add(Measured("white.png", std::numeric_limits<float>::quiet_NaN()));
    PictureReport broken;
    broken.file = "broken.png";
    broken.loadError = "not a PNG file";
    tally.Add(broken);
    PictureReport unwritten = Measured("b.png", 300);
    unwritten.output = "out/b.png";
    unwritten.saveError = "permission denied";
    tally.Add(unwritten);
    EXPECT_EQ(tally.Pictures(), 4U);
    EXPECT_EQ(tally.Measured(), 3U);
    EXPECT_EQ(tally.NoArc(), 1U);
    ASSERT_EQ(tally.Failures().size(), 2U);
    EXPECT_EQ(tally.Failures()[0], (std::pair<std::string, std::string>{"broken.png", "not a PNG file"}));
    EXPECT_EQ(tally.Failures()[1], (std::pair<std::string, std::string>{"out/b.png", "permission denied"}));
    EXPECT_EQ(tally.Bends(), (std::vector<double>{100, 300}));

    const std::string end = ReportPageEnd(tally);
    EXPECT_NE(end.find("<dd id=\"count-pictures\">4</dd>"), std::string::npos);
    EXPECT_NE(end.find("<dd id=\"count-failed\">2</dd>"), std::string::npos);
    EXPECT_NE(end.find("<td class=\"num\" id=\"bend-mean\">200.0</td>"), std::string::npos);
    EXPECT_NE(end.find("<td class=\"num\" id=\"bend-sd\">141.4</td>"), std::string::npos);
    EXPECT_NE(end.find("<li><span class=\"file\">broken.png</span>: not a PNG file</li>"), std::string::npos);
    EXPECT_TRUE(end.ends_with("</html>\n"));
}

PictureReport Flagged(const std::string& file, float bend, MeasurementWarning warning) {
    PictureReport r = Measured(file, bend);
    r.warnings.Add(warning);
    return r;
}

// A flagged bend stays out of the figures and the histogram, and the page says how many stayed out; a
// flagged picture without a bend counts as no arc, as before.
TEST(ReportTally, LeavesFlaggedBendsOutOfTheFigures) {
    struct Case {
        const char* name;
        std::vector<PictureReport> reports;
        std::vector<double> bends;
        std::size_t flagged;
        std::size_t leftOut;
        const char* leftOutText;  // nullptr: the page says nothing of it
    };
    const Case cases[] = {
        {"NoneFlagged", {Measured("a.png", 100), Measured("b.png", 300)}, {100, 300}, 0, 0, nullptr},
        {"OneFlagged",
         {Measured("a.png", 100), Flagged("b.png", 5000, MeasurementWarning::PoorFit),
          Measured("c.png", 300)},
         {100, 300},
         1,
         1,
         "1 flagged result not counted"},
        {"SeveralFlaggedAndANoArc",
         {Flagged("a.png", 100, MeasurementWarning::ShortChain),
          Flagged("b.png", 200, MeasurementWarning::ArcLeavesPicture),
          Flagged("white.png", std::numeric_limits<float>::quiet_NaN(), MeasurementWarning::NoArc),
          Measured("c.png", 300)},
         {300},
         3,
         2,
         "2 flagged results not counted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportTally tally;
        for (const PictureReport& r : c.reports) {
            tally.Add(r);
        }
        EXPECT_EQ(tally.Bends(), c.bends);
        EXPECT_EQ(tally.Flagged(), c.flagged);
        EXPECT_EQ(tally.LeftOut(), c.leftOut);
        const std::string end = ReportPageEnd(tally);
        EXPECT_NE(end.find("<dd id=\"count-flagged\">" + std::to_string(c.flagged) + "</dd>"),
                  std::string::npos);
        EXPECT_NE(end.find("<td class=\"num\" id=\"bend-count\">" + std::to_string(c.bends.size()) + "</td>"),
                  std::string::npos);
        if (c.leftOutText == nullptr) {
            EXPECT_EQ(end.find("not counted"), std::string::npos);
        } else {
            // Both under the figures and under the histogram.
            EXPECT_NE(end.find(std::string("id=\"bend-left-out\">") + c.leftOutText + "</p>"),
                      std::string::npos);
            EXPECT_NE(end.find(std::string("id=\"histogram-left-out\">") + c.leftOutText + "</p>"),
                      std::string::npos);
        }
    }
}

TEST(ReportRow, MarksAFlaggedRowWithItsCodes) {
    PictureReport r = Flagged("a.png", 1194.0447F, MeasurementWarning::ShortChain);
    r.warnings.Add(MeasurementWarning::ChainStartsAtBorder);
    const std::string row = ReportRow(0, r);
    EXPECT_TRUE(row.starts_with(
        "<tr data-index=\"0\" class=\"flagged\" data-warnings=\"chain-starts-at-border short-chain\">"))
        << row;
    EXPECT_NE(
        row.find(
            "<td class=\"warnings\" data-v=\"chain-starts-at-border, short-chain\"><span class=\"badge\""),
        std::string::npos)
        << row;
    EXPECT_NE(row.find("\xE2\x9A\xA0 chain-starts-at-border</span> <span class=\"badge\""), std::string::npos)
        << row;
    EXPECT_NE(row.find("\xE2\x9A\xA0 short-chain</span></td></tr>"), std::string::npos) << row;

    // Unflagged: no mark, an empty cell in the column.
    const std::string plain = ReportRow(1, Measured("b.png", 100));
    EXPECT_TRUE(plain.starts_with("<tr data-index=\"1\"><td")) << plain;
    EXPECT_TRUE(plain.ends_with("<td class=\"warnings\" data-v=\"\"></td></tr>\n")) << plain;
    EXPECT_EQ(plain.find("badge"), std::string::npos);

    // Flagged and not written: both marks.
    PictureReport unwritten = Flagged("c.png", 100, MeasurementWarning::PoorFit);
    unwritten.saveError = "permission denied";
    EXPECT_TRUE(ReportRow(2, unwritten).starts_with("<tr data-index=\"2\" class=\"failed flagged\""));
}

// Measured by fit, a row shows the fit's numbers: its sagitta as the rise, its circle's radius.
TEST(ReportRow, ShowsTheFitsNumbers) {
    PictureReport r = Measured("photo.jpg", 500.0F);
    FitMeasurement& f = r.fit.emplace();
    f.found = true;
    f.bendValue = 500.0F;
    f.chord = 40.0;
    f.sagitta = 5.0;
    f.radius = 42.5;
    r.threshold = 200;
    const std::string row = ReportRow(0, r);
    EXPECT_NE(row.find("<td class=\"num\" data-v=\"500\">500.0</td><td class=\"num\" data-v=\"42.5\">42.5</td>"
                       "<td class=\"num\" data-v=\"40\">40.0</td><td class=\"num\" data-v=\"5\">5.0</td>"
                       "<td class=\"num\" data-v=\"200\">200</td>"),
              std::string::npos)
        << row;
}

TEST(ReportRow, HoldsTheMeasurementTheThumbnailAndSortKeys) {
    PictureReport r = Measured("<odd>.png", 1194.0447F);
    r.measurement.chordLength = 20.09975F;
    r.measurement.extremeY = 28;
    r.measurement.lastY = 22;
    r.threshold = 80;
    r.thumbnail = "data:image/webp;base64,AAAA";
    const std::string row = ReportRow(4, r);
    EXPECT_TRUE(row.starts_with("<tr data-index=\"4\"><td class=\"num\" data-v=\"4\">5</td>")) << row;
    EXPECT_NE(row.find("<td class=\"file\" data-v=\"&lt;odd&gt;.png\">&lt;odd&gt;.png</td>"),
              std::string::npos);
    EXPECT_NE(
        row.find("<img class=\"thumb\" loading=\"lazy\" width=\"40\" height=\"30\" alt=\"&lt;odd&gt;.png "
                 "marked\" src=\"data:image/webp;base64,AAAA\">"),
        std::string::npos)
        << row;
    // Shown to fixed decimals, sorted by the number as CSV has it.
    EXPECT_NE(row.find("<td class=\"num\" data-v=\"1194.0447\">1194.0</td>"), std::string::npos);
    EXPECT_NE(row.find("<td class=\"num\" data-v=\"11.416666\">11.4</td>"), std::string::npos);  // the radius
    EXPECT_NE(row.find("<td class=\"num\" data-v=\"1200\">40 \xC3\x97 30</td>"), std::string::npos);  // by pixels

    PictureReport broken;
    broken.file = "broken.png";
    broken.loadError = "not a PNG file";
    const std::string failed = ReportRow(0, broken);
    EXPECT_NE(failed.find("class=\"failed\""), std::string::npos);
    EXPECT_NE(failed.find("Not read: not a PNG file"), std::string::npos);
    EXPECT_EQ(failed.find("<img"), std::string::npos);
}

}  // namespace
}  // namespace bowmeter::cli
