#pragma once
// Turning picture reports into the lines bowmeter-cli prints: text, CSV (RFC 4180) or JSON Lines.

#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "cli/picture_report.h"

namespace bowmeter::cli {

// The line that opens the output, with its newline; empty for formats that have none. With a scale the
// lengths in millimetres follow the other columns.
std::string OutputHeader(OutputFormat format, std::optional<double> pixelsPerMm = std::nullopt);

// What goes to standard output for one picture, with its newline. A picture that could not be read gives
// nothing in text and CSV (its message on standard error says why) and an error object in JSON. With a
// scale (pixels per millimetre) CSV and JSON also give chord_mm, rise_mm and radius_mm.
std::string FormatReport(OutputFormat format, const PictureReport& report,
                         std::optional<double> pixelsPerMm = std::nullopt);

// The messages for standard error, "bowmeter-cli: PATH: reason", one line per failure; empty on success.
std::string ErrorMessages(const PictureReport& report);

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
