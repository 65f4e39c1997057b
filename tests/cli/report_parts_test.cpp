// The parts of the --report page that are computed rather than laid out: the bends' figures and
// histogram, Base64 for the data URLs, HTML text, the options line, the tally and the table rows.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/bend_statistics.h"
#include "cli/data_url.h"
#include "cli/html_report.h"
#include "cli/relative_link.h"
#include "cli/report_context.h"
#include "cli/result_format.h"

namespace bowmeter::cli {
namespace {

// One row of the table below: the bends go in as written, and `expected` lists the count, the mean
// and the median, the standard deviation, then the smallest and the largest bend.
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
    // The deviation passes through a square root, so it gets an absolute tolerance; the other
    // figures must agree to within the few last-place units that EXPECT_DOUBLE_EQ allows.
    EXPECT_NEAR(s.standardDeviation, c.expected.standardDeviation, 1e-12);
    EXPECT_DOUBLE_EQ(s.minimum, c.expected.minimum);
    EXPECT_DOUBLE_EQ(s.maximum, c.expected.maximum);
}

// The deviation divides by one less than the count: 3, 1, 2 around their mean of 2 give sqrt((1 +
// 1 + 0) / 2) = 1, and 10, 4, 6, 8 around 7 give sqrt((9 + 9 + 1 + 1) / 3). A single bend would
// divide by 0, so its deviation is fixed at 0, and an empty batch has zeros throughout. The names
// become part of the test names, so they must stay unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Batches, BendStatisticsOfBends,
    ::testing::Values(StatisticsCase{"None", {}, {0, 0, 0, 0, 0, 0}},
                      StatisticsCase{"One", {624.5}, {1, 624.5, 624.5, 0, 624.5, 624.5}},
                      // Unsorted, odd count: the median is the middle one once sorted.
                      StatisticsCase{"OddCount", {3, 1, 2}, {3, 2, 2, 1, 1, 3}},
                      // Even count: the mean of the two middle ones; sample deviation sqrt(20 / 3).
                      StatisticsCase{"EvenCount", {10, 4, 6, 8}, {4, 7, 7, std::sqrt(20.0 / 3.0), 4, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// The coefficient is absent, not 0, where the ratio has no meaning: with fewer than two values, or
// with a mean of 0, as -1 and 1 have, which would divide by 0. Equal values do have one, and it is
// 0. The divisor is the mean's absolute value, so negating a batch leaves its coefficient
// unchanged.
TEST(BendStatistics, CoefficientOfVariationIsTheDeviationOverTheMean) {
    const struct {
        const char* shows;
        std::vector<double> values;
        std::optional<double> cv;
    } cases[] = {
        {"none for no values", {}, std::nullopt},
        {"none for one value, which has no deviation", {5}, std::nullopt},
        {"none for a mean of 0", {-1, 1}, std::nullopt},
        {"sd sqrt(20 / 3) over a mean of 7", {10, 4, 6, 8}, std::sqrt(20.0 / 3.0) / 7.0},
        {"over the mean's size when it is negative", {-10, -4, -6, -8}, std::sqrt(20.0 / 3.0) / 7.0},
        {"0 for equal values", {3, 3, 3}, 0.0},
    };
    for (const auto& c : cases) {
        const std::optional<double> cv = BendStatisticsOf(c.values).CoefficientOfVariation();
        // Stops the test on a mismatch, so that `*c.cv` below is read only when the case holds a
        // value.
        ASSERT_EQ(cv.has_value(), c.cv.has_value()) << c.shows;
        if (cv) {
            EXPECT_NEAR(*cv, *c.cv, 1e-12) << c.shows;
        }
    }
}

// The less obvious rows: 0.05 is stored slightly above its decimal value and so rounds up to 0.1,
// while -1.25 is stored exactly and its tie goes to the even digit, -1.2. A negative number that
// rounds to zero loses its sign. Large numbers are written out without an exponent, and NaN and
// infinity give an empty text.
TEST(FixedDecimals, ShowsNumbersToAFixedCountOfDecimals) {
    const struct {
        double value;
        int decimals;
        const char* shown;
    } cases[] = {
        {1194.0447, 1, "1194.0"},
        {11.416666, 1, "11.4"},
        {0.05, 1, "0.1"},
        {6, 1, "6.0"},
        {2.0 / 3.0, 3, "0.667"},
        {-1.25, 1, "-1.2"},
        {-0.04, 1, "0.0"},
        {-0.0004, 3, "0.000"},
        {1e15, 1, "1000000000000000.0"},
        {std::numeric_limits<double>::quiet_NaN(), 1, ""},
        {std::numeric_limits<double>::infinity(), 3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixedDecimals(c.value, c.decimals), c.shown) << c.value;
    }
}

TEST(IsoDateTime, WritesTheLocalTimeWithItsOffset) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so these fields mean January 2027.
    local.tm_year = 2027 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    // The clock time is printed as given, whatever the offset; the offset in seconds changes
    // nothing but the suffix.
    EXPECT_EQ(IsoDateTime(local, 3600), "2027-01-02T14:05:09+01:00");
    EXPECT_EQ(IsoDateTime(local, 0), "2027-01-02T14:05:09+00:00");
    // The offset is -12600 seconds. The sign stands once in front, and hours and minutes come from
    // the size: 12600 is 3 hours and 1800 seconds left, hence -03:30.
    EXPECT_EQ(IsoDateTime(local, -(3 * 3600 + 30 * 60)), "2027-01-02T14:05:09-03:30");
    EXPECT_EQ(IsoDateTime(local, 5 * 3600 + 45 * 60), "2027-01-02T14:05:09+05:45");
}

TEST(CommandText, QuotesEachWordThatNeedsIt) {
    // The words come out so that a POSIX shell would split them back into the same arguments. A
    // space puts the whole word in single quotes. A single quote cannot stand inside such quotes,
    // so it closes them, is written with a backslash, and opens them again. An empty word needs a
    // pair of quotes, or it would vanish from the line.
    EXPECT_EQ(CommandText({"bowmeter-cli", "--report=my page.html", "-j", "8", "it's.png", ""}),
              "bowmeter-cli '--report=my page.html' -j 8 'it'\\''s.png' ''");
    EXPECT_EQ(CommandText({}), "");
}

// A relative target counts from the current folder, not from the page's, which is why a page in
// `pages` needs `../` to reach `marked/a.png`. Dots are resolved before the link is formed.
// Slashes stay as separators, while a bare `#` or `?` would end the path in a browser and a bare
// `%` would start an escape, so they are encoded, as are a quote and the bytes of a non-ASCII
// letter.
TEST(RelativeLink, LinksFromThePagesFolderWithBytesEncoded) {
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* shows;
        std::string pageFolder;
        std::string target;
        const char* link;
    } cases[] = {
        {"beside the page", here, "marked/a.png", "marked/a.png"},
        {"the page in a folder of its own", here + "/pages", "marked/a.png", "../marked/a.png"},
        {"an absolute target", "/data/pages", "/data/marked/x.png", "../marked/x.png"},
        {"dots in the path", here, "./marked/../marked/a.png", "marked/a.png"},
        {"a space, a hash, a percent and a question mark", here, "m/a b#c%d?.png", "m/a%20b%23c%25d%3F.png"},
        {"UTF-8 and a quote", here, "caf\xC3\xA9\".png", "caf%C3%A9%22.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RelativeLink(c.pageFolder, c.target), c.link) << c.shows;
    }
}

TEST(BendHistogram, SturgesBinsFromTheSmallestToTheLargest) {
    EXPECT_TRUE(BendHistogram({}).empty());
    const std::vector<HistogramBin> same = BendHistogram({5, 5, 5});
    // Equal bends span a width of 0, which cannot be divided into several bins, so they share one.
    ASSERT_EQ(same.size(), 1U);
    EXPECT_EQ(same[0].count, 3U);
    // 8 bends: 1 + log2(8) = 4 bins of width 10 over 0..40; 40 falls in the last bin, 10 in the second.
    const std::vector<HistogramBin> bins = BendHistogram({0, 1, 10, 19.9, 20, 35, 39, 40});
    ASSERT_EQ(bins.size(), 4U);
    EXPECT_DOUBLE_EQ(bins[0].from, 0);
    EXPECT_DOUBLE_EQ(bins[3].to, 40);
    // The bins hold 0 and 1; 10 and 19.9; 20; then 35, 39 and 40. A bend on an inner edge belongs
    // to the bin that starts there. The largest bend is the exception: 40 / 10 would give index 4,
    // one past the last bin.
    EXPECT_EQ(bins[0].count, 2U);
    EXPECT_EQ(bins[1].count, 2U);
    EXPECT_EQ(bins[2].count, 1U);
    EXPECT_EQ(bins[3].count, 3U);
    // The rule for equal bends goes before the rule on counts, which would ask for 18 bins here.
    EXPECT_EQ(BendHistogram(std::vector<double>(100000, 1.0)).size(), 1U);
    std::vector<double> many(100000);
    for (std::size_t i = 0; i < many.size(); ++i) {
        // Distinct values from 0 to 99999, so that the number of bins depends on the count of
        // bends and on the cap.
        many[i] = static_cast<double>(i);
    }
    EXPECT_EQ(BendHistogram(many, 50).size(), 18U);  // 1 + ceil(log2(100000)) = 18, under the cap
    // The second argument caps the number of bins: 18 would be due, 10 are made.
    EXPECT_EQ(BendHistogram(many, 10).size(), 10U);
}

TEST(Base64, EncodesAsRfc4648Says) {
    const auto encode = [](const std::string& text) {
        // Base64 takes unsigned bytes, so the characters are viewed as such without a copy.
        return Base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    EXPECT_EQ(encode(""), "");
    // The six texts end in groups of one, two and three bytes in turn: one leftover byte gives two
    // characters and `==`, two give three characters and `=`, a full group has no padding.
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    const std::vector<std::uint8_t> high{0xFF, 0xFE, 0xFD};
    // The 24 bits of FF FE FD split into the values 63, 63, 59 and 61, which are `/`, `/`, `7` and
    // `9`. This covers bytes above 0x7F and the standard alphabet's `/`, which the texts above do
    // not reach.
    EXPECT_EQ(Base64(high), "//79");
    EXPECT_EQ(DataUrl("image/webp", high), "data:image/webp;base64,//79");
    // Without data the result is an empty string, not a prefix with nothing behind it.
    EXPECT_EQ(DataUrl("image/png", {}), "");
}

// In pieces, two parts encode as their concatenation does, whatever their lengths modulo 3 and across the
// pieces' boundaries.
TEST(Base64, InPiecesEncodesTwoPartsAsOne) {
    // 98311 bytes: twice 49152, which is a multiple of 3 and encodes to 65536 characters, and 7
    // more, so that the longest input needs several pieces and ends in an incomplete group.
    std::string text(3 * 16384 * 2 + 7, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The `i / 7` term keeps the bytes from repeating every 256, so a piece that is dropped,
        // doubled or swapped changes the result.
        text[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    // The first part takes each remainder modulo 3 twice. Unless its length is a multiple of 3,
    // its last bytes must share a group with the first bytes of the second part, with no padding
    // in between.
    for (const std::size_t first : {0, 1, 2, 3, 4, 5}) {
        // The lengths 0 to 2 may leave the two parts short of a single group, those around 49152
        // lie just below, on and above a multiple of 3, and the last one uses up the text.
        for (const std::size_t second : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{49151},
                                         std::size_t{49152}, std::size_t{49153}, text.size() - first}) {
            const std::string_view whole = std::string_view(text).substr(0, first + second);
            std::string pieces;
            std::size_t longest = 0;
            // The pieces must arrive in order, as they are simply appended. Each is copied at
            // once, since a string_view does not own its characters.
            WriteBase64(whole.substr(0, first), whole.substr(first), [&](std::string_view piece) {
                pieces += piece;
                longest = std::max(longest, piece.size());
            });
            EXPECT_EQ(pieces,
                      Base64(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size())))
                << first << " + " << second;
            // The bound is 65544 characters. The longest input encodes to 4 * 32771 = 131084, so
            // writing it in one go would fail here.
            EXPECT_LE(longest, 4U * 16384U + 8U) << "pieces, not the whole";
        }
    }
}

TEST(HtmlText, EscapesMarkupAndReplacesBytesThatAreNotUtf8) {
    // Each character is escaped once: replacing `&` after `<` would turn `&lt;` into `&amp;lt;`.
    // Quotes are escaped too, because file names also go into attributes such as `data-v` and
    // `alt`.
    EXPECT_EQ(HtmlText("a<b>&\"c\"'d'"), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;");
    EXPECT_EQ(HtmlText("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
    // 0xFF cannot occur in UTF-8. It becomes U+FFFD, the three bytes EF BF BD, and the text after
    // it is kept.
    EXPECT_EQ(HtmlText("bad\xFF."), "bad\xEF\xBF\xBD.");
}

TEST(OptionsText, WritesTheOptionsAsGiven) {
    CliOptions options;
    // Options left at their defaults are not written, so a run without options needs a text of its
    // own.
    EXPECT_EQ(OptionsText(options), "(none)");
    options.grey = true;
    EXPECT_EQ(OptionsText(options), "--grey");
    // `grey` stays true from here on, yet the text expected below has no `--grey`: a threshold
    // that is set is written in its place. Otsu's method is written as `auto`.
    options.threshold = ThresholdChoice{ThresholdKind::Otsu, 0};
    options.pixelsPerMm = 11.8;
    options.format = OutputFormat::Csv;
    options.output = "marked";
    options.jobs = 8;
    options.report = "batch.html";
    EXPECT_EQ(OptionsText(options),
              "--threshold=auto --scale=11.8 --format=csv --output=marked --jobs=8 --report=batch.html");

    // Limits with either side open, and the options that choose and place the pictures.
    CliOptions lab;
    lab.limits = BendLimits{std::nullopt, 450.5};
    lab.recursive = true;
    lab.parents = true;
    EXPECT_EQ(OptionsText(lab), "--limits=:450.5 --recursive --parents");
    lab.limits = BendLimits{300.0, std::nullopt};
    // The 14 characters include the space after the colon, which shows that nothing is written for
    // the open upper side. The options behind it are still set from above.
    EXPECT_EQ(OptionsText(lab).substr(0, 14), "--limits=300: ");

    // The method, and each threshold by the word that asks for it.
    CliOptions fit;
    fit.method = MeasureMethod::Fit;
    EXPECT_EQ(OptionsText(fit), "--method=fit");
    for (const auto& [kind, word] : {std::pair{ThresholdKind::Triangle, "--threshold=triangle"},
                                     std::pair{ThresholdKind::Flat, "--threshold=flat"},
                                     std::pair{ThresholdKind::Fixed, "--threshold=0"}}) {
        // The number belongs to the Fixed kind alone, where 0 is a real threshold and is written;
        // the other kinds show their word and leave it out.
        fit.threshold = ThresholdChoice{kind, 0};
        EXPECT_EQ(OptionsText(fit), std::string(word) + " --method=fit");
    }
}

// A picture that was read and measured, 40 by 30 pixels, with neither a load nor a save error. A
// NaN bend stands for a picture in which no arc was found. The text is made from the bend, as the
// two must agree.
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
    // A picture without an arc still counts as measured; its NaN is kept out of `Bends()`, where
    // it would spoil the mean.
    tally.Add(Measured("white.png", std::numeric_limits<float>::quiet_NaN()));
    PictureReport broken;
    broken.file = "broken.png";
    broken.loadError = "not a PNG file";
    tally.Add(broken);
    // This one counts twice, as measured and as failed: its bend of 300 is valid although the
    // marked picture could not be written. That is why 3 measured and 2 failed add up to more than
    // 4 pictures.
    PictureReport unwritten = Measured("b.png", 300);
    unwritten.output = "out/b.png";
    unwritten.saveError = "permission denied";
    tally.Add(unwritten);
    EXPECT_EQ(tally.Pictures(), 4U);
    EXPECT_EQ(tally.Measured(), 3U);
    EXPECT_EQ(tally.NoArc(), 1U);
    ASSERT_EQ(tally.Failures().size(), 2U);
    EXPECT_EQ(tally.Failures()[0], (std::pair<std::string, std::string>{"broken.png", "not a PNG file"}));
    // A failed save is listed under the output's path, a failed load under the input's.
    EXPECT_EQ(tally.Failures()[1], (std::pair<std::string, std::string>{"out/b.png", "permission denied"}));
    EXPECT_EQ(tally.Bends(), (std::vector<double>{100, 300}));

    const std::string end = ReportPageEnd(tally);
    EXPECT_NE(end.find("<dd id=\"count-pictures\">4</dd>"), std::string::npos);
    EXPECT_NE(end.find("<dd id=\"count-failed\">2</dd>"), std::string::npos);
    EXPECT_NE(end.find("<td class=\"num\" id=\"bend-mean\">200.0</td>"), std::string::npos);
    // Two bends, 100 and 300, lie 100 from their mean of 200, so the deviation is sqrt(20000 / 1)
    // = 141.4.
    EXPECT_NE(end.find("<td class=\"num\" id=\"bend-sd\">141.4</td>"), std::string::npos);
    EXPECT_NE(end.find("<li><span class=\"file\">broken.png</span>: not a PNG file</li>"), std::string::npos);
    EXPECT_TRUE(end.ends_with("</html>\n"));
}

// The same picture with one warning, which is enough to make it flagged.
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
        // Counts pictures with a warning, whether or not they have a bend.
        std::size_t flagged;
        // Counts flagged pictures that have a bend, so it can be smaller than `flagged`: in the
        // last case `white.png` is flagged but has no bend to leave out, which makes 3 and 2.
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
        // The count under the figures is the number of bends used, not the number of pictures
        // measured.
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
    // Added second but expected first below: the codes appear in an order of their own, not in the
    // order in which the warnings were added.
    r.warnings.Add(MeasurementWarning::ChainStartsAtBorder);
    const std::string row = ReportRow(0, r);
    // The codes are separated by spaces in the row's attribute and by a comma and a space in the
    // cell's `data-v`.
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
    // The tag closes right after the index, so an unflagged row has neither a `class` nor a
    // `data-warnings` attribute.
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
    // The three lengths belong to one circle: (20 * 20 + 5 * 5) / (2 * 5) = 42.5.
    f.radius = 42.5;
    r.threshold = 200;
    const std::string row = ReportRow(0, r);
    // The cells follow in the order bend, radius, chord, rise, threshold. `data-v` holds the plain
    // number for sorting, and the cell's text has one decimal for the lengths and the bend.
    EXPECT_NE(
        row.find("<td class=\"num\" data-v=\"500\">500.0</td><td class=\"num\" data-v=\"42.5\">42.5</td>"
                 "<td class=\"num\" data-v=\"40\">40.0</td><td class=\"num\" data-v=\"5\">5.0</td>"
                 "<td class=\"num\" data-v=\"200\">200</td>"),
        std::string::npos)
        << row;
}

TEST(ReportRow, HoldsTheMeasurementTheThumbnailAndSortKeys) {
    PictureReport r = Measured("<odd>.png", 1194.0447F);
    r.measurement.chordLength = 20.09975F;
    // With `lastY` this gives a rise of 28 - 22 = 6. Half the chord squared is 101, so the radius
    // expected below is (101 + 36) / 12 = 11.4167; changing one of these three inputs changes that
    // cell.
    r.measurement.extremeY = 28;
    r.measurement.lastY = 22;
    r.threshold = 80;
    r.thumbnail = "data:image/webp;base64,AAAA";
    const std::string row = ReportRow(4, r);
    // The index counts from 0 and is kept for the attribute and for sorting; the number shown
    // counts from 1.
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
    // The size sorts by its area, 40 * 30 = 1200, since the text shown would sort by its first
    // digits.
    EXPECT_NE(row.find("<td class=\"num\" data-v=\"1200\">40 \xC3\x97 30</td>"),
              std::string::npos);  // by pixels

    PictureReport broken;
    broken.file = "broken.png";
    broken.loadError = "not a PNG file";
    // A picture that could not be read has no thumbnail, so the row carries the reason and no
    // image tag.
    const std::string failed = ReportRow(0, broken);
    EXPECT_NE(failed.find("class=\"failed\""), std::string::npos);
    EXPECT_NE(failed.find("Not read: not a PNG file"), std::string::npos);
    EXPECT_EQ(failed.find("<img"), std::string::npos);
}

// The page's header says when, where and how the run was made, escaped as any text of the page.
TEST(ReportPageStart, HeadsThePageWithTheRunAndTheColumnsOfItsOptions) {
    ReportContext context;
    context.startedAt = "2027-01-02T14:05:09+01:00";
    context.folder = "/lab/<samples>";
    context.command = "bowmeter-cli '--report=a&b.html' x.png";
    context.version = "bowmeter-cli 1.0.0.1";
    const std::string start = ReportPageStart(context);
    EXPECT_NE(start.find(R"(<time id="run-time" datetime="2027-01-02T14:05:09+01:00">)"), std::string::npos);
    EXPECT_NE(start.find(R"(<code id="run-folder">/lab/&lt;samples&gt;</code>)"), std::string::npos);
    // The shell's single quotes are part of the text and are escaped like the ampersand, so the
    // browser shows the command just as it would be typed.
    EXPECT_NE(
        start.find(R"(<code id="run-command">bowmeter-cli &#39;--report=a&amp;b.html&#39; x.png</code>)"),
        std::string::npos);
    EXPECT_NE(start.find(R"(<dd id="version">bowmeter-cli 1.0.0.1</dd>)"), std::string::npos);
    // The columns: pixels without a scale, no thickness under the chain, no verdict without limits.
    EXPECT_NE(start.find(">Chord (px)</th>"), std::string::npos);
    EXPECT_EQ(start.find("Thickness"), std::string::npos);
    EXPECT_EQ(start.find("Verdict"), std::string::npos);

    // The same context now has a scale, the fit method and a limit, and each adds to the columns:
    // millimetres for the lengths, the thickness, and the verdict, for which one limit is enough.
    // The bend keeps its unit, mM.
    context.pixelsPerMm = 10.0;
    context.method = MeasureMethod::Fit;
    context.limits = BendLimits{500.0, std::nullopt};
    const std::string scaled = ReportPageStart(context);
    for (const char* head : {">Chord (mm)</th>", ">Rise (mm)</th>", ">Radius (mm)</th>",
                             ">Thickness (mm)</th>", ">Verdict</th>", ">Bend (mM)</th>"}) {
        EXPECT_NE(scaled.find(head), std::string::npos) << head;
    }
}

// With a scale the fit's lengths are shown in millimetres to three decimals, their pixels in the title;
// with limits each row has its verdict, which the summary counts, flagged or not.
TEST(ReportRow, ShowsMillimetresAndTheVerdict) {
    PictureReport r = Measured("photo.jpg", 500.0F);
    FitMeasurement& f = r.fit.emplace();
    f.found = true;
    f.bendValue = 500.0F;
    f.chord = 400.0;
    f.sagitta = 50.0;
    f.radius = 425.0;
    f.thickness = 3.25;
    ReportContext context;
    // At 8 pixels to the millimetre the radius of 425 becomes 53.125, the chord 50, the rise 6.25
    // and the thickness 3.25 / 8 = 0.40625, shown as 0.406. In the title the 3.25 pixels round to
    // the even digit, 3.2.
    context.pixelsPerMm = 8.0;
    context.method = MeasureMethod::Fit;
    // Only an upper limit: the bend of 500 lies above 400 and fails, while those of 300 and 200
    // added below pass.
    context.limits = BendLimits{std::nullopt, 400.0};
    const std::string row = ReportRow(0, r, context);
    EXPECT_NE(row.find(R"(<td class="num" title="425.0 px" data-v="53.125">53.125</td>)"
                       R"(<td class="num" title="400.0 px" data-v="50">50.000</td>)"
                       R"(<td class="num" title="50.0 px" data-v="6.25">6.250</td>)"
                       R"(<td class="num" title="3.2 px" data-v="0.40625">0.406</td>)"),
              std::string::npos)
        << row;
    EXPECT_TRUE(
        row.ends_with(R"(<td class="verdict" data-v="fail"><span class="verdict fail">fail</span></td></tr>)"
                      "\n"))
        << row;

    ReportTally tally;
    tally.Add(r, context);
    tally.Add(Measured("b.png", 300), context);
    // The flagged bend still gets a verdict and counts as a pass, though it stays out of the
    // figures. The picture after it has no bend and counts neither as a pass nor as a fail.
    tally.Add(Flagged("c.png", 200, MeasurementWarning::PoorFit), context);
    tally.Add(Measured("white.png", std::numeric_limits<float>::quiet_NaN()), context);
    EXPECT_EQ(tally.Passed(), 2U);
    EXPECT_EQ(tally.FailedLimits(), 1U);
    const std::string end = ReportPageEnd(tally, context);
    EXPECT_NE(end.find(R"(<dd id="count-pass">2</dd>)"), std::string::npos);
    EXPECT_NE(end.find(R"(<dd id="count-fail">1</dd>)"), std::string::npos);
    // The figures of the lengths in millimetres: the fit's radius is the only one.
    EXPECT_NE(end.find(R"(<td class="num" id="radius-mean">53.125</td>)"), std::string::npos) << end;
    EXPECT_NE(end.find(R"(<td class="num" id="thickness-count">1</td>)"), std::string::npos) << end;
}

// The summary counts the files a folder walk skipped, when there were any; the CSV link holds the header
// and the rows --format=csv gives, and is named after the page.
TEST(ReportPageEnd, CountsSkippedFilesAndHoldsTheCsvRows) {
    ReportContext context;
    context.pageName = "batch.html";
    ReportTally tally;
    PictureReport broken;
    broken.file = "broken.png";
    broken.loadError = "not a PNG file";
    // The comma in the last name makes the CSV quote that field, and the picture that failed to
    // load keeps its row between the other two.
    for (const PictureReport& r : {Measured("a.png", 100), broken, Measured("b,c.png", 300)}) {
        tally.Add(r, context);
    }
    EXPECT_EQ(tally.CsvRows(), FormatReport(OutputFormat::Csv, Measured("a.png", 100)) +
                                   FormatReport(OutputFormat::Csv, broken) +
                                   FormatReport(OutputFormat::Csv, Measured("b,c.png", 300)));
    // The tally holds rows without a header, so the header is put in front once, when the link is
    // made.
    const std::string csv = OutputHeader(OutputFormat::Csv) + tally.CsvRows();
    const std::string end = ReportPageEnd(tally, context);
    EXPECT_NE(end.find(R"(<a id="csv-link" download="batch.csv" href=")" +
                       DataUrl("text/csv;charset=utf-8",
                               std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size())) +
                       "\">"),
              std::string::npos);
    // With nothing skipped the entry is left out altogether, not shown as 0.
    EXPECT_EQ(end.find("count-skipped"), std::string::npos);
    context.skipped = 12;
    // The skipped count comes from the context, not from the tally, so setting it after the
    // pictures were added is enough.
    EXPECT_NE(ReportPageEnd(tally, context).find(R"(<dd id="count-skipped">12</dd>)"), std::string::npos);
}

}  // namespace
}  // namespace bowmeter::cli
