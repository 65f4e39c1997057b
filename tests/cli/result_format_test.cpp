/*
 * Checks the exact strings the command line gives for one picture as text, CSV or JSON, and the
 * error and warning lines that go with it. Small builder functions fill PictureReport values by
 * hand, so no picture is read, and the tests hand them to the formatting functions and compare the
 * result with literals. Some builders start from others, the straight strip from the found fit and
 * the flagged chain from the worked example, so changing a base value also moves the rows expected
 * of the reports derived from it. CSV rows are checked against their header too, because the
 * column count depends on whether a scale is given.
 */
#include "cli/result_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace bowmeter::cli {
namespace {

// The worked example: black pixels at (10,20), (15,25), (20,28), (25,25), (30,22) on a white 40 x 40
// 24-bit picture.
PictureReport WorkedExample() {
    PictureReport r;
    r.file = "1.png";
    r.width = 40;
    r.height = 40;
    r.depth = 24;
    // The measurement is part of the report, so writing through this reference fills r itself. No
    // rise is set, yet the rows below expect 6, which is 28 - 22, the extreme point's y less the
    // last point's.
    ArcMeasurement& m = r.measurement;
    m.firstX = 10;
    m.firstY = 20;
    m.lastX = 30;
    m.lastY = 22;
    m.extremeX = 20;
    m.extremeY = 28;
    // The squared distance between the end points: (30 - 10)^2 + (22 - 20)^2 = 404, so the chord
    // is about 20.09975.
    m.chordLength = static_cast<float>(std::sqrt(404.0));
    // The division runs in double and is narrowed once at the end. 24000 / 20.09975 gives
    // 1194.0447, which the caption rounds to "1194 mM" while CSV and JSON keep the digits.
    m.bendValue = static_cast<float>(24000.0 / static_cast<double>(m.chordLength));
    r.text = FormatBendValue(m.bendValue);
    return r;
}

// A picture that was read but holds no arc. Only the bend is set, to NaN, and the caption made
// from it is "No arc found"; the points and the chord keep their defaults, which the rows below
// show as -1 and 0.
PictureReport NoArc() {
    PictureReport r;
    r.file = "white.png";
    r.width = 3;
    r.height = 2;
    r.depth = 32;
    r.alpha = true;
    r.measurement.bendValue = std::numeric_limits<float>::quiet_NaN();
    r.text = FormatBendValue(r.measurement.bendValue);
    return r;
}

// The fields that came with the measurement by fit, as a chain result without a warning fills them.
const std::string kChainCsv = ",chain,,,,,,";
// The JSON counterpart of the CSV piece: a value that does not apply is written as null rather
// than left out, and no warnings is an empty list. Both pieces begin with a comma because they are
// appended straight after the preceding field.
const std::string kChainJson =
    ",\"method\":\"chain\",\"tilt_deg\":null,\"arc_deg\":null,\"thickness\":null,\"fit_rms\":null,"
    "\"direction\":null,\"warnings\":[]";

// A picture that failed to load: the reason and its kind are set, and there is neither a caption
// nor a measurement.
PictureReport Unreadable() {
    PictureReport r;
    r.file = "broken.png";
    r.loadError = "not a PNG file";
    r.errorKind = OutcomeKind::NotAPicture;
    return r;
}

TEST(FormatReport, WorkedExampleInEveryFormat) {
    const PictureReport r = WorkedExample();
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "1194 mM\t1.png\n");
    // A header has to be requested with the same scale as its rows, since the scale adds columns.
    // Without one there are 26 columns.
    EXPECT_EQ(OutputHeader(OutputFormat::Csv),
              "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,"
              "width,height,depth,alpha,error,method,tilt_deg,arc_deg,thickness,fit_rms,direction,warnings,"
              "error_kind\n");
    // R = (404 / 4 + 6^2) / (2 * 6) = 137 / 12
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r),
              "1.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false," + kChainCsv +
                  ",\n");
    // JSON does not follow the CSV order: the size, depth and alpha come before the threshold and
    // the radius here, and after them in CSV.
    EXPECT_EQ(
        FormatReport(OutputFormat::Json, r),
        "{\"file\":\"1.png\",\"text\":\"1194 mM\",\"bend\":1194.0447,\"chord\":20.09975,\"rise\":6,"
        "\"first\":[10,20],\"last\":[30,22],\"extreme\":[20,28],\"width\":40,\"height\":40,\"depth\":24,"
        "\"alpha\":false,\"threshold\":null,\"radius\":11.416666" +
            kChainJson + "}\n");
    EXPECT_EQ(ErrorMessages(r), "");
    // Only CSV has a header line; the other two formats give an empty string, so a caller can
    // print the result without asking which format is in use.
    EXPECT_EQ(OutputHeader(OutputFormat::Text), "");
    EXPECT_EQ(OutputHeader(OutputFormat::Json), "");
}

