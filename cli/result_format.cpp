#include "cli/result_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cli/shell_quote.h"
#include "core/arc_dimensions.h"
#include "core/drawing_surface.h"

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

// A finite number as ShortestFloat writes it; none for infinity and NaN.
Shown Number(float value) { return std::isfinite(value) ? Shown(ShortestFloat(value)) : std::nullopt; }
Shown Number(double value) { return Number(static_cast<float>(value)); }

std::string CsvText(const Shown& value) { return value.value_or(""); }
std::string JsonText(const Shown& value) { return value.value_or("null"); }

// A fit's point as the whole pixel it lies in: pixel (x, y) covers x - 0.5 .. x + 0.5, so the nearest
// whole numbers. -1, as the chain gives for a point never met, when there is none.
Point PixelOf(const FitPoint& p) {
    constexpr double kFarthest = 1e9;  // beyond any picture, and within an int
    if (!(std::abs(p.x) < kFarthest && std::abs(p.y) < kFarthest)) {
        return {-1, -1};
    }
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}

ShownResult ShownChain(const ArcMeasurement& m, std::optional<double> pixelsPerMm) {
    ShownResult shown;
    shown.bend = Number(m.bendValue);
    shown.chord = Number(m.chordLength);
    shown.rise = std::to_string(RiseOf(m));
    shown.first = {m.firstX, m.firstY};
    shown.last = {m.lastX, m.lastY};
    shown.extreme = {m.extremeX, m.extremeY};
    shown.radius = Number(RadiusOf(m));
    if (pixelsPerMm) {
        const ArcLengthsMm mm = InMillimetres(m, *pixelsPerMm);
        shown.chordMm = Number(mm.chord);
        shown.riseMm = Number(mm.rise);
        shown.radiusMm = Number(mm.radius);
    }
    shown.method = "chain";
    return shown;
}

ShownResult ShownFit(const FitMeasurement& fit, std::optional<double> pixelsPerMm) {
    ShownResult shown;
    shown.bend = Number(fit.bendValue);
    // A measurement that found nothing shows no number, whatever its fields hold.
    const bool found = fit.found;
    const auto number = [found](double value) { return found ? Number(value) : std::nullopt; };
    shown.chord = number(fit.chord);
    shown.rise = number(fit.sagitta);
    const FitPoint none{std::nan(""), std::nan("")};
    shown.first = PixelOf(found ? fit.start : none);
    shown.last = PixelOf(found ? fit.end : none);
    shown.extreme = PixelOf(found ? fit.middle : none);
    shown.radius = number(fit.radius);  // none for a straight strip, whose radius is infinite
    shown.method = "fit";
    shown.tiltDeg = number(fit.tiltDeg);
    shown.arcDeg = number(fit.arcDeg);
    shown.thickness = number(fit.thickness);
    shown.fitRms = number(fit.fitRms);
    if (found) {
        shown.direction = fit.direction == ArcDirection::Up ? "up" : "down";
    }
    if (pixelsPerMm) {
        const auto inMm = [&](double pixels) { return number(pixels / *pixelsPerMm); };
        shown.chordMm = inMm(fit.chord);
        shown.riseMm = inMm(fit.sagitta);
        shown.radiusMm = inMm(fit.radius);
        shown.thicknessMm = inMm(fit.thickness);
    }
    return shown;
}

std::string JsonPoint(Point p) { return "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "]"; }

std::string Threshold(const PictureReport& r, const char* none) {
    return r.threshold ? std::to_string(*r.threshold) : none;
}

std::string JsonWarnings(const MeasurementWarnings& warnings) {
    std::string list = "[";
    for (const MeasurementWarning warning : warnings.List()) {
        list += (list.size() > 1 ? "," : "") + JsonString(WarningCode(warning));
    }
    return list + "]";
}

