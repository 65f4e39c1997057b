#pragma once
// Turning picture reports into the lines bowmeter-cli prints: text, CSV (RFC 4180) or JSON Lines.

#include <optional>
#include <string>
#include <string_view>

#include "cli/bend_limits.h"
#include "cli/cli_options.h"
#include "cli/picture_report.h"
#include "core/drawing_surface.h"

namespace bowmeter::cli {

// A number or a word of a result as text, or none: CSV leaves such a field empty, JSON writes null.
using Shown = std::optional<std::string>;

// What CSV, JSON and the report show of a result, whichever method gave it, in the order CSV has it.
struct ShownResult {
    Shown bend;
    Shown chord;  // the chain's is 0 without an arc, the fit's none
    Shown rise;   // the chain's rows, or the fit's sagitta
    Point first;  // -1, -1 for a point never met
    Point last;
    Point extreme;
    Shown radius;
    Shown chordMm;  // with a scale only, as the two below
    Shown riseMm;
    Shown radiusMm;
    // Both methods have these fields since the fit came; the chain fills only `method`.
    std::string method;  // "chain" or "fit"
    Shown tiltDeg;
    Shown arcDeg;
    Shown thickness;
    Shown fitRms;
    Shown direction;    // "up" or "down"
    Shown thicknessMm;  // with a scale only
};

// The fields of a measured picture; the lengths in millimetres only with a scale.
ShownResult ShownOf(const PictureReport& report, std::optional<double> pixelsPerMm = std::nullopt);

// The line that opens the output, with its newline; empty for formats that have none. With a scale the
// lengths in millimetres follow the other columns. The columns that came with the measurement by fit
// (method to warnings, and thickness_mm with a scale) follow every earlier one, so that a script reading
// the earlier columns by position reads them as before.
// With limits, the verdict is the last column of all.
std::string OutputHeader(OutputFormat format, std::optional<double> pixelsPerMm = std::nullopt,
                         const std::optional<BendLimits>& limits = std::nullopt);

// What goes to standard output for one picture, with its newline. A picture that could not be read gives
// nothing in text (its message on standard error says why), a row of its name and error in CSV and an
// error object in JSON; CSV's last column and JSON's last field, error_kind, say what kind of failure it
// was (see ErrorKindName), and are empty (absent) when nothing failed. With a scale (pixels per millimetre)
// CSV and JSON also give chord_mm, rise_mm, radius_mm and thickness_mm. Under the fit, the numbers are the
// fit's (the rise its sagitta, the points its ends and middle to the nearest pixel); the fit's own fields are
// empty (null) under the chain.
//
// With limits, CSV's last column and JSON's last field, verdict, hold Verdict of the bend ("pass" or
// "fail"; empty in CSV and null in JSON when there is no number, a picture not read included), and text
// follows the caption with " (pass)" or " (fail)" when there is a number.
std::string FormatReport(OutputFormat format, const PictureReport& report,
                         std::optional<double> pixelsPerMm = std::nullopt,
                         const std::optional<BendLimits>& limits = std::nullopt);

// The word for a failure's kind in CSV's and JSON's error_kind: "damaged", "too-large", "out-of-memory",
// "not-supported", "not-a-picture", "system", "cannot-encode", "nothing-loaded" or "internal"; empty for
// Ok. The words stay as they are, for scripts to compare against.
std::string_view ErrorKindName(OutcomeKind kind);

// The messages for standard error, "bowmeter-cli: PATH: reason", one line per failure; empty on success.
// A path that holds control characters is shown quoted (see ShownName), as in text output.
std::string ErrorMessages(const PictureReport& report);

// For text output, where a warning has no column: "bowmeter-cli: PATH: TEXT (warning: CODE, CODE)" with
// its newline, for standard error; empty when the result has no warning or the picture was not read.
std::string WarningMessage(const PictureReport& report);

// A float written so that reading it back as a float gives the same float: the shortest such digits.
// That keeps the numbers exact for scripts without printing noise digits (sqrt(404) as a float prints as
// 20.09975, not 20.0997505).
std::string ShortestFloat(float value);

// One CSV field: as it is, or in double quotes with inner quotes doubled when it holds a comma, a quote,
// a carriage return or a line feed.
std::string CsvField(std::string_view text);

// The length of the valid UTF-8 sequence that starts text[i], or 0 when the byte there starts none.
// Overlong forms, surrogates and values above U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// Appends to `out` the valid UTF-8 sequence that starts text[i], or U+FFFD when the byte there starts
// none; returns how many bytes of `text` it took (at least one).
std::size_t AppendUtf8Sequence(std::string_view text, std::size_t i, std::string& out);

// A JSON string literal with its quotes. Quotes, backslashes and control characters are escaped; bytes
// that are not valid UTF-8 (file names may hold any bytes) become U+FFFD, as JSON text must be Unicode.
std::string JsonString(std::string_view text);

}  // namespace bowmeter::cli
