#!/usr/bin/env bash
# What --report costs a batch: bowmeter-cli --grey -j 8 with and without --report, in two cases run by
# this script: 64 generated 3-megapixel pictures, and 2,000 of 640 x 480 (rgb, rgba and palette in turn),
# where the thumbnails and the page weigh most against the measurement.
#
#   bench/report_overhead.sh [BIN_DIR] [REPEATS] [SMALL_COUNT]
#   bench/report_overhead.sh --many[=COUNT] [BIN_DIR] [REPEATS]
#
# The runs alternate, REPEATS times each (default 15), and their medians are compared; the goal is at most
# 1.15 x the time without the report in each case. Exit status 1 when it is missed. The size of the page
# and of a picture's share of it are printed as well, and, where /dev/shm is there, the same comparison
# with the page written to memory: the page is flushed to disk before it is renamed into place, like every
# output, and the difference between the two shows what that flush costs the batch (a few milliseconds on
# an idle disk, much more on a busy one), apart from what the thumbnails and the page cost.
#
# --many: a lab's batch instead, COUNT pictures of 640 x 480 (default 100000; rgb, photo and palette in turn,
# hard links to three files in folders of 1000) named in a list given with --files0-from, --grey -j 8, with
# and without --report (REPEATS defaults to 3 here). Also the peak memory (/usr/bin/time -f %M) of a tenth
# of the list and of the whole, with and without the report, and what the report's rows add per 10,000
# pictures.
set -euo pipefail
many=""
case "${1:-}" in
    --many) many=100000; shift ;;
    --many=*) many=${1#--many=}; shift ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
bin=$(cd "${1:-$root/build/bin}" && pwd)  # absolute: the --many case works in its own folder
repeats=${2:-15}
small_count=${3:-2000}
cli=$bin/bowmeter-cli
make_png=$bin/bowmeter-make-arc-png
for program in "$cli" "$make_png"; do
    [[ -x $program ]] || { echo "report_overhead.sh: $program: not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-report-overhead-XXXXXX")
in_memory=""
if [[ -d /dev/shm && -w /dev/shm ]]; then
    in_memory=$(mktemp -d /dev/shm/bowmeter-report-XXXXXX)
fi
trap 'rm -rf "$work" ${in_memory:+"$in_memory"}' EXIT
jobs=8
kinds=(rgb rgba palette)

# Seconds one run takes, from bash's own clock (EPOCHREALTIME; the comma of some locales made a point).
time_cli() {
    local start end
    start=${EPOCHREALTIME/,/.}
    "$cli" "$@" > /dev/null 2>&1 || true
    end=${EPOCHREALTIME/,/.}
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

if [[ -n $many ]]; then
    [[ $many =~ ^[1-9][0-9]*$ && $many -ge 10 ]] || { echo "report_overhead.sh: --many=$many: at least 10" >&2; exit 2; }
    repeats=${2:-3}
    jobs=8
    echo "Making $many pictures of 640 x 480 in $work ..."
    kinds=(rgb photo palette)
    for kind in "${kinds[@]}"; do
        "$make_png" "$kind" 640x480 "$work/$kind.png"
    done
    # One folder of 1000 links made one by one, then copied as links: a few hundred processes in all.
    mkdir "$work/pictures" "$work/pictures/d00000"
    for ((i = 0; i < 1000 && i < many; ++i)); do
        ln "$work/${kinds[$((i % 3))]}.png" "$work/pictures/d00000/p$(printf %04d "$i").png"
    done
    for ((folder = 1; folder * 1000 < many; ++folder)); do
        cp -al "$work/pictures/d00000" "$work/pictures/d$(printf %05d "$folder")"
    done
    (cd "$work" && find pictures -name '*.png' -print0 | LC_ALL=C sort -z | head -z -n "$many") >"$work/all.list"
    head -z -n "$((many / 10))" "$work/all.list" >"$work/tenth.list"
    cd "$work"
    echo "$(tr -cd '\0' <all.list | wc -c) names in the list"

    "$cli" -j "$jobs" --grey --files0-from=all.list >/dev/null  # the files into the page cache
    without=() with=()
    for ((r = 1; r <= repeats; ++r)); do
        without+=("$(time_cli -j "$jobs" --grey --files0-from=all.list)")
        with+=("$(time_cli -j "$jobs" --grey --report=report.html --files0-from=all.list)")
        echo "  run $r: without ${without[-1]} s, with --report ${with[-1]} s"
    done
    t0=$(median "${without[@]}")
    t1=$(median "${with[@]}")
    ratio=$(awk -v a="$t1" -v b="$t0" 'BEGIN { printf "%.3f", a / b }')
    echo "$many pictures of 640 x 480, --grey -j $jobs, --files0-from: median ${t0} s without, ${t1} s with" \
         "--report: ${ratio} x (goal: at most 1.15 x); page $(stat -c %s report.html) bytes"
    if [[ -x /usr/bin/time ]]; then
        peak() { /usr/bin/time -f %M "$cli" -j "$jobs" --grey "$@" 2>&1 >/dev/null | tail -n 1; }
        small=$(peak --files0-from=tenth.list)
        large=$(peak --files0-from=all.list)
        small_report=$(peak --report=report.html --files0-from=tenth.list)
        large_report=$(peak --report=report.html --files0-from=all.list)
        echo "peak memory without --report: ${small} KB for $((many / 10)) pictures, ${large} KB for $many"
        echo "peak memory with --report: ${small_report} KB for $((many / 10)) pictures, ${large_report} KB" \
             "for $many: $(awk -v a="$small_report" -v b="$large_report" -v n="$many" \
                 'BEGIN { printf "%.0f", (b - a) / (0.9 * n / 10000) }') KB per 10,000 pictures"
    fi
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.15) }'
    exit
