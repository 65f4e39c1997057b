#include "cli/html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cli/bend_statistics.h"
#include "cli/result_format.h"
#include "core/arc_thumbnail.h"

namespace bowmeter::cli {

namespace {

// Figures of the summary: two decimals, as the bends are shown in whole mM elsewhere.
std::string Figure(double value) {
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.2f", value);
    return length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
}

// A table cell that sorts by `key` (numbers as numbers) and shows `shown`.
std::string Td(const std::string& key, const std::string& shown, const char* cssClass = nullptr) {
    std::string cell = "<td";
    if (cssClass != nullptr) {
        cell += std::string(" class=\"") + cssClass + "\"";
    }
    return cell + " data-v=\"" + HtmlText(key) + "\">" + shown + "</td>";
}

constexpr const char* kStyle = R"css(
body { font: 14px/1.4 sans-serif; margin: 0; color: #222; background: #fafafa; }
main { display: grid; grid-template-columns: repeat(auto-fit, minmax(420px, 1fr)); gap: 16px; padding: 16px 24px; }
#summary { order: 1; } #histogram { order: 2; } #results { order: 3; grid-column: 1 / -1; }
h1 { font-size: 20px; margin: 0 0 8px; } h2 { font-size: 16px; margin: 0 0 8px; }
section { background: #fff; border: 1px solid #ddd; border-radius: 4px; padding: 12px 16px; }
dl.counts { display: grid; grid-template-columns: max-content max-content; gap: 2px 16px; margin: 0 0 8px; }
dl.counts dt { color: #555; } dl.counts dd { margin: 0; font-weight: bold; }
table { border-collapse: collapse; }
th, td { border-bottom: 1px solid #e4e4e4; padding: 3px 8px; text-align: left; vertical-align: middle; }
#statistics td, #results-table td[data-v] { font-variant-numeric: tabular-nums; }
#results-table th[data-key] { cursor: pointer; user-select: none; white-space: nowrap; }
#results-table th[aria-sort=ascending]::after { content: " \25B2"; }
#results-table th[aria-sort=descending]::after { content: " \25BC"; }
#results-table tr.failed td { color: #a00; }
#results-table tr.flagged td { background: #fff4dc; }
.badge { display: inline-block; background: #e8a317; color: #111; border-radius: 3px; padding: 0 5px;
  margin: 1px 0; font-size: 12px; font-weight: bold; white-space: nowrap; }
.left-out { color: #8a5a00; margin: 4px 0 0; }
img.thumb { display: block; max-width: 128px; max-height: 128px; cursor: zoom-in; background: #eee; }
#failures { margin: 4px 0 8px; padding-left: 20px; color: #a00; }
#histogram svg { width: 100%; height: auto; }
#histogram .bar { fill: #4a78b5; } #histogram .bar:hover { fill: #e0a020; }
#histogram text { font-size: 11px; fill: #444; } #histogram line { stroke: #444; }
#viewer { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.8); display: flex; align-items: center;
  justify-content: center; cursor: zoom-out; }
#viewer[hidden] { display: none; }
#viewer img { width: 90vw; height: 90vh; object-fit: contain; }
code { background: #f0f0f0; padding: 1px 4px; }
)css";

// Sorting by a header's column (again: the other way), filtering by file name, the state kept in the
// address (#sort=bend:desc&filter=abc) so that a page opened with one shows it, and the larger view of a
// clicked thumbnail (#view=N opens it for picture N, counted from 0).
constexpr const char* kScript = R"js(
(function () {
  'use strict';
  const table = document.getElementById('results-table');
  const body = table.tBodies[0];
  const heads = Array.from(table.tHead.rows[0].cells);
  const filter = document.getElementById('filter');
  const warningFilter = document.getElementById('warning-filter');
  const shown = document.getElementById('shown');
  let sortKey = 'index';
  let sortDir = 1;

  function valueOf(row, column, type) {
    const v = row.cells[column].dataset.v;
    if (v === undefined || v === '') return null;
    return type === 'number' ? Number(v) : v;
  }

  // Pictures without a value go last either way; ties keep the input order.
  function sortBy(key, dir) {
    const column = heads.findIndex(h => h.dataset.key === key);
    if (column < 0) return;
    const type = heads[column].dataset.type;
    const rows = Array.from(body.rows);
    rows.sort((a, b) => {
      const x = valueOf(a, column, type);
      const y = valueOf(b, column, type);
      if (x === null || y === null) {
        if (x !== y) return x === null ? 1 : -1;
      } else {
        const c = type === 'number' ? x - y : x.localeCompare(y);
        if (c !== 0) return c * dir;
      }
      return a.dataset.index - b.dataset.index;
    });
    const ordered = document.createDocumentFragment();
    for (const row of rows) ordered.appendChild(row);
    body.appendChild(ordered);
    sortKey = key;
    sortDir = dir;
    for (const h of heads) h.removeAttribute('aria-sort');
    heads[column].setAttribute('aria-sort', dir > 0 ? 'ascending' : 'descending');
  }

  // The warning filter offers each code that some row has, in the order the rows first show them.
  const codes = [];
  for (const row of body.rows) {
    for (const code of (row.dataset.warnings || '').split(' ')) {
      if (code && !codes.includes(code)) codes.push(code);
    }
  }
  for (const code of codes) warningFilter.add(new Option('with ' + code, code));

  // '' every row, 'flagged' rows with any warning, 'unflagged' rows with none (failures included), or one code.
  function warningHit(row, choice) {
    const warnings = (row.dataset.warnings || '').split(' ').filter(code => code);
    if (choice === '') return true;
    if (choice === 'flagged') return warnings.length > 0;
    if (choice === 'unflagged') return warnings.length === 0;
    return warnings.includes(choice);
  }

  function filterBy(text, choice) {
    const needle = text.toLowerCase();
    let count = 0;
    for (const row of body.rows) {
      const hit = row.cells[1].textContent.toLowerCase().includes(needle) && warningHit(row, choice);
      row.hidden = !hit;
      if (hit) ++count;
    }
    shown.textContent = count + ' of ' + body.rows.length + ' shown';
  }

  function remember() {
    const parts = ['sort=' + sortKey + ':' + (sortDir > 0 ? 'asc' : 'desc')];
    if (filter.value) parts.push('filter=' + encodeURIComponent(filter.value));
    if (warningFilter.value) parts.push('warnings=' + encodeURIComponent(warningFilter.value));
    try { history.replaceState(null, '', '#' + parts.join('&')); } catch (e) { /* not where it is refused */ }
  }

  for (const h of heads) {
    if (!h.dataset.key) continue;
    h.tabIndex = 0;
    const toggle = () => { sortBy(h.dataset.key, h.dataset.key === sortKey ? -sortDir : 1); remember(); };
    h.addEventListener('click', toggle);
    h.addEventListener('keydown', e => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(); } });
  }
  filter.addEventListener('input', () => { filterBy(filter.value, warningFilter.value); remember(); });
  warningFilter.addEventListener('change', () => { filterBy(filter.value, warningFilter.value); remember(); });

  let viewIndex = null;
  for (const part of location.hash.slice(1).split('&')) {
    const equals = part.indexOf('=');
    if (equals < 0) continue;
    const name = part.slice(0, equals);
    const value = decodeURIComponent(part.slice(equals + 1));
    if (name === 'sort') {
      const [key, dir] = value.split(':');
      sortBy(key, dir === 'desc' ? -1 : 1);
    } else if (name === 'filter') {
      filter.value = value;
    } else if (name === 'warnings') {
      // A code no row has is not among the options; it is offered for this page so that it shows none.
      if (!Array.from(warningFilter.options).some(o => o.value === value)) warningFilter.add(new Option('with ' + value, value));
      warningFilter.value = value;
    } else if (name === 'view') {
      viewIndex = value;
    }
  }
  filterBy(filter.value, warningFilter.value);

  const viewer = document.getElementById('viewer');
  const large = viewer.querySelector('img');
  function view(thumb) {
    large.src = thumb.src;
    large.alt = thumb.alt;
    viewer.hidden = false;
  }
  body.addEventListener('click', e => {
    const thumb = e.target.closest('img.thumb');
    if (thumb) view(thumb);
  });
  viewer.addEventListener('click', () => { viewer.hidden = true; });
  document.addEventListener('keydown', e => { if (e.key === 'Escape') viewer.hidden = true; });
  if (viewIndex !== null) {
    const row = body.querySelector('tr[data-index="' + CSS.escape(viewIndex) + '"]');
    const thumb = row && row.querySelector('img.thumb');
    if (thumb) view(thumb);
  }
  document.body.dataset.ready = 'true';
})();
)js";

std::string Histogram(const std::vector<double>& bends) {
    const std::vector<HistogramBin> bins = BendHistogram(bends);
    if (bins.empty()) {
        return "<p>No bends to show.</p>";
    }
    constexpr double kLeft = 48;
    constexpr double kRight = 632;
    constexpr double kTop = 12;
    constexpr double kBottom = 200;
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
        svg += R"(<rect class="bar" data-count=")" + std::to_string(bins[i].count) + R"(" x=")" +
               Figure(kLeft + barWidth * static_cast<double>(i) + 1) + "\" y=\"" + Figure(kBottom - height) +
               "\" width=\"" + Figure(std::max(1.0, barWidth - 2)) + "\" height=\"" + Figure(height) +
               "\"><title>" + Figure(bins[i].from) + " to " + Figure(bins[i].to) +
               " mM: " + std::to_string(bins[i].count) + (bins[i].count == 1 ? " picture" : " pictures") +
               "</title></rect>";
    }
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
    if (count == 0) {
        return "";
    }
    return std::string(R"(<p class="left-out" id=")") + id + "\">" + std::to_string(count) +
           (count == 1 ? " flagged result" : " flagged results") + " not counted</p>\n";
}

std::string Row(const char* name, const char* id, const std::string& value) {
    return std::string("<tr><th>") + name + "</th><td id=\"" + id + "\">" + value + "</td></tr>";
}

}  // namespace

std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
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

std::string OptionsText(const CliOptions& options) {
    std::vector<std::string> words;
    if (options.threshold) {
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
        words.emplace_back("--grey");
    }
    if (options.method == MeasureMethod::Fit) {
        words.emplace_back("--method=fit");
    }
    if (options.pixelsPerMm) {
        std::array<char, 64> scale{};
        const auto end = std::to_chars(scale.data(), scale.data() + scale.size(), *options.pixelsPerMm).ptr;
        words.push_back("--scale=" + std::string(scale.data(), end));
    }
    if (options.format == OutputFormat::Csv) {
        words.emplace_back("--format=csv");
    } else if (options.format == OutputFormat::Json) {
        words.emplace_back("--format=json");
    }
    if (options.output) {
        words.push_back("--output=" + *options.output);
    }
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

void ReportTally::Add(const PictureReport& report) {
    ++pictures_;
    if (report.loadError) {
        failures_.emplace_back(report.file, *report.loadError);
        return;
    }
    ++measured_;
    if (report.saveError) {
        failures_.emplace_back(report.output.value_or(""), *report.saveError);
    }
    const bool flagged = !report.warnings.Empty();
    flagged_ += flagged ? 1 : 0;
    if (!std::isfinite(report.Bend())) {
        ++noArc_;
    } else if (flagged) {
        ++leftOut_;
    } else {
        bends_.push_back(static_cast<double>(report.Bend()));
    }
}

std::string ReportPageStart() {
    return std::string(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Bowmeter report</title>
<style>)") +
           kStyle + R"(</style>
</head>
<body>
<main>
<section id="results">
<h2>Pictures</h2>
<p><label>Filter by file name <input id="filter" type="search" autocomplete="off"></label> <label>Show <select id="warning-filter"><option value="">every result</option><option value="flagged">flagged results (any warning)</option><option value="unflagged">results without a warning</option></select></label> <span id="shown"></span></p>
<table id="results-table">
<thead><tr><th data-key="index" data-type="number">#</th><th data-key="file" data-type="text">File</th><th>Marked picture</th><th data-key="text" data-type="text">Text</th><th data-key="bend" data-type="number">Bend (mM)</th><th data-key="radius" data-type="number">Radius (px)</th><th data-key="chord" data-type="number">Chord (px)</th><th data-key="rise" data-type="number">Rise (px)</th><th data-key="threshold" data-type="number">Threshold</th><th data-key="size" data-type="number">Size (px)</th><th data-key="warnings" data-type="text">Warnings</th></tr></thead>
<tbody>
)";
}

std::string ReportRow(std::size_t index, const PictureReport& report) {
    const std::string number = std::to_string(index + 1);
    const std::string file = HtmlText(report.file);
    const bool flagged = report.Measured() && !report.warnings.Empty();
    std::string row = "<tr data-index=\"" + std::to_string(index) + "\"";
    if (report.Failed() || flagged) {
        row += std::string(" class=\"") + (report.Failed() ? "failed" : "") +
               (report.Failed() && flagged ? " " : "") + (flagged ? "flagged" : "") + "\"";
    }
    if (flagged) {
        row += " data-warnings=\"" + HtmlText(report.warnings.Joined(" ")) + "\"";
    }
    row += ">" + Td(std::to_string(index), number) + Td(report.file, file, "file");
    if (!report.Measured()) {
        const std::string reason = HtmlText(*report.loadError);
        return row + "<td></td>" + Td(*report.loadError, "Not read: " + reason) +
               "<td></td><td></td><td></td><td></td><td></td><td></td><td></td></tr>\n";
    }
    if (report.thumbnail.empty()) {
        row += "<td></td>";
    } else {
        const ThumbnailSize size = ThumbnailSizeOf(report.width, report.height);
        row += R"(<td><img class="thumb" loading="lazy" width=")" + std::to_string(size.width) +
               "\" height=\"" + std::to_string(size.height) + "\" alt=\"" + file + " marked\" src=\"" +
               report.thumbnail + "\"></td>";
    }
    const ShownResult shown = ShownOf(report);
    const bool hasNumber = shown.bend.has_value();
    std::string text = HtmlText(report.text);
    if (report.saveError) {
        text += "; not written: " + HtmlText(*report.saveError);
    }
    const std::string bend = shown.bend.value_or("");
    const std::string radius = shown.radius.value_or("");
    const std::string chord = hasNumber ? shown.chord.value_or("") : std::string();
    const std::string rise = hasNumber ? shown.rise.value_or("") : std::string();
    const std::string threshold = report.threshold ? std::to_string(*report.threshold) : std::string();
    const std::string pixels = std::to_string(static_cast<std::int64_t>(report.width) * report.height);
    // A badge a code, so that a row with several breaks between them rather than widening the table.
    const std::string codes = report.warnings.Joined(", ");
    std::string badges;
    for (const MeasurementWarning warning : report.warnings.List()) {
        badges += std::string(badges.empty() ? "" : " ") +
                  R"(<span class="badge" title="Left out of the figures and the histogram">)" +
                  "\xE2\x9A\xA0 " + HtmlText(WarningCode(warning)) + "</span>";
    }
    row += Td(report.text, text) + Td(bend, bend) + Td(radius, radius) + Td(chord, chord) + Td(rise, rise) +
           Td(threshold, threshold) +
           Td(pixels, std::to_string(report.width) + " \xC3\x97 " + std::to_string(report.height)) +
           Td(codes, badges, "warnings");
    return row + "</tr>\n";
}

