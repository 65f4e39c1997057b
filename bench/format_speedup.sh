#!/usr/bin/env bash
# How well bowmeter-cli uses several cores for each picture format: the batch plans every picture's memory
# from its codec's own plan, so a batch of small pictures should run as many at once in every format.
#
#   bench/format_speedup.sh [BIN_DIR] [REPEATS]
#   PICTURES=240 bench/format_speedup.sh     the same with another number of pictures (default 120)
#
# For each of TIFF, JPEG, GIF, WebP, BMP and PNG: PICTURES copies of a small generated arc picture
# (640 x 480, written by bowmeter-cli itself in that format) go through `bowmeter-cli --grey` with -j 1
# and with -j 8 (fewer on a machine with fewer cores). The runs alternate, REPEATS times each (default 5),
# and the medians are compared. The goal: every format's speed-up within 10 % of PNG's. Exit status 1
# when a format misses it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
bin=${1:-$root/build/bin}
repeats=${2:-5}
cli=$bin/bowmeter-cli
make_png=$bin/bowmeter-make-arc-png
for program in "$cli" "$make_png"; do
    [[ -x $program ]] || { echo "format_speedup.sh: $program: not built" >&2; exit 2; }
done
count=${PICTURES:-120}
[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "format_speedup.sh: PICTURES must be a positive number" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-format-speedup-XXXXXX")
trap 'rm -rf "$work"' EXIT

cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))

time_cli() { seconds_of "$cli" "$@"; }

"$make_png" rgb 640x480 "$work/arc.png"
formats=(tiff jpg gif webp bmp png)
declare -A names=([tiff]=TIFF [jpg]=JPEG [gif]=GIF [webp]=WebP [bmp]=BMP [png]=PNG)
declare -A speedups
echo "Generating $count pictures of 640 x 480 in each format in $work ..."
for format in "${formats[@]}"; do
    mkdir -p "$work/$format"
    "$cli" -j 1 -o "$work/$format/source.$format" "$work/arc.png" > /dev/null 2>&1 || true
    [[ -s $work/$format/source.$format ]] || { echo "format_speedup.sh: cannot write a .$format picture" >&2; exit 2; }
    for i in $(seq -w 1 "$count"); do
        cp "$work/$format/source.$format" "$work/$format/picture-$i.$format"
    done
    rm "$work/$format/source.$format"
done

printf '%-6s %10s %10s %9s\n' format "-j 1 (s)" "-j $jobs (s)" speed-up
for format in "${formats[@]}"; do
    pictures=("$work/$format"/picture-*."$format")
    time_cli -j 1 --grey "${pictures[@]}" > /dev/null  # files and program in the page cache
    serial=() parallel=()
    for ((r = 1; r <= repeats; ++r)); do
        serial+=("$(time_cli -j 1 --grey "${pictures[@]}")")
        parallel+=("$(time_cli -j "$jobs" --grey "${pictures[@]}")")
    done
    t1=$(median "${serial[@]}")
    tn=$(median "${parallel[@]}")
    speedups[$format]=$(awk -v a="$t1" -v b="$tn" 'BEGIN { printf "%.2f", a / b }')
    printf '%-6s %10s %10s %8s x\n' "${names[$format]}" "$t1" "$tn" "${speedups[$format]}"
done

png=${speedups[png]}
missed=0
for format in "${formats[@]}"; do
    if ! awk -v s="${speedups[$format]}" -v p="$png" 'BEGIN { exit !(s >= 0.9 * p) }'; then
        echo "${names[$format]}: speed-up ${speedups[$format]} x, more than 10 % below PNG's $png x"
        missed=1
    fi
done
[[ $missed == 0 ]] && echo "every format within 10 % of PNG's speed-up ($png x)"
exit "$missed"