fi

missed=0
# compare NAME SIZE COUNT: the pictures of SIZE (as bowmeter-make-arc-png takes it), COUNT of them.
compare() {
    local name=$1 size=$2 count=$3 folder="$work/$1"
    mkdir -p "$folder"
    echo "Generating $count pictures of $name in $folder ..."
    for kind in "${kinds[@]}"; do
        "$make_png" "$kind" "$size" "$folder/$kind.png"
    done
    local pictures=() i kind
    for i in $(seq -w 1 "$count"); do
        kind=${kinds[$((10#$i % 3))]}
        ln "$folder/$kind.png" "$folder/picture-$i.png"
        pictures+=("$folder/picture-$i.png")
    done
    # One untimed run of each, so that files and program are in the page cache.
    "$cli" -j "$jobs" --grey "${pictures[@]}" > /dev/null 2>&1 || true
    "$cli" -j "$jobs" --grey --report "$work/report.html" "${pictures[@]}" > /dev/null 2>&1 || true
    local without=() with=() with_in_memory=() r line
    for ((r = 1; r <= repeats; ++r)); do
        without+=("$(time_cli -j "$jobs" --grey "${pictures[@]}")")
        with+=("$(time_cli -j "$jobs" --grey --report "$work/report.html" "${pictures[@]}")")
        line="  run $r: without ${without[-1]} s, with --report ${with[-1]} s"
        if [[ -n $in_memory ]]; then
            with_in_memory+=("$(time_cli -j "$jobs" --grey --report "$in_memory/report.html" "${pictures[@]}")")
            line+=", with the page in /dev/shm ${with_in_memory[-1]} s"
        fi
        echo "$line"
    done
    local t0 t1 t2 ratio bytes
    t0=$(median "${without[@]}")
    t1=$(median "${with[@]}")
    ratio=$(awk -v a="$t1" -v b="$t0" 'BEGIN { printf "%.3f", a / b }')
    bytes=$(stat -c %s "$work/report.html")
    echo "$count pictures, $name, --grey -j $jobs: median ${t0} s without, ${t1} s with --report:" \
         "${ratio} x (goal: at most 1.15 x)"
    if [[ -n $in_memory ]]; then
        t2=$(median "${with_in_memory[@]}")
        echo "with the page in /dev/shm (no disk flush): ${t2} s, $(awk -v a="$t2" -v b="$t0" 'BEGIN { printf "%.3f", a / b }') x"
    fi
    echo "page: $bytes bytes, $((bytes / count)) bytes a picture"
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.15) }' || missed=1
    rm -rf "$folder"
}

compare "3 MP" 3 64
compare "640 x 480" 640x480 "$small_count"
exit "$missed"
