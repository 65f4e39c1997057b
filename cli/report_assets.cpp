#include "cli/report_assets.h"

namespace bowmeter::cli {

const char* const kReportStyle = R"css(
body { font: 14px/1.4 sans-serif; margin: 0; color: #222; background: #fafafa; }
header { padding: 16px 24px 0; }
h1 { font-size: 20px; margin: 0 0 8px; } h2 { font-size: 16px; margin: 0 0 8px; }
dl.run { display: grid; grid-template-columns: max-content minmax(0, 1fr); gap: 2px 16px; margin: 0; }
dl.run dt { color: #555; } dl.run dd { margin: 0; overflow-wrap: anywhere; }
/* Two cards side by side from about 1100 px; below, one above the other, so that the figures fit. */
main { display: grid; grid-template-columns: repeat(auto-fit, minmax(520px, 1fr)); gap: 16px; padding: 16px 24px; }
#summary { order: 1; } #histogram { order: 2; } #results { order: 3; grid-column: 1 / -1; }
section { background: #fff; border: 1px solid #ddd; border-radius: 4px; padding: 12px 16px; min-width: 0; }
dl.counts { display: grid; grid-template-columns: max-content max-content; gap: 2px 16px; margin: 0 0 8px; }
dl.counts dt { color: #555; } dl.counts dd { margin: 0; font-weight: bold; }
table { border-collapse: collapse; }
th, td { border-bottom: 1px solid #e4e4e4; padding: 3px 6px; text-align: left; vertical-align: middle; }
/* The results are laid out as a grid of rows with the columns the page sets in --columns, not as a table:
   a table lays out every row to size its columns, which took a second for 10,000 rows after each sort,
   while a row of fixed columns is laid out only when it comes into view (content-visibility). */
#results-table, #results-table thead, #results-table tbody { display: block; }
#results-table tr { display: grid; grid-template-columns: var(--columns); align-items: center;
  border-bottom: 1px solid #e4e4e4; }
#results-table tbody tr { content-visibility: auto; contain-intrinsic-size: auto 90px; }
#results-table tr[hidden] { display: none; }
#results-table th, #results-table td { border-bottom: none; min-width: 0; }
/* A picture not read: its reason across the empty cells. */
#results-table td.reason { grid-column: 4 / -1; }
#results-table td.reason ~ td { display: none; }
#results-table thead th { align-self: end; font-size: 13px; white-space: normal; overflow-wrap: anywhere; }
.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
#statistics th, #statistics td { padding: 2px 8px; }
#statistics caption { text-align: left; font-weight: bold; margin-bottom: 4px; }
.scroll { overflow-x: auto; }
#results-table { width: 100%; }
#results-table td.file, #results-table td.warnings { overflow-wrap: anywhere; }
#results-table th[data-key] { cursor: pointer; user-select: none; }
#results-table th[aria-sort=ascending]::after { content: " \25B2"; }
#results-table th[aria-sort=descending]::after { content: " \25BC"; }
#results-table tr.failed td { color: #a00; }
#results-table tr.flagged { background: #fff4dc; }
#results-table td.left-out { color: #8a5a00; font-style: italic; }
#results-table td.left-out::after { content: "\2020"; }
.badge { display: inline-block; background: #e8a317; color: #111; border-radius: 3px; padding: 0 5px;
  margin: 1px 0; font-size: 12px; font-weight: bold; white-space: nowrap; }
/* A long code breaks at its hyphens rather than running out of its cell. */
#results-table .badge { white-space: normal; max-width: 100%; }
.verdict { display: inline-block; border-radius: 3px; padding: 0 6px; font-weight: bold; color: #fff; }
.verdict.pass { background: #2e7d32; } .verdict.fail { background: #c62828; }
#count-pass { color: #2e7d32; } #count-fail { color: #c62828; }
.left-out { color: #8a5a00; margin: 4px 0 0; }
img.thumb { display: block; width: auto; height: auto; max-width: 128px; max-height: 128px; cursor: zoom-in;
  background: #eee; }
#failures { margin: 4px 0 8px; padding-left: 20px; color: #a00; }
#histogram svg { width: 100%; max-width: 720px; height: auto; }
#histogram .bar { fill: #4a78b5; } #histogram .bar:hover { fill: #e0a020; }
#histogram text { font-size: 11px; fill: #444; } #histogram line { stroke: #444; }
#viewer { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.8); display: flex; align-items: center;
  justify-content: center; cursor: zoom-out; }
#viewer[hidden] { display: none; }
#viewer img { max-width: 94vw; max-height: 94vh; min-width: min(50vw, 50vh); object-fit: contain;
  background: #fff; }
code { background: #f0f0f0; padding: 1px 4px; }
#run-command { display: block; max-height: 6em; overflow-y: auto; }
@page { size: A4; margin: 12mm 10mm; }
@media print {
  body { background: #fff; font-size: 9pt; }
  header { padding: 0 0 6px; }
  main { display: flex; flex-direction: column; gap: 8px; padding: 0; }
  section { border: none; padding: 0; }
  #summary, #histogram { break-inside: avoid; }
  #histogram svg { max-width: 120mm; }
  .controls, #viewer, #downloads { display: none !important; }
  #results-table { display: table; width: 100%; }
  #results-table thead, thead { display: table-header-group; }
  #results-table tbody { display: table-row-group; }
  #results-table tr { display: table-row; content-visibility: visible; break-inside: avoid; }
  #results-table tr[hidden] { display: none; }
  #results-table td, #results-table th, #results-table td.reason ~ td { display: table-cell;
    border-bottom: 1px solid #e4e4e4; }
  #run-command { max-height: none; }
  #results-table thead th { overflow-wrap: normal; font-size: 8pt; }
  #results-table td.file { min-width: 30mm; }
  #results-table td.warnings { min-width: 22mm; }
  #results-table td.reason { min-width: 40mm; }
  th, td { padding: 1px 4px; }
  #results-table th[aria-sort]::after { content: none; }
  img.thumb { max-width: 25mm; max-height: 25mm; }
  .scroll { overflow: visible; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)css";

// Each column's keys are read from the rows once, when it is first sorted by, and the row order is sorted
// as an array of indices; so a sort reads the page only to put the rows back. The filter
// reads the names and warnings once and touches only the rows whose state changes.
const char* const kReportScript = R"js(
(function () {
  'use strict';
  const table = document.getElementById('results-table');
  const body = table.tBodies[0];
  const heads = Array.from(table.tHead.rows[0].cells);
  const filter = document.getElementById('filter');
  const warningFilter = document.getElementById('warning-filter');
  const shown = document.getElementById('shown');
  const rows = Array.from(body.rows);  // in input order
  const names = rows.map(row => row.cells[1].textContent.toLowerCase());
  const warnings = rows.map(row => (row.dataset.warnings || '').split(' ').filter(code => code));
  const keys = new Map();
  const collator = new Intl.Collator();
  let sortKey = 'index';
  let sortDir = 1;

  // A column's sort keys by input index: numbers as numbers, null for a row without a value.
  function keysOf(column, type) {
    if (!keys.has(column)) {
      keys.set(column, rows.map(row => {
        const v = row.cells[column].dataset.v;
        if (v === undefined || v === '') return null;
        return type === 'number' ? Number(v) : v;
      }));
    }
    return keys.get(column);
  }

  // The rows in `order`: all at once when `now`, else the first screenfuls at once and the rest in pieces
  // on the next frames, so that a click on a column of 10,000 rows shows its first rows sorted within a
  // frame or two instead of after putting back and restyling every row. A newer order stops an older
  // one's pieces; printing puts every row in place first.
  const firstRows = 300;
  const rowsAFrame = 2500;
  let pending = null;
  function putInOrder(order, now) {
    pending = null;
    const end = now ? order.length : Math.min(order.length, firstRows);
    body.replaceChildren(...order.slice(0, end).map(i => rows[i]));
    if (end === order.length) return;
    const job = { order, at: end };
    pending = job;
    const more = () => {
      if (pending !== job) return;
      const stop = Math.min(order.length, job.at + rowsAFrame);
      body.append(...order.slice(job.at, stop).map(i => rows[i]));
      job.at = stop;
      if (stop < order.length) requestAnimationFrame(more); else pending = null;
    };
    requestAnimationFrame(more);
  }
  function finishPending() {
    const job = pending;
    if (job === null) return;
    pending = null;
    body.append(...job.order.slice(job.at).map(i => rows[i]));
  }
  window.addEventListener('beforeprint', finishPending);

  // Pictures without a value go last either way; ties keep the input order.
  function sortBy(key, dir, now) {
    const column = heads.findIndex(h => h.dataset.key === key);
    if (column < 0) return;
    const type = heads[column].dataset.type;
    const values = keysOf(column, type);
    const compare = type === 'number' ? (x, y) => x - y : collator.compare;
    const order = rows.map((row, i) => i);
    order.sort((a, b) => {
      const x = values[a];
      const y = values[b];
      if (x === null || y === null) {
        if (x !== y) return x === null ? 1 : -1;
      } else {
        const c = compare(x, y);
        if (c !== 0) return c * dir;
      }
      return a - b;
    });
    putInOrder(order, now);
    sortKey = key;
    sortDir = dir;
    for (const h of heads) h.removeAttribute('aria-sort');
    heads[column].setAttribute('aria-sort', dir > 0 ? 'ascending' : 'descending');
  }

  // The warning filter offers each code that some row has, in the order the rows first show them.
  const codes = [];
  for (const list of warnings) {
    for (const code of list) {
      if (!codes.includes(code)) codes.push(code);
    }
  }
  for (const code of codes) warningFilter.add(new Option('with ' + code, code));

  // '' every row, 'flagged' rows with any warning, 'unflagged' rows with none (failures included), or one code.
  function warningHit(list, choice) {
    if (choice === '') return true;
    if (choice === 'flagged') return list.length > 0;
    if (choice === 'unflagged') return list.length === 0;
    return list.includes(choice);
  }

  function filterBy(text, choice) {
    const needle = text.toLowerCase();
    let count = 0;
    for (let i = 0; i < rows.length; ++i) {
      const hit = names[i].includes(needle) && warningHit(warnings[i], choice);
      if (rows[i].hidden === hit) rows[i].hidden = !hit;
      if (hit) ++count;
    }
    shown.textContent = count + ' of ' + rows.length + ' shown';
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
    const toggle = () => { sortBy(h.dataset.key, h.dataset.key === sortKey ? -sortDir : 1, false); remember(); };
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
      sortBy(key, dir === 'desc' ? -1 : 1, true);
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

  // The marked picture written beside the page where there is one, else the thumbnail.
  const viewer = document.getElementById('viewer');
  const large = viewer.querySelector('img');
  function view(thumb) {
    large.src = thumb.dataset.large || thumb.src;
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
    const row = rows[Number(viewIndex)];
    const thumb = row && row.querySelector('img.thumb');
    if (thumb) view(thumb);
  }
  document.body.dataset.ready = 'true';
})();
)js";

}  // namespace bowmeter::cli
