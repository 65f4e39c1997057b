#!/usr/bin/env bash
# How fast the --report page sorts and filters a large batch in a browser: bowmeter-cli --grey writes the
# page of 10,000 small generated pictures (40 different ones, each under 250 names), headless Chromium
# opens it with a timing script added at its end, and the script clicks the column heads and types into
# the filters as a user would, timing each handler (performance.now() around it) and the layout after it
# (forced by reading the page's height): the two together are what a click costs before the table is drawn
# in its new order. Each step is run REPEATS times (default 5); the medians are printed. After each step
# the script checks, untimed, that the rows in the viewport are in the order of the sort and follow each
# other with no gap, filling it. The table keeps only the rows near the viewport in the page, so the steps
# "every row in the page" also put every shown row there (as printing and the browser's find keys do) and
# check the whole table: its order, and as many rows as "N of M shown" says. The goal is at most 100 ms
# from the click or key to the table laid out, handler and layout together, for every step; exit status 1
# when a step misses it or a check fails. The script never yields to the browser, so a page that puts rows
# in place on later frames is timed without them.
#
#   bench/report_page_speed.sh [BIN_DIR] [REPEATS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
repeats=${2:-5}
cli=$bin/bowmeter-cli
make_png=$bin/bowmeter-make-arc-png
for program in "$cli" "$make_png"; do
    [[ -x $program ]] || { echo "report_page_speed.sh: $program: not built" >&2; exit 2; }
done
command -v chromium > /dev/null || { echo "report_page_speed.sh: chromium is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-page-speed-XXXXXX")
[[ -n ${KEEP_PAGE:-} ]] || trap 'rm -rf "$work"' EXIT
count=10000
echo "Writing the page of $count pictures in $work ..."
mkdir "$work/pictures"
kinds=(rgb rgba palette)
for i in $(seq 0 39); do
    "$make_png" "${kinds[$((i % 3))]}" "$((120 + 7 * i))x$((90 + 3 * i))" "$work/kind-$i.png"
done
# Names in an order unlike the bends', so that sorting by either moves the rows.
for i in $(seq 0 $((count - 1))); do
    ln "$work/kind-$(((i * 7) % 40)).png" "$work/pictures/strip-$(printf '%05d' $(((i * 7919) % count))).png"
