/*
 * Builds the HTML report of a run as text: a table of pictures, then counts, figures, a CSV
 * download and a histogram. ReportPageStart opens the table, ReportRow gives the row of one
 * picture, and WriteReportPageEnd closes what the start left open, so their output has to be
 * joined in that order. ReportTally::Add takes the same reports and gathers what the end prints,
 * so it has to run for the pictures before the end is written. The method, scale and limits in
 * ReportContext decide the columns and units, and have to stay the same from start to end.
 */
#include "cli/html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli/bend_statistics.h"
#include "cli/data_url.h"
#include "cli/relative_link.h"
#include "cli/report_assets.h"
#include "cli/result_format.h"
#include "core/arc_thumbnail.h"

namespace bowmeter::cli {

namespace {

constexpr const char* kDash = "\xE2\x80\x93";  // an en dash: no figure

// Figures of the histogram's labels and bars.
std::string Figure(double value) { return FixedDecimals(value, 2); }

// A table cell that sorts by `key` (numbers as numbers) and shows `shown`.
std::string Td(const std::string& key, const std::string& shown, const std::string& cssClass = "",
               const std::string& title = "") {
    // `key` and `title` are escaped here, but `shown` goes in as markup, so callers escape its
    // text themselves; the badges and verdicts rely on this.
    std::string cell = "<td";
    if (!cssClass.empty()) {
        cell += " class=\"" + cssClass + "\"";
    }
    if (!title.empty()) {
        cell += " title=\"" + HtmlText(title) + "\"";
    }
    return cell + " data-v=\"" + HtmlText(key) + "\">" + shown + "</td>";
}

// A shown field read back as the number it is; none for no field.
std::optional<double> NumberOf(const Shown& shown) {
    // from_chars reads a point as the decimal sign whatever the locale. An empty field is an error
    // to it and so gives none.
    double value = 0.0;
    if (!shown || std::from_chars(shown->data(), shown->data() + shown->size(), value).ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

// One quantity of a result as the table shows it: the field as CSV writes it (the sort key), and for a
// length in millimetres the same length in pixels.
struct ShownNumber {
    Shown key;
    Shown pixels;
};

struct QuantityInfo {
    const char* id;    // the column's key and the figures' row
    const char* name;  // the column's head
};
// InfoOf indexes this by the enumerator's value, so the rows have to stand in the order of
// Quantity, not in the order of the page's columns.
constexpr std::array<QuantityInfo, kQuantities> kQuantityInfo{{
    {"bend", "Bend"},
    {"chord", "Chord"},
    {"rise", "Rise"},
    {"radius", "Radius"},
    {"thickness", "Thickness"},
}};

const QuantityInfo& InfoOf(Quantity quantity) { return kQuantityInfo[static_cast<std::size_t>(quantity)]; }

bool IsLength(Quantity quantity) { return quantity != Quantity::Bend; }

// The unit a quantity is shown in, and its decimals: bends in mM to 1, pixels to 1, millimetres to 3.
const char* UnitOf(Quantity quantity, const ReportContext& context) {
    // The bend is in mM with or without a scale; a radius is in "mm" with --scale and in "px"
    // without.
    return !IsLength(quantity) ? "mM" : context.pixelsPerMm ? "mm" : "px";
}
int DecimalsOf(Quantity quantity, const ReportContext& context) {
    return IsLength(quantity) && context.pixelsPerMm ? 3 : 1;
}

// The quantities the page has for the run's method: the thickness only the fit measures.
std::vector<Quantity> QuantitiesOf(const ReportContext& context) {
    // This order is the order of the columns and of the rows of figures. ReportPageStart,
    // ReportRow and WriteReportPageEnd all take it from here, so heads and cells stay in step.
    std::vector<Quantity> quantities{Quantity::Bend, Quantity::Radius, Quantity::Chord, Quantity::Rise};
    if (context.method == MeasureMethod::Fit) {
        quantities.push_back(Quantity::Thickness);
    }
    return quantities;
}

// A measured result's quantity; none where the result holds no number (the chain's chord of 0 and rise
// without an arc are no lengths).
ShownNumber NumberOfResult(const PictureReport& report, const ShownResult& s, Quantity quantity,
                           const ReportContext& context) {
    // Chord and rise are held back without a bend, and the thickness without a fit; the radius is
    // passed on as it is.
    const bool hasBend = s.bend.has_value();
    const bool mm = context.pixelsPerMm.has_value();
    switch (quantity) {
        case Quantity::Bend:
            return {s.bend, std::nullopt};
        case Quantity::Chord:
            return hasBend ? ShownNumber{mm ? s.chordMm : s.chord, s.chord} : ShownNumber{};
        case Quantity::Rise:
            return hasBend ? ShownNumber{mm ? s.riseMm : s.rise, s.rise} : ShownNumber{};
        case Quantity::Radius:
            return {mm ? s.radiusMm : s.radius, s.radius};
        case Quantity::Thickness:
            return report.fit ? ShownNumber{mm ? s.thicknessMm : s.thickness, s.thickness} : ShownNumber{};
    }
    return {};
}

// Draws the bins as an SVG in a 640 by 240 box. The bars share the width from 48 to 632, and the
// tallest one fills the height from 12 to 200. With 10 bins each gets 58.4 units; where the
// tallest holds 8, a bin of 2 is 188 * 2 / 8 = 47 high and starts at y = 153, as y grows
// downwards.
std::string Histogram(const std::vector<double>& bends) {
    const std::vector<HistogramBin> bins = BendHistogram(bends);
    if (bins.empty()) {
        return "<p>No bends to show.</p>";
    }
    constexpr double kLeft = 48;
    constexpr double kRight = 632;
    constexpr double kTop = 12;
    constexpr double kBottom = 200;
    // Starting at 1 keeps the division by `tallest` below from ever being one by zero.
    std::size_t tallest = 1;
    for (const HistogramBin& bin : bins) {
        tallest = std::max(tallest, bin.count);
    }
    const double barWidth = (kRight - kLeft) / static_cast<double>(bins.size());
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 240" role="img" )"
                      R"(aria-label="Histogram of the bends">)";
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const double height =
            (kBottom - kTop) * static_cast<double>(bins[i].count) / static_cast<double>(tallest);
        // The bar is moved in by 1 and narrowed by 2 to leave a gap between neighbours. With very
        // many bins that would leave no width, so it is kept to at least 1.
        svg += R"(<rect class="bar" data-count=")" + std::to_string(bins[i].count) + R"(" x=")" +
               Figure(kLeft + barWidth * static_cast<double>(i) + 1) + "\" y=\"" + Figure(kBottom - height) +
               "\" width=\"" + Figure(std::max(1.0, barWidth - 2)) + "\" height=\"" + Figure(height) +
               "\"><title>" + Figure(bins[i].from) + " to " + Figure(bins[i].to) +
               " mM: " + std::to_string(bins[i].count) + (bins[i].count == 1 ? " picture" : " pictures") +
               "</title></rect>";
    }
    // The axes and labels repeat kLeft, kRight, kTop and kBottom as literal numbers; a change to
    // one needs the other.
    svg += R"(<line x1="48" y1="200" x2="632" y2="200"/><line x1="48" y1="12" x2="48" y2="200"/>)";
    svg += R"(<text x="44" y="16" text-anchor="end">)" + std::to_string(tallest) + "</text>";
    svg += R"(<text x="44" y="200" text-anchor="end">0</text>)";
    svg += R"(<text x="48" y="216">)" + Figure(bins.front().from) + "</text>";
    svg += R"(<text x="632" y="216" text-anchor="end">)" + Figure(bins.back().to) + "</text>";
    svg += R"(<text x="340" y="234" text-anchor="middle">bend (mM)</text></svg>)";
    return svg;
}

// Where the figures or the histogram leave flagged bends out, how many: "12 flagged results not counted".
std::string LeftOut(std::size_t count, const char* id) {
    // The page shows this note twice, under the figures and under the histogram, so the caller
    // gives each its own id.
    if (count == 0) {
        return "";
    }
    return std::string(R"(<p class="left-out" id=")") + id + "\">" + std::to_string(count) +
           (count == 1 ? " flagged result" : " flagged results") + " not counted</p>\n";
}

// A row of the figures: the quantity, its count, mean, standard deviation, coefficient of variation,
// minimum, median and maximum, each cell's id the quantity's and the figure's ("bend-mean").
std::string FiguresRow(Quantity quantity, const std::vector<double>& values, const ReportContext& context) {
    // Works on values that ReportTally::Add has already picked. With none, the count is 0 and the
    // other cells show a dash, so that a missing mean is not taken for a mean of 0.
    const BendStatistics s = BendStatisticsOf(values);
    const int decimals = DecimalsOf(quantity, context);
    const std::string id = InfoOf(quantity).id;
    const auto cell = [&](const char* figure, const std::string& text) {
        return R"(<td class="num" id=")" + id + "-" + figure + R"(">)" + text + "</td>";
    };
    const auto number = [&](double value) {
        return s.count == 0 ? std::string(kDash) : FixedDecimals(value, decimals);
    };
    // This is a ratio, shown as a percentage: 0.1234 becomes "12.3 %".
    const std::optional<double> cv = s.CoefficientOfVariation();
    return std::string("<tr><th>") + InfoOf(quantity).name + " (" + UnitOf(quantity, context) + ")</th>" +
           cell("count", std::to_string(s.count)) + cell("mean", number(s.mean)) +
           cell("sd", s.count < 2 ? std::string(kDash) : FixedDecimals(s.standardDeviation, decimals)) +
           cell("cv", cv ? FixedDecimals(*cv * 100.0, 1) + " %" : std::string(kDash)) +
           cell("min", number(s.minimum)) + cell("median", number(s.median)) +
           cell("max", number(s.maximum)) + "</tr>";
}

std::string RunHeader(const ReportContext& context) {
    // The context's strings are escaped because a folder or a command may hold "&", "<" or quotes.
    std::string header = "<header>\n<h1>Bowmeter report</h1>\n<dl class=\"run\">";
    header += R"(<dt>Started</dt><dd><time id="run-time" datetime=")" + HtmlText(context.startedAt) +
              R"(">)" + HtmlText(context.startedAt) + "</time></dd>";
    header += "<dt>Folder</dt><dd><code id=\"run-folder\">" + HtmlText(context.folder) + "</code></dd>";
    header += "<dt>Command</dt><dd><code id=\"run-command\">" + HtmlText(context.command) + "</code></dd>";
    header += "<dt>Version</dt><dd id=\"version\">" + HtmlText(context.version) + "</dd></dl>\n</header>\n";
    return header;
}