std::string CsvRow(const PictureReport& r, std::optional<double> pixelsPerMm) {
    const ShownResult s = ShownOf(r, pixelsPerMm);
    std::string row = CsvField(r.file) + "," + CsvField(r.text) + "," + CsvText(s.bend) + "," +
                      CsvText(s.chord) + "," + CsvText(s.rise);
    for (const Point p : {s.first, s.last, s.extreme}) {
        row += "," + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    row += "," + Threshold(r, "") + "," + CsvText(s.radius);
    if (pixelsPerMm) {
        row += "," + CsvText(s.chordMm) + "," + CsvText(s.riseMm) + "," + CsvText(s.radiusMm);
    }
    // The picture as loaded, as JSON has it, and why its marked picture could not be written (empty when
    // it was).
    row += "," + std::to_string(r.width) + "," + std::to_string(r.height) + "," + std::to_string(r.depth) +
           "," + (r.alpha ? "true" : "false") + "," + CsvField(r.saveError.value_or(""));
    row += "," + s.method + "," + CsvText(s.tiltDeg) + "," + CsvText(s.arcDeg) + "," + CsvText(s.thickness) +
           "," + CsvText(s.fitRms) + "," + CsvText(s.direction) + "," + CsvField(r.warnings.Joined(";"));
    if (pixelsPerMm) {
        row += "," + CsvText(s.thicknessMm);
    }
    return row + "," + std::string(ErrorKindName(r.errorKind)) + "\n";
}

// A picture that could not be read: its name and why, every other column empty, so that each picture
// given has its row.
std::string CsvFailedRow(const PictureReport& r, std::optional<double> pixelsPerMm) {
    // The error column is no longer the last: the columns that came with the fit follow it, and the
    // error's kind is last of all.
    const std::string header = OutputHeader(OutputFormat::Csv, pixelsPerMm);
    const std::string_view columns = std::string_view(header).substr(0, header.rfind(",error_kind"));
    const std::size_t error = columns.find(",error,");
    const std::string_view first = columns.substr(0, error);
    const std::string_view rest = columns.substr(error + 1);
    const auto before = static_cast<std::size_t>(std::count(first.begin(), first.end(), ','));
    const auto after = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ','));
    return CsvField(r.file) + std::string(before, ',') + "," + CsvField(r.loadError.value_or("")) +
           std::string(after, ',') + "," + std::string(ErrorKindName(r.errorKind)) + "\n";
}

std::string JsonObject(const PictureReport& r, std::optional<double> pixelsPerMm) {
    if (!r.Measured()) {
        return "{\"file\":" + JsonString(r.file) + ",\"error\":" + JsonString(*r.loadError) +
               ",\"error_kind\":" + JsonString(ErrorKindName(r.errorKind)) + "}\n";
    }
    const ShownResult s = ShownOf(r, pixelsPerMm);
    std::string line = "{\"file\":" + JsonString(r.file) + ",\"text\":" + JsonString(r.text) +
                       ",\"bend\":" + JsonText(s.bend) + ",\"chord\":" + JsonText(s.chord) +
                       ",\"rise\":" + JsonText(s.rise) + ",\"first\":" + JsonPoint(s.first) +
                       ",\"last\":" + JsonPoint(s.last) + ",\"extreme\":" + JsonPoint(s.extreme) +
                       ",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) +
                       ",\"depth\":" + std::to_string(r.depth) +
                       ",\"alpha\":" + (r.alpha ? "true" : "false") +
                       ",\"threshold\":" + Threshold(r, "null") + ",\"radius\":" + JsonText(s.radius);
    if (pixelsPerMm) {
        line += ",\"chord_mm\":" + JsonText(s.chordMm) + ",\"rise_mm\":" + JsonText(s.riseMm) +
                ",\"radius_mm\":" + JsonText(s.radiusMm);
    }
    // The measurement stands even when the marked picture could not be written; the error says so.
    if (r.saveError) {
        line += ",\"output\":" + JsonString(r.output.value_or("")) + ",\"error\":" + JsonString(*r.saveError);
    }
    // Added after every field that came before them, as in CSV, so that a line read by its start stays as
    // it was.
    const auto word = [](const Shown& value) { return value ? JsonString(*value) : std::string("null"); };
    line += ",\"method\":" + JsonString(s.method) + ",\"tilt_deg\":" + JsonText(s.tiltDeg) +
            ",\"arc_deg\":" + JsonText(s.arcDeg) + ",\"thickness\":" + JsonText(s.thickness) +
            ",\"fit_rms\":" + JsonText(s.fitRms) + ",\"direction\":" + word(s.direction) +
            ",\"warnings\":" + JsonWarnings(r.warnings);
    if (pixelsPerMm) {
        line += ",\"thickness_mm\":" + JsonText(s.thicknessMm);
    }
    // Last, as in CSV, and only beside an error.
    if (r.saveError) {
        line += ",\"error_kind\":" + JsonString(ErrorKindName(r.errorKind));
    }
    return line + "}\n";
}

}  // namespace

