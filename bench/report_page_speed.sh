#!/usr/bin/env bash
# How fast the --report page sorts and filters a large batch in a browser: bowmeter-cli --grey writes the
# page of 10,000 small generated pictures (40 different ones, each under 250 names), headless Chromium
# opens it with a timing script added at its end, and the script clicks the column heads and types into
# the filters as a user would, timing each handler (performance.now() around it) and the layout after it
# (forced by reading the page's height). Each step is run REPEATS times (default 5); the medians are
# printed. The goal is at most 100 ms a sort or filter; exit status 1 when a handler misses it. After a
# click a sort puts the first rows in place at once and the rest on the next frames; the steps "every row"
# time the whole of it, every row placed before the layout is read.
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
  const head = key => document.querySelector('#results-table th[data-key="' + key + '"]');
  const filter = document.getElementById('filter');
  const warnings = document.getElementById('warning-filter');
  const type = text => { filter.value = text; filter.dispatchEvent(new Event('input')); };
  const choose = value => { warnings.value = value; warnings.dispatchEvent(new Event('change')); };
  const steps = [
    ['sort by bend', () => head('bend').click()],
    ['sort by bend, descending', () => head('bend').click()],
    ['sort by file name', () => head('file').click()],
    ['sort by radius', () => head('radius').click()],
    ['sort by input order', () => head('index').click()],
    // The same sort with every row put in place before the layout is read (as printing does), for the
    // whole of the work that the frames after a click otherwise share.
    ['sort by bend, every row placed', () => { head('bend').click(); window.dispatchEvent(new Event('beforeprint')); }],
    ['sort by input order, every row', () => { head('index').click(); window.dispatchEvent(new Event('beforeprint')); }],
    ['filter by name "strip-01"', () => type('strip-01')],
    ['filter by name "strip-0123"', () => type('strip-0123')],
    ['filter cleared', () => type('')],
    ['show flagged results only', () => choose('flagged')],
    ['show every result', () => choose('')],
  ];
  document.body.offsetHeight;  // the page's first layout, before any timing
  const times = steps.map(() => ({ handler: [], layout: [] }));
  for (let r = 0; r < repeats; ++r) {
    steps.forEach(([, action], i) => {
      const start = performance.now();
      action();
      const handled = performance.now();
      document.body.offsetHeight;
      const laidOut = performance.now();
      times[i].handler.push(handled - start);
      times[i].layout.push(laidOut - handled);
    });
  }
  const median = list => { const s = list.slice().sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const out = document.createElement('pre');
  out.id = 'bench-times';
  out.textContent = steps.map(([name], i) => name + '\t' + median(times[i].handler).toFixed(1) + '\t' + median(times[i].layout).toFixed(1)).join('\n');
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
printf '%-32s %10s %12s\n' "step" "handler" "layout after"
worst=0
while IFS=$'\t' read -r name handler layout; do
    printf '%-32s %10s %12s\n' "$name" "$handler" "$layout"
    worst=$(awk -v a="$worst" -v b="$handler" 'BEGIN { print (b > a) ? b : a }')
done <<< "$times"
echo "slowest handler: $worst ms (goal: at most 100 ms)"
awk -v w="$worst" 'BEGIN { exit !(w <= 100) }'