// The name the CSV is saved under: the page's own with ".csv" for its extension.
std::string CsvName(const std::string& pageName) {
    // Only the last extension goes: "run.v2.html" gives "run.v2.csv". A name that starts with its
    // only dot is kept whole, so ".html" gives ".html.csv", and an empty name gives "report.csv".
    const std::size_t dot = pageName.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? pageName : pageName.substr(0, dot);
    return (stem.empty() ? std::string("report") : stem) + ".csv";
}

}  // namespace

// Escapes both kinds of quote as well as the markup signs, so the result fits in element text and
// in quoted attributes. It goes through the text once, so the "&" of an entity just written is not
// escaped again; text that has been through here must not be passed in a second time.
std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // The cast matters where char is signed: a byte such as 0xE2 would be negative and miss
        // this branch.
        if (static_cast<unsigned char>(c) >= 0x80) {
            // The return value is how far to move on in `text`, so the loop counts on it being at
            // least 1.
            i += AppendUtf8Sequence(text, i, out);
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
        ++i;
    }
    return out;
}

// Writes the options back as long options in a fixed order, not in the order they were typed.
// Settings left at their default are omitted, and the pictures and lists are not part of the text.
std::string OptionsText(const CliOptions& options) {
    std::vector<std::string> words;
    if (options.threshold) {
        // The number stands only for Fixed; for the other kinds a word replaces it and `value` has
        // no meaning.
        std::string threshold = std::to_string(options.threshold->value);
        switch (options.threshold->kind) {
            case ThresholdKind::Fixed:
                break;
            case ThresholdKind::Otsu:
                threshold = "auto";
                break;
            case ThresholdKind::Triangle:
                threshold = "triangle";
                break;
            case ThresholdKind::Flat:
                threshold = "flat";
                break;
        }
        words.push_back("--threshold=" + threshold);
    } else if (options.grey) {
        // Written only without a threshold, since -t already implies Grey.
        words.emplace_back("--grey");
    }
    if (options.method == MeasureMethod::Fit) {
        words.emplace_back("--method=fit");
    }
    // A number as given back on a command line: the shortest digits that read as the same double; an
    // open side of --limits as nothing.
    const auto number = [](const std::optional<double>& value) {
        // With a low limit of 1.5 and no high one, the result is "--limits=1.5:".
        if (!value) {
            return std::string();
        }
        // The shortest form of a double takes far fewer than 64 characters, so to_chars does not
        // run out of room here.
        std::array<char, 64> text{};
        const auto end = std::to_chars(text.data(), text.data() + text.size(), *value).ptr;
        return std::string(text.data(), end);
    };
    if (options.pixelsPerMm) {
        words.push_back("--scale=" + number(options.pixelsPerMm));
    }
    if (options.limits) {
        words.push_back("--limits=" + number(options.limits->low) + ":" + number(options.limits->high));
    }
    if (options.recursive) {
        words.emplace_back("--recursive");
    }
    if (options.parents) {
        words.emplace_back("--parents");
    }
    if (options.format == OutputFormat::Csv) {
        words.emplace_back("--format=csv");
    } else if (options.format == OutputFormat::Json) {
        words.emplace_back("--format=json");
    }
    if (options.output) {
        words.push_back("--output=" + *options.output);
    }
    // 0 means one job for each core, which is the default and is left out.
    if (options.jobs > 0) {
        words.push_back("--jobs=" + std::to_string(options.jobs));
    }
    if (options.report) {
        words.push_back("--report=" + *options.report);
    }
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text.empty() ? "(none)" : text;
}

