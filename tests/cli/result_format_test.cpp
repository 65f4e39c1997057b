/*
 * Pins the exact output of the result formatters by comparing strings, so a changed separator, key
 * order or digit fails a test. Three builders fill in reports by hand and no picture is read: one
 * with a measured arc, one with no arc and one that could not be loaded. The FormatReport tests
 * take such a report, in places set a threshold, a scale or a save error on it, and compare the
 * text, CSV and JSON forms. The tests after them take the number and string helpers by themselves,
 * with awkward floats and with bytes that need escaping.
 */
#include "cli/result_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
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
    ArcMeasurement& m = r.measurement;
    m.firstX = 10;
    m.firstY = 20;
    m.lastX = 30;
    m.lastY = 22;
    m.extremeX = 20;
    m.extremeY = 28;
    // From (10,20) to (30,22) is 20 columns and 2 rows, so the chord is sqrt(400 + 4).
    m.chordLength = static_cast<float>(std::sqrt(404.0));
    // The rise is counted from the last point's row, 28 - 22 = 6, and 6 * 4000 = 24000. The
    // divisor is the chord already rounded to float; the expected digits 1194.0447 belong to that
    // quotient.
    m.bendValue = static_cast<float>(24000.0 / static_cast<double>(m.chordLength));
    r.text = FormatBendValue(m.bendValue);
    return r;
}

PictureReport NoArc() {
    PictureReport r;
    r.file = "white.png";
    r.width = 3;
    r.height = 2;
    r.depth = 32;
    r.alpha = true;
    // NaN stands for "no number". The points keep their defaults, which the expected rows below
    // show as -1.
    r.measurement.bendValue = std::numeric_limits<float>::quiet_NaN();
    r.text = FormatBendValue(r.measurement.bendValue);
    return r;
}

// Only the name and the error are set; the other members keep their defaults, and the formatters
// must not print those as if they were results.
PictureReport Unreadable() {
    PictureReport r;
    r.file = "broken.png";
    r.loadError = "not a PNG file";
    return r;
}

TEST(FormatReport, WorkedExampleInEveryFormat) {
    const PictureReport r = WorkedExample();
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "1194 mM\t1.png\n");
    EXPECT_EQ(OutputHeader(OutputFormat::Csv),
              "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,"
              "width,height,depth,alpha,error\n");
    // R = (404 / 4 + 6^2) / (2 * 6) = 137 / 12
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r),
              "1.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false,\n");
    // JSON does not follow the CSV column order: width, height, depth and alpha come before
    // threshold and radius, and each point is a pair. An unset threshold is null here but an empty
    // field in CSV.
    EXPECT_EQ(
        FormatReport(OutputFormat::Json, r),
        "{\"file\":\"1.png\",\"text\":\"1194 mM\",\"bend\":1194.0447,\"chord\":20.09975,\"rise\":6,"
        "\"first\":[10,20],\"last\":[30,22],\"extreme\":[20,28],\"width\":40,\"height\":40,\"depth\":24,"
        "\"alpha\":false,\"threshold\":null,\"radius\":11.416666}\n");
    EXPECT_EQ(ErrorMessages(r), "");
    // Only CSV has a header line, so a caller can print the header in every format without a
    // special case.
    EXPECT_EQ(OutputHeader(OutputFormat::Text), "");
    EXPECT_EQ(OutputHeader(OutputFormat::Json), "");
}

TEST(FormatReport, NoNumberGivesEmptyBendAndNull) {
    const PictureReport r = NoArc();
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "No arc found\twhite.png\n");
    // Only bend and radius are left empty, because they have no value without an arc. Chord and
    // rise are plain zeros and the coordinates stay at -1.
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r),
              "white.png,No arc found,,0,0,-1,-1,-1,-1,-1,-1,,,3,2,32,true,\n");
    EXPECT_EQ(FormatReport(OutputFormat::Json, r),
              "{\"file\":\"white.png\",\"text\":\"No arc found\",\"bend\":null,\"chord\":0,\"rise\":0,"
              "\"first\":[-1,-1],\"last\":[-1,-1],\"extreme\":[-1,-1],\"width\":3,\"height\":2,\"depth\":32,"
              "\"alpha\":true,\"threshold\":null,\"radius\":null}\n");
}

