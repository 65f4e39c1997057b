#pragma once
// The page --report writes: one self-contained HTML file (styles, script and thumbnails inline) with a
// header saying when, where and how the run was made, a summary of the batch, the figures and a histogram
// of its numbers, a table of every picture that sorts and filters, and the rows of --format=csv as a link
// to download.
//
// The page is written as the results come: its start, then one row per picture in input order, then its
// end, which holds the summary and the histogram (shown above the table by the page's styles). So a batch
// of any size needs memory only for its numbers, its failures and its CSV rows, not for its thumbnails.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/picture_report.h"
#include "cli/report_context.h"

namespace bowmeter::cli {

// Text for HTML, in element content and in quoted attribute values alike: &, <, >, " and ' as
// references, and bytes that are not valid UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);

// The options of a run written as a command line would give them, e.g. "--threshold=auto --jobs=8".
std::string OptionsText(const CliOptions& options);

// A number with a fixed count of decimals, as the page shows numbers so that they line up: 1194.0447 with
// 1 decimal is "1194.0"; -0.04 is "0.0", not "-0.0"; "" for infinity and NaN.
std::string FixedDecimals(double value, int decimals);

// The numbers the table and the figures show of a result. Lengths are in millimetres with a scale and in
// pixels without; the thickness is the fit's only.
enum class Quantity { Bend, Chord, Rise, Radius, Thickness };
inline constexpr std::size_t kQuantities = 5;

// What the summary counts, gathered picture by picture. A result with a warning is left out of the
// figures and the histogram, so that one doubtful number cannot move them; the page says how many.
class ReportTally {
  public:
    // `context` tells the scale (lengths in millimetres and the CSV's columns) and the limits (verdicts).
    void Add(const PictureReport& report, const ReportContext& context = {});

    [[nodiscard]] std::size_t Pictures() const { return pictures_; }
    [[nodiscard]] std::size_t Measured() const { return measured_; }
    [[nodiscard]] std::size_t NoArc() const { return noArc_; }
    // Measured pictures whose result has a warning, and of those the ones with a bend, not counted.
    [[nodiscard]] std::size_t Flagged() const { return flagged_; }
    [[nodiscard]] std::size_t LeftOut() const { return leftOut_; }
    // With limits: the bends within them and outside them, flagged or not.
    [[nodiscard]] std::size_t Passed() const { return passed_; }
    [[nodiscard]] std::size_t FailedLimits() const { return failedLimits_; }
    // Each failed picture or output with its reason, in input order.
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Failures() const {
        return failures_;
    }
    // The bends of the results without a warning, in input order.
    [[nodiscard]] const std::vector<double>& Bends() const { return Values(Quantity::Bend); }
    // The numbers of one quantity of the results without a warning, as the table shows them.
    [[nodiscard]] const std::vector<double>& Values(Quantity quantity) const {
        return values_[static_cast<std::size_t>(quantity)];
    }
    // The rows --format=csv gives for the same pictures, without the header.
    [[nodiscard]] const std::string& CsvRows() const { return csvRows_; }

  private:
    std::size_t pictures_ = 0;
    std::size_t measured_ = 0;
    std::size_t noArc_ = 0;
    std::size_t flagged_ = 0;
    std::size_t leftOut_ = 0;
    std::size_t passed_ = 0;
    std::size_t failedLimits_ = 0;
    std::vector<std::pair<std::string, std::string>> failures_;
    std::array<std::vector<double>, kQuantities> values_;
    std::string csvRows_;
};

// The page up to the table's first row: the header and the table's head, whose columns follow the
// context (millimetres with a scale, the thickness under the fit, the verdict with limits).
std::string ReportPageStart(const ReportContext& context = {});

// The table row of picture number `index` (0 for the first in input order).
std::string ReportRow(std::size_t index, const PictureReport& report, const ReportContext& context = {});

// The rest of the page: the end of the table, the summary with the figures and the CSV link, the
// histogram and the script.
std::string ReportPageEnd(const ReportTally& tally, const ReportContext& context = {});
// The same given to `write` in pieces: the CSV link's rows are encoded as they are written, so that the
// end of a page of many pictures needs no copy of them.
void WriteReportPageEnd(const ReportTally& tally, const ReportContext& context,
                        const std::function<void(std::string_view)>& write);

}  // namespace bowmeter::cli