std::string FixedDecimals(double value, int decimals) {
    // Infinity and NaN give an empty text, so a cell stays blank rather than showing "inf" or
    // "nan".
    if (!std::isfinite(value)) {
        return "";
    }
    // The largest double has 309 digits before the point, so there is room for it with a sign, the
    // point and the one to three decimals this page uses.
    std::array<char, 512> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    std::string fixed =
        length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
    // A small negative number rounds to "-0.0", which would read as a sign where there is none.
    if (fixed.starts_with('-') && fixed.find_first_not_of("-0.") == std::string::npos) {
        // With one decimal, -0.04 gives "-0.0" and loses its sign; -0.06 gives "-0.1" and keeps
        // it.
        fixed.erase(0, 1);
    }
    return fixed;
}

// Sorts one picture into the counts, to be called once for each. Of five pictures with one
// unreadable, one without an arc, one flagged with a bend and two plain, it makes 5 pictures, 4
// measured, 1 failure, 1 without an arc, 1 left out and 2 bends for the figures.
void ReportTally::Add(const PictureReport& report, const ReportContext& context) {
    ++pictures_;
    // This comes before the return for unread pictures, so they too are passed to the CSV. The
    // rows follow the order of the calls.
    csvRows_ += FormatReport(OutputFormat::Csv, report, context.pixelsPerMm);
    if (report.loadError) {
        failures_.emplace_back(report.file, *report.loadError);
        return;
    }
    ++measured_;
    // A picture that was measured but not written is a failure under its output's name, and goes
    // on to be counted as measured.
    if (report.saveError) {
        failures_.emplace_back(report.output.value_or(""), *report.saveError);
    }
    // The verdict is counted before the returns below, so a flagged result still counts as within
    // or outside the limits although the figures leave it out.
    if (context.limits) {
        const std::string_view verdict = Verdict(report.Bend(), *context.limits);
        passed_ += verdict == "pass" ? 1 : 0;
        failedLimits_ += verdict == "fail" ? 1 : 0;
    }
    const bool flagged = !report.warnings.Empty();
    flagged_ += flagged ? 1 : 0;
    // A flagged result without an arc counts as flagged but not as left out, because it had no
    // bend to leave out.
    if (!std::isfinite(report.Bend())) {
        ++noArc_;
        return;
    }
    if (flagged) {
        ++leftOut_;
        return;
    }
    // The figures are computed from the fields as the CSV shows them, so someone working from the
    // downloaded rows starts from the same numbers.
    const ShownResult shown = ShownOf(report, context.pixelsPerMm);
    for (std::size_t q = 0; q < kQuantities; ++q) {
        if (const std::optional<double> value =
                NumberOf(NumberOfResult(report, shown, static_cast<Quantity>(q), context).key)) {
            values_[q].push_back(*value);
        }
    }
}

