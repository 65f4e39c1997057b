/*
 * Turns PictureReports into text, CSV or JSON output and into error messages. FormatReport picks
 * the format and hands on to the row and object builders, which use CsvField, JsonString and
 * ShortestFloat for single values. OutputHeader sets the CSV columns and CsvRow fills them in the
 * same order, so a column added to one has to be added to the other, and both need the same choice
 * of scale. JSON strings let well-formed UTF-8 through and have other bytes from 0x80 up replaced.
 */
#include "cli/result_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/arc_dimensions.h"

namespace bowmeter::cli {

// Gives the length in bytes of the well-formed UTF-8 sequence at i, or 0 when there is none; i
// must lie inside text. The lead byte fixes the length and the range of the second byte. E2 82 AC
// gives 3, while E0 80 80 gives 0 because its second byte is below 0xA0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range the second byte must lie in
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
    // character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would spell a value under U+0800 in too many bytes;
        // after 0xED one above 0x9F would give a surrogate, U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 the floor of 0x90 rules out values under U+10000, and after 0xF4 the ceiling
        // of 0x8F stops at U+10FFFF, the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of text is turned down before
    // byte reads past it.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

namespace {

// JSON has no number for infinity or NaN, so such a value becomes null.
std::string NumberOrNull(float value) { return std::isfinite(value) ? ShortestFloat(value) : "null"; }

std::string JsonPoint(int x, int y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; }

std::string CsvNumber(float value) { return std::isfinite(value) ? ShortestFloat(value) : ""; }

// The fields after the original ones, in CSV: the threshold, the radius and, with a scale, the lengths in
// millimetres; each empty where there is none.
// The picture as loaded, as JSON has it, and why its marked picture could not be written (empty when it was).
std::string CsvPictureFields(const PictureReport& r) {
    return "," + std::to_string(r.width) + "," + std::to_string(r.height) + "," + std::to_string(r.depth) +
           "," + (r.alpha ? "true" : "false") + "," + CsvField(r.saveError.value_or(""));
}

std::string CsvAddedFields(const PictureReport& r, std::optional<double> pixelsPerMm) {
    std::string fields =
        "," + (r.threshold ? std::to_string(*r.threshold) : "") + "," + CsvNumber(RadiusOf(r.measurement));
    // OutputHeader adds its three millimetre columns under the same condition, which keeps rows
    // and header aligned.
    if (pixelsPerMm) {
        const ArcLengthsMm mm = InMillimetres(r.measurement, *pixelsPerMm);
        fields += "," + CsvNumber(mm.chord) + "," + CsvNumber(mm.rise) + "," + CsvNumber(mm.radius);
    }
    return fields;
}

// The same in JSON: "threshold" (null without Grey), "radius", and "chord_mm", "rise_mm", "radius_mm".
std::string JsonAddedFields(const PictureReport& r, std::optional<double> pixelsPerMm) {
    std::string fields = ",\"threshold\":" + (r.threshold ? std::to_string(*r.threshold) : "null") +
                         ",\"radius\":" + NumberOrNull(RadiusOf(r.measurement));
    if (pixelsPerMm) {
        const ArcLengthsMm mm = InMillimetres(r.measurement, *pixelsPerMm);
        fields += ",\"chord_mm\":" + NumberOrNull(mm.chord) + ",\"rise_mm\":" + NumberOrNull(mm.rise) +
                  ",\"radius_mm\":" + NumberOrNull(mm.radius);
    }
    return fields;
}

std::string CsvRow(const PictureReport& r, std::optional<double> pixelsPerMm) {
    const ArcMeasurement& m = r.measurement;
    std::string row = CsvField(r.file) + "," + CsvField(r.text) + ",";
    // A bend that isn't finite leaves its column empty; the comma after it is still written, so
    // later values keep their places.
    if (std::isfinite(m.bendValue)) {
        row += ShortestFloat(m.bendValue);
    }
    row += "," + ShortestFloat(m.chordLength) + "," + std::to_string(RiseOf(m));
    for (const int v : {m.firstX, m.firstY, m.lastX, m.lastY, m.extremeX, m.extremeY}) {
        row += "," + std::to_string(v);
    }
    return row + CsvAddedFields(r, pixelsPerMm) + CsvPictureFields(r) + "\n";
}

// A picture that could not be read: its name and why, every other column empty, so that each picture
// given has its row.
std::string CsvFailedRow(const PictureReport& r, std::optional<double> pixelsPerMm) {
    const std::string header = OutputHeader(OutputFormat::Csv, pixelsPerMm);
    // There is one comma fewer than there are columns. Without a scale that is 17 commas for 18
    // columns: 16 follow the file name and one more precedes the error, which puts it in the last
    // column.
    const auto columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), ','));
    return CsvField(r.file) + std::string(columns - 1, ',') + "," + CsvField(r.loadError.value_or("")) + "\n";
}