// NaN has no form in JSON and would be a stray word in CSV, so the bend becomes null or an empty
// column. The chain's chord and rise are still printed as 0 here, and only the radius is missing
// beside the bend.
TEST(FormatReport, NoNumberGivesEmptyBendAndNull) {
    const PictureReport r = NoArc();
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "No arc found\twhite.png\n");
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r),
              "white.png,No arc found,,0,0,-1,-1,-1,-1,-1,-1,,,3,2,32,true," + kChainCsv + ",\n");
    EXPECT_EQ(FormatReport(OutputFormat::Json, r),
              "{\"file\":\"white.png\",\"text\":\"No arc found\",\"bend\":null,\"chord\":0,\"rise\":0,"
              "\"first\":[-1,-1],\"last\":[-1,-1],\"extreme\":[-1,-1],\"width\":3,\"height\":2,\"depth\":32,"
              "\"alpha\":true,\"threshold\":null,\"radius\":null" +
                  kChainJson + "}\n");
}

// The threshold Grey used, and with a scale the lengths in millimetres: 2 pixels a millimetre halves them.
TEST(FormatReport, ThresholdAndMillimetres) {
    PictureReport r = WorkedExample();
    r.threshold = 128;
    // A scale adds four columns in two places: three lengths right after the radius, and the
    // thickness just before the error kind, which stays last.
    EXPECT_EQ(
        OutputHeader(OutputFormat::Csv, 2.0),
        "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,"
        "chord_mm,rise_mm,radius_mm,width,height,depth,alpha,error,method,tilt_deg,arc_deg,thickness,fit_rms,"
        "direction,warnings,thickness_mm,error_kind\n");
    // The pixel lengths stay in the row next to the converted ones: 20.09975 / 2 = 10.049875, 6 /
    // 2 = 3 and 11.416666 / 2 = 5.708333.
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r, 2.0),
              "1.png,1194 "
              "mM,1194.0447,20.09975,6,10,20,30,22,20,28,128,11.416666,10.049875,3,5.708333,40,40,24,false," +
                  kChainCsv + ",,\n");
    EXPECT_TRUE(FormatReport(OutputFormat::Json, r, 2.0)
                    .ends_with(",\"threshold\":128,\"radius\":11.416666,\"chord_mm\":10.049875,\"rise_mm\":3,"
                               "\"radius_mm\":5.708333" +
                               kChainJson + ",\"thickness_mm\":null}\n"));
    EXPECT_EQ(FormatReport(OutputFormat::Text, r, 2.0), "1194 mM\t1.png\n");  // text stays as it was
    // No arc: every length is empty or null.
    PictureReport none = NoArc();
    // Zero is a real threshold and has to be told apart from one that was not set: it is printed
    // as 0, where an unset one gives an empty column or null.
    none.threshold = 0;
    // The chord in pixels is printed as 0, but its millimetre column is empty: without an arc
    // there is no length to convert.
    EXPECT_EQ(FormatReport(OutputFormat::Csv, none, 2.0),
              "white.png,No arc found,,0,0,-1,-1,-1,-1,-1,-1,0,,,,,3,2,32,true," + kChainCsv + ",,\n");
    EXPECT_TRUE(FormatReport(OutputFormat::Json, none, 2.0)
                    .ends_with(",\"threshold\":0,\"radius\":null,\"chord_mm\":null,\"rise_mm\":null,"
                               "\"radius_mm\":null" +
                               kChainJson + ",\"thickness_mm\":null}\n"));
}