// Makes everything up to the first row. The heads, the widths in `columns` and the cells of
// ReportRow have to agree in number and order: the chain without limits has 4 + 4 + 3 = 11
// columns, the fit with limits 4 + 5 + 3 + 1 = 13.
std::string ReportPageStart(const ReportContext& context) {
    std::string heads = R"(<th class="num" data-key="index" data-type="number">#</th>)"
                        R"(<th data-key="file" data-type="text">File</th><th>Marked picture</th>)"
                        R"(<th data-key="text" data-type="text">Text</th>)";
    for (const Quantity quantity : QuantitiesOf(context)) {
        heads += std::string(R"(<th class="num" data-key=")") + InfoOf(quantity).id +
                 R"(" data-type="number">)" + InfoOf(quantity).name + " (" + UnitOf(quantity, context) +
                 ")</th>";
    }
    heads += R"(<th class="num" data-key="threshold" data-type="number">Threshold</th>)"
             R"(<th class="num" data-key="size" data-type="number">Size (px)</th>)"
             R"(<th data-key="warnings" data-type="text">Warnings</th>)";
    if (context.limits) {
        heads += R"(<th data-key="verdict" data-type="text">Verdict</th>)";
    }
    // The widths of the columns above: the names, the text and the warnings take what is left over.
    std::string columns = "3em minmax(6em, 2fr) 136px minmax(4em, 1.2fr)";
    for (std::size_t i = 0; i < QuantitiesOf(context).size() + 1; ++i) {
        columns += " minmax(5em, 1fr)";  // the quantities and the threshold
    }
    columns += " minmax(5.5em, 1fr) minmax(6em, 1.6fr)";
    if (context.limits) {
        columns += " minmax(4em, 0.8fr)";
    }
    // The table body, its scrolling box, the section and the main element are left open here for
    // WriteReportPageEnd to close.
    return std::string(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Bowmeter report</title>
<style>)") +
           kReportStyle + "</style>\n</head>\n<body>\n" + RunHeader(context) + R"(<main>
<section id="results">
<h2>Pictures</h2>
<p class="controls"><label>Filter by file name <input id="filter" type="search" autocomplete="off"></label> <label>Show <select id="warning-filter"><option value="">every result</option><option value="flagged">flagged results (any warning)</option><option value="unflagged">results without a warning</option></select></label> <span id="shown"></span></p>
<div class="scroll">
<table id="results-table" style="--columns: )" +
           columns + R"(">
<thead><tr>)" +
           heads + R"(</tr></thead>
