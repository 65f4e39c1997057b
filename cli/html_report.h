#pragma once
// The page --report writes: one self-contained HTML file (styles, script and thumbnails inline) with a
// summary of the batch, a histogram of the bends and a table of every picture that sorts and filters.
//
// The page is written as the results come: its start, then one row per picture in input order, then its
// end, which holds the summary and the histogram (shown above the table by the page's styles). So a batch
// of any size needs memory only for its bends and its failures, not for its thumbnails.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/picture_report.h"

namespace bowmeter::cli {

// Text for HTML, in element content and in quoted attribute values alike: &, <, >, " and ' as
// references, and bytes that are not valid UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);

// The options of a run written as a command line would give them, e.g. "--threshold=auto --jobs=8".
std::string OptionsText(const CliOptions& options);

// What the summary counts, gathered picture by picture. A bend whose result has a warning is left out of
// the figures and the histogram, so that one doubtful number cannot move them; the page says how many.
class ReportTally {
  public:
    void Add(const PictureReport& report);

    [[nodiscard]] std::size_t Pictures() const { return pictures_; }
    [[nodiscard]] std::size_t Measured() const { return measured_; }
    [[nodiscard]] std::size_t NoArc() const { return noArc_; }
    // Measured pictures whose result has a warning, and of those the ones with a bend, not counted.
    [[nodiscard]] std::size_t Flagged() const { return flagged_; }
    [[nodiscard]] std::size_t LeftOut() const { return leftOut_; }
    // Each failed picture or output with its reason, in input order.
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Failures() const {
        return failures_;
    }
    // The bends of the results without a warning, in input order.
    [[nodiscard]] const std::vector<double>& Bends() const { return bends_; }

  private:
    std::size_t pictures_ = 0;
    std::size_t measured_ = 0;
    std::size_t noArc_ = 0;
    std::size_t flagged_ = 0;
    std::size_t leftOut_ = 0;
    std::vector<std::pair<std::string, std::string>> failures_;
    std::vector<double> bends_;
};

// The page up to the table's first row.
std::string ReportPageStart();

// The table row of picture number `index` (0 for the first in input order).
std::string ReportRow(std::size_t index, const PictureReport& report);

// The rest of the page: the end of the table, the summary, the histogram and the script. `version` is
// the program's, e.g. "bowmeter-cli 1.0.0.1".
std::string ReportPageEnd(const ReportTally& tally, const std::string& options, const std::string& version);

}  // namespace bowmeter::cli
