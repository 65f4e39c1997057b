#pragma once
// The styles and the script of the --report page, inline in every page so that it needs no other file.

namespace bowmeter::cli {

// For the screen (a grid of cards, the table in the widest) and for print on A4 (one column, the table's
// head on every page, no controls).
extern const char* const kReportStyle;

// Sorting by a header's column, filtering by file name and warning, only the rows near the viewport in the
// table (every shown row for printing and the browser's find), the state kept in the address, and the
// larger view of a clicked thumbnail.
extern const char* const kReportScript;

}  // namespace bowmeter::cli