TEST(FormatReport, UnreadablePictureHasOnlyItsNameAndErrorInCsvAndJson) {
    const PictureReport r = Unreadable();
    // Text has no place for an error, so a picture that could not be read gives no row at all; its
    // reason appears only in the error message.
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "");
    // Every column but the file and the error is empty, with the millimetres too; the error stays in its
    // column, before the seven (with a scale eight) that came with the fit; its kind is last of all.
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r), "broken.png" + std::string(17, ',') + "not a PNG file" +
                                                      std::string(8, ',') + "not-a-picture\n");
    // Three of the four scale columns come before the error and one after it, so the runs of
    // commas grow from 17 to 20 and from 8 to 9.
    EXPECT_EQ(
        FormatReport(OutputFormat::Csv, r, 2.0),
        "broken.png" + std::string(20, ',') + "not a PNG file" + std::string(9, ',') + "not-a-picture\n");
    // JSON drops the fields of an unread picture altogether, whereas CSV has to keep its empty
    // columns so that the row still fits the header.
    EXPECT_EQ(FormatReport(OutputFormat::Json, r),
              "{\"file\":\"broken.png\",\"error\":\"not a PNG file\",\"error_kind\":\"not-a-picture\"}\n");
    EXPECT_EQ(ErrorMessages(r), "bowmeter-cli: broken.png: not a PNG file\n");
}

// A save error comes after a successful measurement, so the text row and the numbers remain,
// unlike after a load error. Both kinds of error share the one error column.
TEST(FormatReport, UnwritablePictureKeepsItsMeasurementAndNamesTheOutput) {
    PictureReport r = WorkedExample();
    r.output = "out/1.png";
    r.saveError = "permission denied";
    r.errorKind = OutcomeKind::System;
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "1194 mM\t1.png\n");
    EXPECT_EQ(
        FormatReport(OutputFormat::Csv, r),
        "1.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false,permission denied" +
            kChainCsv + ",system\n");
    const std::string json = FormatReport(OutputFormat::Json, r);
    // The output path appears in JSON only, between the radius and the error; CSV has no column
    // for it.
    EXPECT_TRUE(
        json.ends_with(",\"radius\":11.416666,\"output\":\"out/1.png\",\"error\":\"permission denied\"" +
                       kChainJson + ",\"error_kind\":\"system\"}\n"))
        << json;
    // The message names the path that could not be written, not the picture that was measured.
    EXPECT_EQ(ErrorMessages(r), "bowmeter-cli: out/1.png: permission denied\n");
}

// A measurement by fit as the core gives it: a strip 40 pixels across rising 5 above its chord, its ends
// and middle between pixel centres, two warnings added out of their order.
PictureReport FitFound() {
    PictureReport r;
    r.file = "photo.jpg";
    r.width = 64;
    r.height = 48;
    r.depth = 24;
    // Creating the fit is what turns this into a result by fit: the rows then say "fit" and take
    // their numbers from here, while r.measurement keeps its defaults.
    FitMeasurement& f = r.fit.emplace();
    f.found = true;
    f.centerX = 30.0;
    f.centerY = 58.0;
    f.radius = 42.5;  // (40^2 / 4 + 5^2) / (2 * 5)
    // These points sit on both sides of a half to pin the rounding: (10.4, 20.6) becomes (10, 21),
    // (49.5, 20.5) becomes (50, 21), and the middle's 15.49 becomes 15 rather than 16.
    f.start = {10.4, 20.6};
    f.end = {49.5, 20.5};
    f.middle = {30.0, 15.49};
    f.chord = 40.0;
    f.sagitta = 5.0;
    f.bendValue = 500.0F;
    f.tiltDeg = 0.5;
    f.arcDeg = 28.0725;
    f.thickness = 3.25;
    f.fitRms = 0.125;
    f.direction = ArcDirection::Up;
    f.threshold = 200;
    f.warnings.Add(MeasurementWarning::SeveralCandidates);
    f.warnings.Add(MeasurementWarning::PoorFit);
    // The report has its own threshold and warnings beside those of the fit, so the builder copies
    // them over. A test that changes one has to keep the other in step.
    r.threshold = f.threshold;
    r.warnings = f.warnings;
    r.text = FormatBendValue(f.bendValue);
    return r;
}

