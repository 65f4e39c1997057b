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
   while a row of fixed columns is laid out by itself, and only the rows in the page at all. */
#results-table, #results-table thead, #results-table tbody { display: block; }
#results-table tr { display: grid; grid-template-columns: var(--columns); align-items: center;
  border-bottom: 1px solid #e4e4e4; }
/* Before the script places the rows, each is drawn only when it comes into view; then the script keeps only
   the rows near the viewport in the table, or, for printing and finding, groups of rows that are drawn
   when they come into view. */
#results-table:not([data-view]) tbody tr { content-visibility: auto; contain-intrinsic-size: auto 90px; }
#results-table tbody.group { content-visibility: auto; }
#results-table tbody[hidden] { display: none; }
#results-table tr.spacer { border: 0; }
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
/* The script keeps what is in view in its place as rows come and go above it. */
#results-table { width: 100%; overflow-anchor: none; }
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
  #results-table tbody { display: table-row-group; content-visibility: visible; }
  #results-table tbody[hidden], #results-table tr.spacer { display: none; }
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
// as an array of indices. Moving a row in the page costs a few microseconds and laying it out more, so the
// table holds only the shown rows near the viewport: a sort or a filter of 10,000 rows moves and lays out a
// few dozen. Printing and the browser's find keys put every shown row in the page first.
const char* const kReportScript = R"js(
(function () {
  'use strict';
  const table = document.getElementById('results-table');
  const heads = Array.from(table.tHead.rows[0].cells);
  const filter = document.getElementById('filter');
  const warningFilter = document.getElementById('warning-filter');
  const shown = document.getElementById('shown');
  const pool = table.tBodies[0];
  const rows = Array.from(pool.rows);  // in input order
  const names = rows.map(row => row.cells[1].textContent.toLowerCase());
  const warnings = rows.map(row => (row.dataset.warnings || '').split(' ').filter(code => code));
  const keys = new Map();
  const collator = new Intl.Collator();
  let sortKey = 'index';
  let sortDir = 1;
  let order = rows.map((row, i) => i);  // every row by the sort, as input indices
  let list = order;                     // the rows the filters show, in that order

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

  // Only the shown rows near the viewport are in the table's view; the others wait in the hidden pool, so
  // that a sort or a filter of 10,000 rows moves and lays out a few dozen. Two spacer rows stand for the
  // rows above and below, each row by its height as laid out once it was in view, before that as its
  // thumbnail makes it. Printing and the keys of the browser's find put every shown row in place first
  // (showAll), in groups that the browser lays out only near the viewport.
  const heights = rows.map(row => {
    const img = row.querySelector('img.thumb');
    const w = img ? Number(img.getAttribute('width')) : 0;
    const h = img ? Number(img.getAttribute('height')) : 0;
    return Math.max(w > 0 && h > 0 ? h * Math.min(1, 128 / w, 128 / h) : 0, 20) + 7;
  });
  let tops = new Float64Array(1);  // tops[k]: where the k-th row of `list` starts, from the view's top
  function measure() {
    tops = new Float64Array(list.length + 1);
    for (let k = 0; k < list.length; ++k) tops[k + 1] = tops[k] + heights[list[k]];
  }
  function rowAt(y) {  // the first row of `list` that ends below y
    let low = 0;
    let high = list.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (tops[mid + 1] <= y) low = mid + 1; else high = mid;
    }
    return low;
  }
  const spacer = () => {
    const row = document.createElement('tr');
    row.className = 'spacer';
    row.setAttribute('aria-hidden', 'true');
    return row;
  };
  const near = document.createElement('tbody');
  const above = spacer();
  const below = spacer();
  pool.before(near);
  pool.hidden = true;
  table.dataset.view = 'window';
  const MIN_ROWS = 100;  // so that a small table is in the page whole
  let from = 0;  // the rows of `list` in the view: from, to
  let to = 0;
  let groups = [];

  // The rows from `margin` above the viewport to `margin` below it in the view. Unless `fresh` (a new order
  // or filter), the rows already there stay, and nothing changes while the viewport is half a margin from the
  // view's ends; a row laid out for the first time measures its height, and the rows above the viewport
  // that turn out taller or shorter than thought scroll the page by as much, so that what is seen stays.
  // The spacers have their heights before anything is laid out, so that the page never gets shorter than
  // the place scrolled to.
  function placeWindow(fresh) {
    const viewTop = table.tHead.getBoundingClientRect().bottom;
    const margin = window.innerHeight;
    const first = rowAt(-viewTop);
    if (!fresh && rowAt(-viewTop - margin / 2) >= from &&
        Math.min(list.length, rowAt(-viewTop + window.innerHeight + margin / 2) + 1) <= to) return;
    const start = rowAt(-viewTop - margin);
    const end = Math.min(list.length,
                         Math.max(start + MIN_ROWS, rowAt(-viewTop + window.innerHeight + margin) + 1));
    const rowsOf = (a, b) => list.slice(a, b).map(i => rows[i]);
    const spacers = () => {
      above.style.height = tops[start] + 'px';
      below.style.height = (tops[list.length] - tops[end]) + 'px';
    };
    let added;
    if (fresh || start >= to || end <= from) {
      const next = rowsOf(start, end);
      const staying = new Set(next);
      pool.append(...Array.from(near.rows).filter(row => row !== above && row !== below &&
                                                         !staying.has(row)));
      near.replaceChildren(above, ...next, below);
      added = [start, end];
    } else {
      pool.append(...rowsOf(from, Math.max(from, start)), ...rowsOf(Math.min(to, end), to));
      above.after(...rowsOf(start, Math.max(start, from)));
      below.before(...rowsOf(Math.max(start, to), end));
      added = [start, from, to, end];
    }
    spacers();
    from = start;
    to = end;
    let shift = 0;
    let changed = false;
    for (let p = 0; p < added.length; p += 2) {
      for (let k = added[p]; k < added[p + 1]; ++k) {
        const i = list[k];
        const height = rows[i].getBoundingClientRect().height;
        if (height !== heights[i]) {
          if (k < first) shift += height - heights[i];
          heights[i] = height;
          changed = true;
        }
      }
    }
    if (changed) {
      measure();
      spacers();
    }
    if (shift !== 0) window.scrollBy(0, shift);
  }

  // Before a sort or a filter changes the rows: the groups of showAll go back to the pool, hidden before
  // their rows change so that the browser has nothing of them to restyle, and a spacer as tall as they
  // were keeps the place scrolled to.
  function leaveAll() {
    if (table.dataset.view !== 'all') return;
    above.style.height = tops[list.length] + 'px';
    below.style.height = '0px';
    near.replaceChildren(above, below);
    for (const group of groups) group.hidden = true;
    near.hidden = false;
    table.dataset.view = 'window';
  }

  // The view follows the scrolling as the browser tells it, once a frame; a new width may wrap the rows
  // anew, so they are measured again.
  const following = () => table.dataset.view === 'window';
  window.addEventListener('scroll', () => { if (following()) placeWindow(false); }, { passive: true });
  window.addEventListener('resize', () => { if (following()) placeWindow(true); });

  // Every shown row in the order of the sort, in groups of 100 with the height their rows take; the groups
  // are in the page before the rows move into them, which costs less than moving the rows out of the page
  // and putting them back.
  function showAll() {
    if (table.dataset.view === 'all') return;
    const old = groups;
    groups = [];
    for (let k = 0; k < list.length; k += 100) {
      const group = document.createElement('tbody');
      group.className = 'group';
      const height = tops[Math.min(list.length, k + 100)] - tops[k];
      group.style.containIntrinsicBlockSize = 'auto ' + height + 'px';
      groups.push(group);
    }
    near.hidden = true;
    near.after(...groups);
    groups.forEach((group, g) => group.append(...list.slice(100 * g, 100 * g + 100).map(i => rows[i])));
    near.replaceChildren();
    for (const group of old) {
      pool.append(...group.rows);
      group.remove();
    }
    from = to = 0;
    table.dataset.view = 'all';
  }
  window.addEventListener('beforeprint', showAll);
  // The browser's find searches what is in the page: Ctrl+F, Cmd+F, F3 or Ctrl+G put every row there first.
  document.addEventListener('keydown', e => {
    const key = (e.key || '').toLowerCase();
    if (((e.ctrlKey || e.metaKey) && (key === 'f' || key === 'g')) || key === 'f3') showAll();
  });

  // Pictures without a value go last either way; ties keep the input order.
  function sortBy(key, dir) {
    const column = heads.findIndex(h => h.dataset.key === key);
    if (column < 0) return;
    const type = heads[column].dataset.type;
    const values = keysOf(column, type);
    const compare = type === 'number' ? (x, y) => x - y : collator.compare;
    order = rows.map((row, i) => i);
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

  const hit = rows.map(() => true);
  function filterBy(text, choice) {
    const needle = text.toLowerCase();
    let count = 0;
    for (let i = 0; i < rows.length; ++i) {
      hit[i] = names[i].includes(needle) && warningHit(warnings[i], choice);
      if (rows[i].hidden === hit[i]) rows[i].hidden = !hit[i];
      if (hit[i]) ++count;
    }
    shown.textContent = count + ' of ' + rows.length + ' shown';
  }
  const showRows = () => { list = order.filter(i => hit[i]); measure(); placeWindow(true); };

  function remember() {
    const parts = ['sort=' + sortKey + ':' + (sortDir > 0 ? 'asc' : 'desc')];
    if (filter.value) parts.push('filter=' + encodeURIComponent(filter.value));
    if (warningFilter.value) parts.push('warnings=' + encodeURIComponent(warningFilter.value));
    try { history.replaceState(null, '', '#' + parts.join('&')); } catch (e) { /* not where it is refused */ }
  }

  for (const h of heads) {
    if (!h.dataset.key) continue;
    h.tabIndex = 0;
    const toggle = () => {
      leaveAll();
      sortBy(h.dataset.key, h.dataset.key === sortKey ? -sortDir : 1);
      showRows();
      remember();
    };
    h.addEventListener('click', toggle);
    h.addEventListener('keydown', e => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(); } });
  }
  const refilter = () => { leaveAll(); filterBy(filter.value, warningFilter.value); showRows(); remember(); };
  filter.addEventListener('input', refilter);
  warningFilter.addEventListener('change', refilter);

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
  showRows();

  // The marked picture written beside the page where there is one, else the thumbnail.
  const viewer = document.getElementById('viewer');
  const large = viewer.querySelector('img');
  function showLarger(thumb) {
    large.src = thumb.dataset.large || thumb.src;
    large.alt = thumb.alt;
    viewer.hidden = false;
  }
  table.addEventListener('click', e => {
    const thumb = e.target.closest('img.thumb');
    if (thumb) showLarger(thumb);
  });
  viewer.addEventListener('click', () => { viewer.hidden = true; });
  document.addEventListener('keydown', e => { if (e.key === 'Escape') viewer.hidden = true; });
  if (viewIndex !== null) {
    const row = rows[Number(viewIndex)];
    const thumb = row && row.querySelector('img.thumb');
    if (thumb) showLarger(thumb);
  }
  document.body.dataset.ready = 'true';
})();
)js";

}  // namespace bowmeter::cli