std::string JsonObject(const PictureReport& r, std::optional<double> pixelsPerMm) {
    if (!r.Measured()) {
        return "{\"file\":" + JsonString(r.file) + ",\"error\":" + JsonString(*r.loadError) + "}\n";
    }
    const ArcMeasurement& m = r.measurement;
    std::string line =
        "{\"file\":" + JsonString(r.file) + ",\"text\":" + JsonString(r.text) +
        ",\"bend\":" + NumberOrNull(m.bendValue) + ",\"chord\":" + NumberOrNull(m.chordLength) +
        ",\"rise\":" + std::to_string(RiseOf(m)) + ",\"first\":" + JsonPoint(m.firstX, m.firstY) +
        ",\"last\":" + JsonPoint(m.lastX, m.lastY) + ",\"extreme\":" + JsonPoint(m.extremeX, m.extremeY) +
        ",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) +
        ",\"depth\":" + std::to_string(r.depth) + ",\"alpha\":" + (r.alpha ? "true" : "false") +
        JsonAddedFields(r, pixelsPerMm);
    // The measurement stands even when the marked picture could not be written; the error says so.
    if (r.saveError) {
        line += ",\"output\":" + JsonString(r.output.value_or("")) + ",\"error\":" + JsonString(*r.saveError);
    }
    return line + "}\n";
}

}  // namespace

std::string OutputHeader(OutputFormat format, std::optional<double> pixelsPerMm) {
    if (format != OutputFormat::Csv) {
        return "";
    }
    return std::string(
               "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,"
               "radius") +
           (pixelsPerMm ? ",chord_mm,rise_mm,radius_mm" : "") + ",width,height,depth,alpha,error\n";
}

std::string FormatReport(OutputFormat format, const PictureReport& report,
                         std::optional<double> pixelsPerMm) {
    switch (format) {
        case OutputFormat::Text:
            // A picture that failed to load gives no line in this format; its reason comes from
            // ErrorMessages.
            return report.Measured() ? report.text + "\t" + report.file + "\n" : "";
        case OutputFormat::Csv:
            return report.Measured() ? CsvRow(report, pixelsPerMm) : CsvFailedRow(report, pixelsPerMm);
        case OutputFormat::Json:
            return JsonObject(report, pixelsPerMm);
    }
    return "";
}

std::string ErrorMessages(const PictureReport& report) {
    std::string messages;
    const std::string prefix = std::string(kProgramName) + ": ";
    if (report.loadError) {
        messages += prefix + report.file + ": " + *report.loadError + "\n";
    }
    if (report.saveError) {
        messages += prefix + report.output.value_or("") + ": " + *report.saveError + "\n";
    }
    return messages;
}

std::string ShortestFloat(float value) {
    // Without a format argument to_chars writes the shortest text that reads back as the same float.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    return {buffer.data(), result.ptr};
}

std::string CsvField(std::string_view text) {
    // Text without a comma, quote or line break goes out bare. Otherwise it is wrapped in quotes
    // and inner quotes are doubled: a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

// Appends one sequence to out and returns how many bytes of text it used. That is at least 1, so a
// loop that adds it to its index moves on even over bad bytes.
std::size_t AppendUtf8Sequence(std::string_view text, std::size_t i, std::string& out) {
    const std::size_t length = Utf8SequenceLength(text, i);
    // Just one byte is given up, so a valid character right after a broken sequence survives: E2
    // 82 41 gives two replacement characters and then A.
    if (length == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
        return 1;
    }
    out.append(text.substr(i, length));
    return length;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // i moves on by the whole sequence here, so the continue has to skip the ++i meant for
        // single-byte characters.
        if (c >= 0x80) {
            i += AppendUtf8Sequence(text, i, out);
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    constexpr std::string_view kHex = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace bowmeter::cli