// What the fit gives for a picture in which it found nothing: NaN in every number.
PictureReport FitNotFound() {
    // Starting from the chain's empty result leaves a chord of 0 in r.measurement. The rows expect
    // an empty chord, which shows that the fit's NaN is used and not the chain's number.
    PictureReport r = NoArc();
    FitMeasurement& f = r.fit.emplace();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.found = false;
    f.centerX = f.centerY = f.radius = f.chord = f.sagitta = nan;
    f.start = f.end = f.middle = {nan, nan};
    f.tiltDeg = f.arcDeg = f.thickness = f.fitRms = nan;
    f.bendValue = std::numeric_limits<float>::quiet_NaN();
    f.warnings.Add(MeasurementWarning::NoArc);
    // The threshold is not copied this time, so the report has none and its column stays empty.
    r.warnings = f.warnings;
    r.text = FormatBendValue(f.bendValue);
    return r;
}

// A straight strip: the circle's radius is infinite, so there is none to show.
PictureReport FitStraight() {
    PictureReport r = FitFound();
    // Refers to the fit inside r, so the changes below land in the report being returned. Whatever
    // is not overwritten, such as the direction and the thickness, stays as in the found strip.
    FitMeasurement& f = *r.fit;
    f.radius = std::numeric_limits<double>::infinity();
    f.middle = {30.0, 20.55};
    f.sagitta = 0.0;
    // A bend of zero is a measurement, not a missing one: the caption becomes "0 mM", where NaN
    // would give "No arc found".
    f.bendValue = 0.0F;
    f.arcDeg = 0.0;
    f.warnings = {};
    r.warnings = {};
    r.text = FormatBendValue(f.bendValue);
    return r;
}

// The chain's worked example with two warnings, added out of their order.
PictureReport ChainFlagged() {
    // No fit is created, so the report still counts as the chain's and the fit's own columns stay
    // empty.
    PictureReport r = WorkedExample();
    r.warnings.Add(MeasurementWarning::ShortChain);
    r.warnings.Add(MeasurementWarning::ChainStartsAtBorder);
    return r;
}