<tbody>
)";
}

// Makes one table row that ends in a line break. `index` counts from 0 and is kept so in the
// attributes, where it is also the sort key; the reader sees it from 1.
std::string ReportRow(std::size_t index, const PictureReport& report, const ReportContext& context) {
    const std::string number = std::to_string(index + 1);
    const std::string file = HtmlText(report.file);
    // The same test as in ReportTally::Add, where warnings are looked at only once a picture has
    // been read.
    const bool flagged = report.Measured() && !report.warnings.Empty();
    std::string row = "<tr data-index=\"" + std::to_string(index) + "\"";
    // Both classes can apply: a flagged result whose marked picture could not be written gets
    // "failed flagged".
    if (report.Failed() || flagged) {
        row += std::string(" class=\"") + (report.Failed() ? "failed" : "") +
               (report.Failed() && flagged ? " " : "") + (flagged ? "flagged" : "") + "\"";
    }
    if (flagged) {
        row += " data-warnings=\"" + HtmlText(report.warnings.Joined(" ")) + "\"";
    }
    row += ">" + Td(std::to_string(index), number, "num") + Td(report.file, file, "file");
    const std::vector<Quantity> quantities = QuantitiesOf(context);
    // An unread picture still fills every column. For the chain with limits that is 4 + 3 + 1 = 8
    // empty cells after the number, name, picture and reason, 12 in all like the heads.
    if (!report.Measured()) {
        const std::string reason = HtmlText(*report.loadError);
        // The quantities, the threshold, the size, the warnings and the verdict: all empty.
        const std::size_t empty = quantities.size() + 3 + (context.limits ? 1 : 0);
        row += "<td></td>" + Td(*report.loadError, "Not read: " + reason, "reason");
        for (std::size_t i = 0; i < empty; ++i) {
            row += "<td></td>";
        }
        return row + "</tr>\n";
    }
    // The cell is written even without a thumbnail, or the later cells would move one column to
    // the left.
    if (report.thumbnail.empty()) {
        row += "<td></td>";
    } else {
        // Giving the size in the markup lets the browser keep the space before a lazily loaded
        // image arrives.
        const ThumbnailSize size = ThumbnailSizeOf(report.width, report.height);
        row += R"(<td><img class="thumb" loading="lazy" width=")" + std::to_string(size.width) +
               "\" height=\"" + std::to_string(size.height) + "\" alt=\"" + file + " marked\" src=\"" +
               report.thumbnail + "\"";
        // The marked picture itself, for the larger view, where it was written; else a larger thumbnail.
        if (report.output && !report.saveError && *report.output != kStandardStream &&
            !context.pageFolder.empty()) {
            // The link is relative to the page's folder, so it holds when page and pictures are
            // moved together.
            row += " data-large=\"" + HtmlText(RelativeLink(context.pageFolder, *report.output)) + "\"";
        } else if (!report.largeThumbnail.empty()) {
            row += " data-large=\"" + report.largeThumbnail + "\"";  // a data URL: nothing to escape
        }
        row += "></td>";
    }
    const ShownResult shown = ShownOf(report, context.pixelsPerMm);
    // The note on a failed write is only shown; the sort key below stays the plain text.
    std::string text = HtmlText(report.text);
    if (report.saveError) {
        text += "; not written: " + HtmlText(*report.saveError);
    }
    row += Td(report.text, text);
    for (const Quantity quantity : quantities) {
        const ShownNumber value = NumberOfResult(report, shown, quantity, context);
        // The key keeps the CSV's digits while the cell is rounded, so two rows that look equal
        // can still sort apart.
        const std::string key = value.key.value_or("");
        const std::optional<double> n = NumberOf(value.key);
        const std::string cell = n ? FixedDecimals(*n, DecimalsOf(quantity, context)) : std::string();
        std::string cssClass = "num";
        std::string title;
        // Only the bend carries the mark, though ReportTally::Add leaves out the other quantities
        // of a flagged result as well.
        if (quantity == Quantity::Bend && flagged && n) {
            cssClass += " left-out";
            title = "Flagged: left out of the figures and the histogram";
        } else if (const std::optional<double> px = NumberOf(value.pixels); px && context.pixelsPerMm) {
            // With a scale the cell is in millimetres and the tooltip gives the pixels; without
            // one the cell itself is in pixels and needs no tooltip.
            title = FixedDecimals(*px, 1) + " px";
        }
        row += Td(key, cell, cssClass, title);
    }
    const std::string threshold = report.threshold ? std::to_string(*report.threshold) : std::string();
    // Sizes sort by area. The product is taken in 64 bits because 50000 by 50000 is 2500000000,
    // more than a 32-bit int holds.
    const std::string pixels = std::to_string(static_cast<std::int64_t>(report.width) * report.height);
    // A badge a code, so that a row with several breaks between them rather than widening the table.
    const std::string codes = report.warnings.Joined(", ");
    std::string badges;
    for (const MeasurementWarning warning : report.warnings.List()) {
        badges += std::string(badges.empty() ? "" : " ") +
                  R"(<span class="badge" title="Left out of the figures and the histogram">)" +
                  "\xE2\x9A\xA0 " + HtmlText(WarningCode(warning)) + "</span>";
    }
    row += Td(threshold, threshold, "num") +
           Td(pixels, std::to_string(report.width) + " \xC3\x97 " + std::to_string(report.height), "num") +
           Td(codes, badges, "warnings");
    if (context.limits) {
        // An empty verdict gives an empty cell. Otherwise the word serves as both class and text
        // without escaping.
        const std::string verdict(Verdict(report.Bend(), *context.limits));
        row += Td(verdict,
                  verdict.empty() ? std::string()
                                  : "<span class=\"verdict " + verdict + "\">" + verdict + "</span>",
                  "verdict");
    }
    return row + "</tr>\n";
}