done
(cd "$work/pictures" && "$cli" --grey -j 8 --report="$work/page.html" ./*.png > /dev/null 2>&1) || true
echo "page: $(stat -c %s "$work/page.html") bytes"

# The page with the timing script before its end: the page's own script has run by then.
probe=$work/probe.html
sed '$d' "$work/page.html" | sed '$d' > "$probe"  # without "</body>" and "</html>"
cat >> "$probe" <<SCRIPT
<script>
(function () {
  'use strict';
  const repeats = $repeats;
  const table = document.getElementById('results-table');
  const head = key => table.querySelector('th[data-key="' + key + '"]');
  const filter = document.getElementById('filter');
  const warnings = document.getElementById('warning-filter');
  const type = text => { filter.value = text; filter.dispatchEvent(new Event('input')); };
  const choose = value => { warnings.value = value; warnings.dispatchEvent(new Event('change')); };
  const everyRow = () => window.dispatchEvent(new Event('beforeprint'));
  const middle = () => window.scrollTo(0, table.offsetTop + table.offsetHeight / 2);
  // [name, action, the column the rows should be in order of, whether every shown row is checked]
  const steps = [
    ['sort by bend', () => head('bend').click(), 'bend'],
    ['sort by bend, descending', () => head('bend').click(), 'bend'],
    ['sort by file name', () => head('file').click(), 'file'],
    ['sort by radius', () => head('radius').click(), 'radius'],
    ['sort by input order', () => head('index').click(), 'index'],
    ['sort by bend, every row in the page', () => { head('bend').click(); everyRow(); }, 'bend', true],
    ['sort by input order, every row', () => { head('index').click(); everyRow(); }, 'index', true],
    ['filter by name "strip-01"', () => type('strip-01'), 'index'],
    ['filter by name "strip-0123"', () => type('strip-0123'), 'index'],
    ['filter cleared', () => type(''), 'index'],
    ['show flagged results only', () => choose('flagged'), 'index'],
    ['show every result', () => choose(''), 'index'],
    ['sort by bend, halfway down', () => head('bend').click(), 'bend', false, middle],
    ['sort by input order, halfway', () => head('index').click(), 'index', false, middle],
  ];

  // The rows in the page that are not hidden, in the page's order, and the check of their order: each key
  // after the one before it in the order of the sort (rows without a key last), and the rows the
  // viewport shows one after the other, from its top to its bottom.
  const shownRows = () => Array.from(table.querySelectorAll('tbody:not([hidden]) > tr[data-index]:not([hidden])'));
  const sorted = (key, rows) => {
    const column = Array.from(table.tHead.rows[0].cells).findIndex(h => h.dataset.key === key);
    const th = table.tHead.rows[0].cells[column];
    const dir = th.getAttribute('aria-sort') === 'descending' ? -1 : 1;
    const number = th.dataset.type === 'number';
    const value = row => { const v = row.cells[column].dataset.v; return v === '' ? null : number ? Number(v) : v; };
    const collator = new Intl.Collator();
    for (let k = 1; k < rows.length; ++k) {
      const a = value(rows[k - 1]);
      const b = value(rows[k]);
      if (a === null) { if (b !== null) return false; continue; }
      if (b === null) continue;
      const c = number ? a - b : collator.compare(a, b);
      if (c * dir > 0 || (c === 0 && Number(rows[k - 1].dataset.index) > Number(rows[k].dataset.index))) return false;
    }
    return true;
  };
  const problems = [];
  const check = (name, key, whole) => {
    const rows = shownRows();
    const seen = rows.filter(row => { const box = row.getBoundingClientRect(); return box.bottom > 0 && box.top < innerHeight; });
    const count = Number(document.getElementById('shown').textContent.split(' ')[0]);
    if (!sorted(key, whole ? rows : seen)) problems.push(name + ': rows out of order');
    if (whole && rows.length !== count) problems.push(name + ': ' + rows.length + ' rows in the page, ' + count + ' shown');
    for (let k = 1; k < seen.length; ++k) {
      if (Math.abs(seen[k].getBoundingClientRect().top - seen[k - 1].getBoundingClientRect().bottom) > 1) problems.push(name + ': a gap between rows');
    }
    const tableSeen = table.tHead.getBoundingClientRect().bottom < 0 && table.getBoundingClientRect().bottom > innerHeight;
    if (tableSeen && count > 0 && (seen.length === 0 || seen[0].getBoundingClientRect().top > 0 ||
                                   seen[seen.length - 1].getBoundingClientRect().bottom < innerHeight)) {
      problems.push(name + ': the viewport is not full of rows');
    }
  };

  document.body.offsetHeight;  // the page's first layout, before any timing
  const times = steps.map(() => ({ handler: [], layout: [] }));
  for (let r = 0; r < repeats; ++r) {
    window.scrollTo(0, 0);
    steps.forEach(([name, action, key, whole, before], i) => {
      if (before) { before(); document.body.offsetHeight; }
      const start = performance.now();
      action();
      const handled = performance.now();
      document.body.offsetHeight;
      const laidOut = performance.now();
      times[i].handler.push(handled - start);
      times[i].layout.push(laidOut - handled);
      if (r === 0) check(name, key, whole);
    });
  }
  const median = list => { const s = list.slice().sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const out = document.createElement('pre');
  out.id = 'bench-times';
  out.textContent = steps.map(([name], i) => name + '\t' + median(times[i].handler).toFixed(1) + '\t' + median(times[i].layout).toFixed(1)).join('\n') +
                    problems.map(p => '\nproblem\t' + p).join('');
  document.body.appendChild(out);
})();
</script>
</body>
</html>
SCRIPT

dom=$(chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$work/profile" \
      --window-size=1280,900 --dump-dom "file://$probe" 2>/dev/null)
times=$(printf '%s' "$dom" | sed -n '/<pre id="bench-times">/,/<\/pre>/p' | sed 's/<[^>]*>//g')
[[ -n $times ]] || { echo "report_page_speed.sh: the timing script gave nothing" >&2; exit 1; }
echo "$count rows, medians of $repeats runs (ms):"
printf '%-38s %8s %8s %8s\n' "step" "handler" "layout" "total"
worst=0
problems=0
while IFS=$'\t' read -r name handler layout; do
    if [[ $name == problem ]]; then
        echo "report_page_speed.sh: $handler" >&2
        problems=$((problems + 1))
        continue
    fi
    total=$(awk -v a="$handler" -v b="$layout" 'BEGIN { printf "%.1f", a + b }')
    printf '%-38s %8s %8s %8s\n' "$name" "$handler" "$layout" "$total"
    worst=$(awk -v a="$worst" -v b="$total" 'BEGIN { print (b > a) ? b : a }')
done <<< "$times"
echo "slowest step, handler and layout: $worst ms (goal: at most 100 ms)"
[[ $problems -eq 0 ]] || exit 1
awk -v w="$worst" 'BEGIN { exit !(w <= 100) }'