// One report with the complete CSV row and JSON line expected for it. An empty pixelsPerMm means
// no scale, and so no millimetre columns. The name also becomes part of the test's name, so it
// must be unique within the suite and made of letters and digits.
struct MethodCase {
    const char* name;
    PictureReport report;
    std::optional<double> pixelsPerMm;
    std::string csv;
    std::string json;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class ResultOfEitherMethod : public testing::TestWithParam<MethodCase> {};

TEST_P(ResultOfEitherMethod, FillsTheSameColumnsAndFields) {
    const MethodCase& c = GetParam();
    EXPECT_EQ(FormatReport(OutputFormat::Csv, c.report, c.pixelsPerMm), c.csv);
    EXPECT_EQ(FormatReport(OutputFormat::Json, c.report, c.pixelsPerMm), c.json);
    // Every row has as many fields as the header: the values here hold no comma.
    const std::string header = OutputHeader(OutputFormat::Csv, c.pixelsPerMm);
    // Counts commas in the expected row, which the first check ties to the real one. The counts
    // are 25 without a scale and 29 with one; a quoted comma in a value would upset this.
    EXPECT_EQ(std::count(c.csv.begin(), c.csv.end(), ','), std::count(header.begin(), header.end(), ','));
    // Text stays the caption and the file, whatever the method.
    EXPECT_EQ(FormatReport(OutputFormat::Text, c.report, c.pixelsPerMm),
              c.report.text + "\t" + c.report.file + "\n");
}

// Each case spells out both lines in full, so a new column or field means editing every case here.
// In the scaled case 40, 5, 42.5 and 3.25 pixels become 20, 2.5, 21.25 and 1.625 mm. The straight
// strip loses only its radius, since infinity cannot be written as a number, and keeps its zero
// bend, rise and arc. The function at the end names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultOfEitherMethod,
    testing::Values(
        // The points go to the nearest pixel (halves away from zero), the rise is the sagitta, the
        // threshold the fit's own, and the warnings come in the order of their codes' list.
        MethodCase{
            "FitFound", FitFound(), std::nullopt,
            "photo.jpg,500 mM,500,40,5,10,21,50,21,30,15,200,42.5,64,48,24,false,,fit,0.5,28.0725,3.25,"
            "0.125,up,poor-fit;several-candidates,\n",
            "{\"file\":\"photo.jpg\",\"text\":\"500 "
            "mM\",\"bend\":500,\"chord\":40,\"rise\":5,\"first\":[10,21],"
            "\"last\":[50,21],\"extreme\":[30,15],\"width\":64,\"height\":48,\"depth\":24,\"alpha\":false,"
            "\"threshold\":200,\"radius\":42.5,\"method\":\"fit\",\"tilt_deg\":0.5,\"arc_deg\":28.0725,"
            "\"thickness\":3.25,\"fit_rms\":0.125,\"direction\":\"up\","
            "\"warnings\":[\"poor-fit\",\"several-candidates\"]}\n"},
        // Two pixels a millimetre halve the lengths, the thickness among them.
        MethodCase{
            "FitInMillimetres", FitFound(), 2.0,
            "photo.jpg,500 mM,500,40,5,10,21,50,21,30,15,200,42.5,20,2.5,21.25,64,48,24,false,,fit,0.5,"
            "28.0725,3.25,0.125,up,poor-fit;several-candidates,1.625,\n",
            "{\"file\":\"photo.jpg\",\"text\":\"500 "
            "mM\",\"bend\":500,\"chord\":40,\"rise\":5,\"first\":[10,21],"
            "\"last\":[50,21],\"extreme\":[30,15],\"width\":64,\"height\":48,\"depth\":24,\"alpha\":false,"
            "\"threshold\":200,\"radius\":42.5,\"chord_mm\":20,\"rise_mm\":2.5,\"radius_mm\":21.25,"
            "\"method\":\"fit\",\"tilt_deg\":0.5,\"arc_deg\":28.0725,\"thickness\":3.25,\"fit_rms\":0.125,"
            "\"direction\":\"up\",\"warnings\":[\"poor-fit\",\"several-candidates\"],\"thickness_mm\":1.625}"
            "\n"},
        // Nothing found: no number anywhere (not even the chain's 0 chord), points never met, no threshold.
        MethodCase{
            "FitNotFound", FitNotFound(), 2.0,
            "white.png,No arc found,,,,-1,-1,-1,-1,-1,-1,,,,,,3,2,32,true,,fit,,,,,,no-arc,,\n",
            "{\"file\":\"white.png\",\"text\":\"No arc found\",\"bend\":null,\"chord\":null,\"rise\":null,"
            "\"first\":[-1,-1],\"last\":[-1,-1],\"extreme\":[-1,-1],\"width\":3,\"height\":2,\"depth\":32,"
            "\"alpha\":true,\"threshold\":null,\"radius\":null,\"chord_mm\":null,\"rise_mm\":null,"
            "\"radius_mm\":null,\"method\":\"fit\",\"tilt_deg\":null,\"arc_deg\":null,\"thickness\":null,"
            "\"fit_rms\":null,\"direction\":null,\"warnings\":[\"no-arc\"],\"thickness_mm\":null}\n"},
        MethodCase{
            "FitStraight", FitStraight(), std::nullopt,
            "photo.jpg,0 mM,0,40,0,10,21,50,21,30,21,200,,64,48,24,false,,fit,0.5,0,3.25,0.125,up,,\n",
            "{\"file\":\"photo.jpg\",\"text\":\"0 mM\",\"bend\":0,\"chord\":40,\"rise\":0,\"first\":[10,21],"
            "\"last\":[50,21],\"extreme\":[30,21],\"width\":64,\"height\":48,\"depth\":24,\"alpha\":false,"
            "\"threshold\":200,\"radius\":null,\"method\":\"fit\",\"tilt_deg\":0.5,\"arc_deg\":0,"
            "\"thickness\":3.25,\"fit_rms\":0.125,\"direction\":\"up\",\"warnings\":[]}\n"},
        // The chain's warnings in the same column and field; the fit's own are empty and null.
        MethodCase{
            "ChainWithWarnings", ChainFlagged(), std::nullopt,
            "1.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false,,chain,,,,,,"
            "chain-starts-at-border;short-chain,\n",
            "{\"file\":\"1.png\",\"text\":\"1194 mM\",\"bend\":1194.0447,\"chord\":20.09975,\"rise\":6,"
            "\"first\":[10,20],\"last\":[30,22],\"extreme\":[20,28],\"width\":40,\"height\":40,\"depth\":24,"
            "\"alpha\":false,\"threshold\":null,\"radius\":11.416666,\"method\":\"chain\",\"tilt_deg\":null,"
            "\"arc_deg\":null,\"thickness\":null,\"fit_rms\":null,\"direction\":null,"
            "\"warnings\":[\"chain-starts-at-border\",\"short-chain\"]}\n"}),
    [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

TEST(FormatReport, ADownwardArcSaysSo) {
    PictureReport r = FitFound();
    r.fit->direction = ArcDirection::Down;
    // The fit error of 0.125 is part of the search text, so the word is found only right after
    // that column and not just somewhere in the row.
    EXPECT_NE(FormatReport(OutputFormat::Csv, r).find(",0.125,down,"), std::string::npos);
    EXPECT_NE(FormatReport(OutputFormat::Json, r).find("\"direction\":\"down\""), std::string::npos);
}

// A report and the exact line expected for it; an empty message means that nothing is to be
// printed.
struct WarningMessageCase {
    const char* name;
    PictureReport report;
    std::string message;
};

// Needed for the same reason as the printer of MethodCase: failures then show the case's name.
void PrintTo(const WarningMessageCase& c, std::ostream* os) { *os << c.name; }

class WarningMessages : public testing::TestWithParam<WarningMessageCase> {};

// The line gives the file, its caption and then the codes, separated by a comma and a space,
// whereas the CSV column joins the same codes with semicolons.
TEST_P(WarningMessages, NameTheFileTheResultAndTheCodes) {
    EXPECT_EQ(WarningMessage(GetParam().report), GetParam().message);
}

// Combines a load error with a warning to show which one wins: no warning line is expected,
// because the error message already speaks for this picture.
PictureReport UnreadableWithAWarning() {
    PictureReport r = Unreadable();
    r.warnings.Add(MeasurementWarning::NoArc);
    return r;
}

// Covers two codes added in reverse, a fit without a result, and the two ways to get no message:
// no warnings at all, or a picture that was not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, WarningMessages,
    testing::Values(
        WarningMessageCase{"TwoCodesInTheirOrder", ChainFlagged(),
                           "bowmeter-cli: 1.png: 1194 mM (warning: chain-starts-at-border, short-chain)\n"},
        WarningMessageCase{"FitFoundNothing", FitNotFound(),
                           "bowmeter-cli: white.png: No arc found (warning: no-arc)\n"},
        WarningMessageCase{"NoWarningNoMessage", WorkedExample(), ""},
        WarningMessageCase{"UnreadHasOnlyItsError", UnreadableWithAWarning(), ""}),
    [](const testing::TestParamInfo<WarningMessageCase>& info) { return std::string(info.param.name); });

TEST(ShortestFloat, ReadsBackAsTheSameFloat) {
    // The values include the hard ends of the type: 3.4028235e38 is the largest float, 1e-45
    // rounds to the smallest one above zero, and 16777216 is 2^24, after which not every whole
    // number fits. 0.1 and 1/3 have no exact binary form.
    for (const float value : {20.09975F, 1194.0447F, 12.806249F, 624.69507F, 0.1F, 1.0F / 3.0F, 16777216.0F,
                              3.4028235e38F, 1e-45F, 0.0F, -2.5F}) {
        const std::string text = ShortestFloat(value);
        // from_chars leaves its target alone when it fails, so back would stay 0 and the case 0.0
        // would pass on the value alone; the check of ec rules that out.
        float back = 0.0F;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(ec, std::errc()) << text;
        // Parsing stops quietly at the first character that does not belong to a number, so the
        // end pointer must be compared to prove that the whole text was read.
        EXPECT_EQ(ptr, text.data() + text.size()) << text;
        EXPECT_EQ(back, value) << text;
    }
    EXPECT_EQ(ShortestFloat(static_cast<float>(std::sqrt(404.0))), "20.09975");
    // A whole number is written without a decimal point; the rows above rely on this for values
    // such as the rise.
    EXPECT_EQ(ShortestFloat(6.0F), "6");
}

// One input with its expected form in each format. The JSON text includes the surrounding quotes,
// while a CSV field has them only when its content calls for them.
struct EscapeCase {
    const char* name;
    std::string input;
    std::string csv;
    std::string json;
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, CsvAndJson) {
    EXPECT_EQ(CsvField(GetParam().input), GetParam().csv);
    EXPECT_EQ(JsonString(GetParam().input), GetParam().json);
}

// CSV quotes a field for a comma, a quote or a line break and doubles inner quotes; tabs, other
// control bytes and invalid UTF-8 pass through unchanged. JSON escapes control characters, 0x7F
// among them, and puts U+FFFD (EF BF BD) in place of each byte that is not valid UTF-8: the
// cut-off E2 82 gives two of them, the encoded surrogate ED A0 80 three. The explicit length of 6
// takes exactly the six bytes of the control character case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Escaping,
    testing::Values(EscapeCase{"Plain", "dir/1.png", "dir/1.png", "\"dir/1.png\""},
                    EscapeCase{"Comma", "a,b.png", "\"a,b.png\"", "\"a,b.png\""},
                    EscapeCase{"Quote", "say \"hi\".png", "\"say \"\"hi\"\".png\"", "\"say \\\"hi\\\".png\""},
                    EscapeCase{"Newlines", "a\nb\rc", "\"a\nb\rc\"", "\"a\\nb\\rc\""},
                    EscapeCase{"Backslash", "a\\b", "a\\b", "\"a\\\\b\""},
                    EscapeCase{"ControlCharacters", std::string("\t\b\f\x01\x1f\x7f", 6),
                               std::string("\t\b\f\x01\x1f\x7f", 6), "\"\\t\\b\\f\\u0001\\u001f\\u007f\""},
                    EscapeCase{"ValidUtf8Kept", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
                    EscapeCase{"Latin1ByteReplaced", "caf\xE9.png", "caf\xE9.png", "\"caf\xEF\xBF\xBD.png\""},
                    EscapeCase{"TruncatedSequenceReplaced", "a\xE2\x82", "a\xE2\x82",
                               "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    EscapeCase{"OverlongReplaced", "\xC0\xAF", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    EscapeCase{"SurrogateReplaced", "\xED\xA0\x80", "\xED\xA0\x80",
                               "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    EscapeCase{"Empty", "", "", "\"\""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(FormatReport, ErrorKindIsTheLastCsvColumnAndJsonField) {
    // Each kind by its word; a picture not read and a marked picture not written give it alike.
    const struct {
        OutcomeKind kind;
        // The word is part of the output that other programs may read, so it is spelled out here
        // rather than derived from the enumerator.
        const char* word;
    } cases[] = {
        {OutcomeKind::Damaged, "damaged"},
        {OutcomeKind::TooLarge, "too-large"},
        {OutcomeKind::OutOfMemory, "out-of-memory"},
        {OutcomeKind::NotSupported, "not-supported"},
        {OutcomeKind::NotAPicture, "not-a-picture"},
        {OutcomeKind::System, "system"},
        {OutcomeKind::CannotEncode, "cannot-encode"},
        {OutcomeKind::NothingLoaded, "nothing-loaded"},
        {OutcomeKind::Internal, "internal"},
    };
    // Runs nine kinds through two failures and two scales, 36 combinations in all.
    for (const auto& c : cases) {
        PictureReport unread = Unreadable();
        unread.errorKind = c.kind;
        PictureReport unwritten = WorkedExample();
        unwritten.output = "out/1.png";
        // The reason has no comma, which keeps the plain comma count below equal to the number of
        // fields less one.
        unwritten.saveError = "the reason";
        unwritten.errorKind = c.kind;
        for (const PictureReport& r : {unread, unwritten}) {
            for (const std::optional<double> scale : {std::optional<double>(), std::optional<double>(2.0)}) {
                const std::string header = OutputHeader(OutputFormat::Csv, scale);
                const std::string row = FormatReport(OutputFormat::Csv, r, scale);
                // The leading comma makes the word a whole field, so a longer word with the same
                // ending would not pass.
                EXPECT_TRUE(row.ends_with(std::string(",") + c.word + "\n")) << row;
                EXPECT_EQ(std::count(row.begin(), row.end(), ','),
                          std::count(header.begin(), header.end(), ','))
                    << row;
                const std::string json = FormatReport(OutputFormat::Json, r, scale);
                EXPECT_TRUE(json.ends_with(std::string(",\"error_kind\":\"") + c.word + "\"}\n")) << json;
            }
        }
    }
    // Nothing failed: the column is empty and JSON has no such field.
    const PictureReport measured = WorkedExample();
    // The two commas before the line end enclose the empty warnings column and precede the empty
    // error kind.
    EXPECT_TRUE(FormatReport(OutputFormat::Csv, measured).ends_with(",,\n"));
    EXPECT_EQ(FormatReport(OutputFormat::Json, measured).find("error_kind"), std::string::npos);
}

TEST(FormatReport, NamesWithControlCharactersAreQuotedInTextAndOnStandardError) {
    PictureReport measured = WorkedExample();
    // Written raw, this name would break the text row in two, and the second half would read like
    // a result of 99999 mM for strip-02.png.
    measured.file = "strip.png\n99999 mM\tstrip-02.png";
    measured.warnings.Add(MeasurementWarning::ShortChain);
    // Names are quoted the way a shell would accept them: ordinary stretches in single quotes,
    // control characters as $'\n' or $'\t'. Plain names such as 1.png stay unquoted, as the
    // earlier tests expect.
    EXPECT_EQ(FormatReport(OutputFormat::Text, measured),
              "1194 mM\t'strip.png'$'\\n''99999 mM'$'\\t''strip-02.png'\n");
    EXPECT_EQ(
        WarningMessage(measured),
        "bowmeter-cli: 'strip.png'$'\\n''99999 mM'$'\\t''strip-02.png': 1194 mM (warning: short-chain)\n");
    // CSV and JSON keep the name as it is, in their own escapes.
    EXPECT_TRUE(
        FormatReport(OutputFormat::Csv, measured).starts_with("\"strip.png\n99999 mM\tstrip-02.png\","));
    PictureReport unread = Unreadable();
    // The name starts with a control character, so the quoted form opens with an empty pair of
    // quotes. Escape is written in octal as \033 and the bell as \a, so neither reaches the
    // terminal as a raw byte.
    unread.file = "\x1B]0;owned\x07.png";
    EXPECT_EQ(ErrorMessages(unread), "bowmeter-cli: ''$'\\033'']0;owned'$'\\a''.png': not a PNG file\n");
    PictureReport unwritten = WorkedExample();
    // The output path goes through the same quoting as the file name, since it takes that name's
    // place in the message about a failed save.
    unwritten.output = "out/\x1B[2J.png";
    unwritten.saveError = "permission denied";
    EXPECT_EQ(ErrorMessages(unwritten), "bowmeter-cli: 'out/'$'\\033''[2J.png': permission denied\n");
}

}  // namespace
}  // namespace bowmeter::cli