std::string ReportPageEnd(const ReportTally& tally, const std::string& options, const std::string& version) {
    const BendStatistics s = BendStatisticsOf(tally.Bends());
    const auto count = [](std::size_t n) { return std::to_string(n); };
    const auto figure = [&s](double value) {
        return s.count == 0 ? std::string("\xE2\x80\x93") : Figure(value);
    };
    std::string page = "</tbody>\n</table>\n</section>\n<section id=\"summary\">\n<h1>Bowmeter report</h1>\n";
    page += R"(<dl class="counts"><dt>Pictures</dt><dd id="count-pictures">)" + count(tally.Pictures()) +
            "</dd><dt>Measured</dt><dd id=\"count-measured\">" + count(tally.Measured()) +
            "</dd><dt>Failed</dt><dd id=\"count-failed\">" + count(tally.Failures().size()) +
            "</dd><dt>No arc found</dt><dd id=\"count-no-arc\">" + count(tally.NoArc()) +
            "</dd><dt>Flagged</dt><dd id=\"count-flagged\">" + count(tally.Flagged()) + "</dd></dl>\n";
    if (!tally.Failures().empty()) {
        page += "<ul id=\"failures\">";
        for (const auto& [file, reason] : tally.Failures()) {
            page += "<li><span class=\"file\">" + HtmlText(file) + "</span>: " + HtmlText(reason) + "</li>";
        }
        page += "</ul>\n";
    }
    page += "<table id=\"statistics\"><caption>Bends (mM)</caption>" +
            Row("Count", "bend-count", count(s.count)) + Row("Mean", "bend-mean", figure(s.mean)) +
            Row("Median", "bend-median", figure(s.median)) +
            Row("Standard deviation", "bend-sd", s.count < 2 ? "\xE2\x80\x93" : Figure(s.standardDeviation)) +
            Row("Minimum", "bend-min", figure(s.minimum)) + Row("Maximum", "bend-max", figure(s.maximum)) +
            "</table>\n" + LeftOut(tally.LeftOut(), "bend-left-out");
    page += "<p>Options: <code id=\"options\">" + HtmlText(options) +
            "</code> &middot; <span id=\"version\">" + HtmlText(version) + "</span></p>\n</section>\n";
    page += "<section id=\"histogram\">\n<h2>Histogram of the bends</h2>\n" + Histogram(tally.Bends()) +
            "\n" + LeftOut(tally.LeftOut(), "histogram-left-out") + "</section>\n</main>\n";
    page += "<div id=\"viewer\" hidden><img alt=\"\"></div>\n<script>";
    page += kScript;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace bowmeter::cli