// The threshold Grey used, and with a scale the lengths in millimetres: 2 pixels a millimetre halves them.
TEST(FormatReport, ThresholdAndMillimetres) {
    PictureReport r = WorkedExample();
    r.threshold = 128;
    EXPECT_EQ(OutputHeader(OutputFormat::Csv, 2.0),
              "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,radius,"
              "chord_mm,rise_mm,radius_mm,width,height,depth,alpha,error\n");
    // The pixel columns keep their values and the millimetre ones are added after radius: 20.09975
    // / 2 = 10.049875, 6 / 2 = 3 and 11.416666 / 2 = 5.708333.
    EXPECT_EQ(
        FormatReport(OutputFormat::Csv, r, 2.0),
        "1.png,1194 "
        "mM,1194.0447,20.09975,6,10,20,30,22,20,28,128,11.416666,10.049875,3,5.708333,40,40,24,false,\n");
    EXPECT_TRUE(FormatReport(OutputFormat::Json, r, 2.0)
                    .ends_with(",\"threshold\":128,\"radius\":11.416666,\"chord_mm\":10.049875,\"rise_mm\":3,"
                               "\"radius_mm\":5.708333}\n"));
    EXPECT_EQ(FormatReport(OutputFormat::Text, r, 2.0), "1194 mM\t1.png\n");  // text stays as it was
    // No arc: every length is empty or null.
    PictureReport none = NoArc();
    // Zero is a real threshold and must be printed as 0; a test for non-zero in the formatter
    // would turn it into an empty field.
    none.threshold = 0;
    EXPECT_EQ(FormatReport(OutputFormat::Csv, none, 2.0),
              "white.png,No arc found,,0,0,-1,-1,-1,-1,-1,-1,0,,,,,3,2,32,true,\n");
    EXPECT_TRUE(FormatReport(OutputFormat::Json, none, 2.0)
                    .ends_with(",\"threshold\":0,\"radius\":null,\"chord_mm\":null,\"rise_mm\":null,"
                               "\"radius_mm\":null}\n"));
}

TEST(FormatReport, UnreadablePictureHasOnlyItsNameAndErrorInCsvAndJson) {
    const PictureReport r = Unreadable();
    // Text has no line for a picture without a result; its error comes from ErrorMessages alone.
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "");
    // Every column but the first and the last is empty, with the millimetres too.
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r), "broken.png" + std::string(17, ',') + "not a PNG file\n");
    // The 18 columns need 17 commas, and the three millimetre columns raise that to 20, which
    // keeps the error under its heading.
    EXPECT_EQ(FormatReport(OutputFormat::Csv, r, 2.0),
              "broken.png" + std::string(20, ',') + "not a PNG file\n");
    EXPECT_EQ(FormatReport(OutputFormat::Json, r),
              "{\"file\":\"broken.png\",\"error\":\"not a PNG file\"}\n");
    EXPECT_EQ(ErrorMessages(r), "bowmeter-cli: broken.png: not a PNG file\n");
}

TEST(FormatReport, UnwritablePictureKeepsItsMeasurementAndNamesTheOutput) {
    PictureReport r = WorkedExample();
    r.output = "out/1.png";
    r.saveError = "permission denied";
    EXPECT_EQ(FormatReport(OutputFormat::Text, r), "1194 mM\t1.png\n");
    // A failed save does not void the measurement: the row is the usual one with the error in its
    // last field. CSV has no column for the output path, so that path shows up only in JSON and in
    // the message.
    EXPECT_EQ(
        FormatReport(OutputFormat::Csv, r),
        "1.png,1194 mM,1194.0447,20.09975,6,10,20,30,22,20,28,,11.416666,40,40,24,false,permission denied\n");
    const std::string json = FormatReport(OutputFormat::Json, r);
    EXPECT_TRUE(
        json.ends_with(",\"radius\":11.416666,\"output\":\"out/1.png\",\"error\":\"permission denied\"}\n"))
        << json;
    // The message names the path that could not be written, not the picture that was read.
    EXPECT_EQ(ErrorMessages(r), "bowmeter-cli: out/1.png: permission denied\n");
}

TEST(ShortestFloat, ReadsBackAsTheSameFloat) {
    // The list covers values with no exact decimal form (0.1, 1/3), 2^24, the largest float, the
    // smallest subnormal, zero and a negative number.
    for (const float value : {20.09975F, 1194.0447F, 12.806249F, 624.69507F, 0.1F, 1.0F / 3.0F, 16777216.0F,
                              3.4028235e38F, 1e-45F, 0.0F, -2.5F}) {
        const std::string text = ShortestFloat(value);
        float back = 0.0F;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(ec, std::errc()) << text;
        // The parse must reach the end of the text, otherwise trailing characters would go
        // unnoticed.
        EXPECT_EQ(ptr, text.data() + text.size()) << text;
        EXPECT_EQ(back, value) << text;
    }
    EXPECT_EQ(ShortestFloat(static_cast<float>(std::sqrt(404.0))), "20.09975");
    EXPECT_EQ(ShortestFloat(6.0F), "6");
}

// One input with its expected form in each format. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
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

// CSV adds quotes only for a comma, a quote or a line break, doubles inner quotes and passes other
// bytes through, even malformed ones. JSON always adds quotes and must stay valid UTF-8, so each
// malformed byte becomes its own U+FFFD (EF BF BD): the cut-off E2 82 gives two, the surrogate ED
// A0 80 three.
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

}  // namespace
}  // namespace bowmeter::cli