// Collects the pieces in one string for callers that want the whole end at once, which holds the
// encoded CSV in memory.
std::string ReportPageEnd(const ReportTally& tally, const ReportContext& context) {
    std::string page;
    WriteReportPageEnd(tally, context, [&](std::string_view piece) { page += piece; });
    return page;
}

// Hands the end of the page to `write` in order: the text up to the CSV link, the encoded rows in
// pieces, then the rest. `write` gets views that are good only during the call, so it has to use
// or copy them at once.
void WriteReportPageEnd(const ReportTally& tally, const ReportContext& context,
                        const std::function<void(std::string_view)>& write) {
    const auto count = [](std::size_t n) { return std::to_string(n); };
    std::string page = "</tbody>\n</table>\n</div>\n";
    if (tally.LeftOut() > 0) {
        page += "<p class=\"left-out\">\xE2\x80\xA0 flagged: left out of the figures and the histogram</p>\n";
    }
    page += "</section>\n<section id=\"summary\">\n<h2>Summary</h2>\n";
    // Measured and Failed can add up to more than Pictures: three pictures read, one of them not
    // written, give 3, 3 and 1.
    page += R"(<dl class="counts"><dt>Pictures</dt><dd id="count-pictures">)" + count(tally.Pictures()) +
            "</dd><dt>Measured</dt><dd id=\"count-measured\">" + count(tally.Measured()) +
            "</dd><dt>Failed</dt><dd id=\"count-failed\">" + count(tally.Failures().size()) +
            "</dd><dt>No arc found</dt><dd id=\"count-no-arc\">" + count(tally.NoArc()) +
            "</dd><dt>Flagged</dt><dd id=\"count-flagged\">" + count(tally.Flagged()) + "</dd>";
    if (context.limits) {
        page += "<dt>Within the limits</dt><dd id=\"count-pass\">" + count(tally.Passed()) +
                "</dd><dt>Outside the limits</dt><dd id=\"count-fail\">" + count(tally.FailedLimits()) +
                "</dd>";
    }
    if (context.skipped > 0) {
        page += "<dt>Skipped (not pictures)</dt><dd id=\"count-skipped\">" + count(context.skipped) + "</dd>";
    }
    page += "</dl>\n";
    if (!tally.Failures().empty()) {
        page += "<ul id=\"failures\">";
        for (const auto& [file, reason] : tally.Failures()) {
            page += "<li><span class=\"file\">" + HtmlText(file) + "</span>: " + HtmlText(reason) + "</li>";
        }
        page += "</ul>\n";
    }
    page +=
        "<div class=\"scroll\"><table id=\"statistics\"><caption>Figures of the results without a "
        "warning</caption><thead><tr><th></th><th class=\"num\">Count</th><th class=\"num\">Mean</th>"
        "<th class=\"num\">SD</th><th class=\"num\">CV</th><th class=\"num\">Min</th>"
        "<th class=\"num\">Median</th><th class=\"num\">Max</th></tr></thead><tbody>";
    for (const Quantity quantity : QuantitiesOf(context)) {
        page += FiguresRow(quantity, tally.Values(quantity), context);
    }
    page += "</tbody></table></div>\n" + LeftOut(tally.LeftOut(), "bend-left-out");
    page += R"(<p id="downloads"><a id="csv-link" download=")" + HtmlText(CsvName(context.pageName)) +
            "\" href=\"data:text/csv;charset=utf-8;base64,";
    // The text so far ends inside the link's open href, so it has to go out before the encoded
    // rows; clearing it keeps it from being written twice.
    write(page);
    page.clear();
    // The header and the rows are encoded as one stream. Encoded separately, the header could end
    // in padding in the middle of the data.
    WriteBase64(OutputHeader(OutputFormat::Csv, context.pixelsPerMm), tally.CsvRows(), write);
    page += "\">Download CSV</a> (the rows of <code>--format=csv</code>)</p>\n";
    page += "<p>Options: <code id=\"options\">" + HtmlText(context.options) + "</code></p>\n</section>\n";
    page += "<section id=\"histogram\">\n<h2>Histogram of the bends</h2>\n" + Histogram(tally.Bends()) +
            "\n" + LeftOut(tally.LeftOut(), "histogram-left-out") + "</section>\n</main>\n";
    page += "<div id=\"viewer\" hidden><img alt=\"\"></div>\n<script>";
    // The script comes last in the body, so the table, filter and viewer already exist when it
    // runs.
    page += kReportScript;
    page += "</script>\n</body>\n</html>\n";
    write(page);
}

}  // namespace bowmeter::cli