ShownResult ShownOf(const PictureReport& r, std::optional<double> pixelsPerMm) {
    return r.fit ? ShownFit(*r.fit, pixelsPerMm) : ShownChain(r.measurement, pixelsPerMm);
}

std::string OutputHeader(OutputFormat format, std::optional<double> pixelsPerMm,
                         const std::optional<BendLimits>& limits) {
    if (format != OutputFormat::Csv) {
        return "";
    }
    return std::string(
               "file,text,bend,chord,rise,first_x,first_y,last_x,last_y,extreme_x,extreme_y,threshold,"
               "radius") +
           (pixelsPerMm ? ",chord_mm,rise_mm,radius_mm" : "") + ",width,height,depth,alpha,error" +
           ",method,tilt_deg,arc_deg,thickness,fit_rms,direction,warnings" +
           (pixelsPerMm ? ",thickness_mm" : "") + ",error_kind" + (limits ? ",verdict" : "") + "\n";
}

std::string FormatReport(OutputFormat format, const PictureReport& report, std::optional<double> pixelsPerMm,
                         const std::optional<BendLimits>& limits) {
    // A picture not read has no bend: its verdict is empty, as for no arc.
    const std::string verdict =
        limits && report.Measured() ? std::string(Verdict(report.Bend(), *limits)) : std::string();
    switch (format) {
        case OutputFormat::Text:
            if (!report.Measured()) {
                return "";
            }
            return report.text + (verdict.empty() ? "" : " (" + verdict + ")") + "\t" +
                   ShownName(report.file) + "\n";
        case OutputFormat::Csv: {
            std::string row =
                report.Measured() ? CsvRow(report, pixelsPerMm) : CsvFailedRow(report, pixelsPerMm);
            if (limits) {
                row.insert(row.size() - 1, "," + verdict);
            }
            return row;
        }
        case OutputFormat::Json: {
            std::string line = JsonObject(report, pixelsPerMm);
            if (limits) {
                line.insert(line.size() - 2,
                            ",\"verdict\":" + (verdict.empty() ? "null" : JsonString(verdict)));
            }
            return line;
        }
    }
    return "";
}

std::string ErrorMessages(const PictureReport& report) {
    std::string messages;
    const std::string prefix = std::string(kProgramName) + ": ";
    if (report.loadError) {
        messages += prefix + ShownName(report.file) + ": " + *report.loadError + "\n";
    }
    if (report.saveError) {
        messages += prefix + ShownName(report.output.value_or("")) + ": " + *report.saveError + "\n";
    }
    return messages;
}

std::string WarningMessage(const PictureReport& report) {
    if (!report.Measured() || report.warnings.Empty()) {
        return "";
    }
    return std::string(kProgramName) + ": " + ShownName(report.file) + ": " + report.text +
           " (warning: " + report.warnings.Joined(", ") + ")\n";
}

std::string_view ErrorKindName(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Ok:
            return "";
        case OutcomeKind::Damaged:
            return "damaged";
        case OutcomeKind::TooLarge:
            return "too-large";
        case OutcomeKind::OutOfMemory:
            return "out-of-memory";
        case OutcomeKind::NotSupported:
            return "not-supported";
        case OutcomeKind::NotAPicture:
            return "not-a-picture";
        case OutcomeKind::System:
            return "system";
        case OutcomeKind::CannotEncode:
            return "cannot-encode";
        case OutcomeKind::NothingLoaded:
            return "nothing-loaded";
        case OutcomeKind::Internal:
            return "internal";
    }
    return "internal";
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
