#!/usr/bin/env bash
# How well bowmeter-cli uses several cores, and what one picture costs through it.
#
#   bench/cli_speedup.sh [BIN_DIR] [REPEATS]
#   PICTURES=256 bench/cli_speedup.sh     the same with another number of pictures (default 32)
#
# Speed-up: 32 generated 3-megapixel pictures (rgb, rgba and palette in turn) go through
# `bowmeter-cli --grey` and `bowmeter-cli --grey -o FOLDER` with -j 1 and with -j N, N = the number of
# cores, at most 8. The runs alternate, REPEATS times each (default 5), and the medians are compared; the
# goal is a speed-up of at least 0.7 x N. Exit status 1 when it is missed.
#
# One picture: the 24-megapixel rgb picture through `bowmeter-cli --grey -o` (median of REPEATS runs,
# process start included), for comparison with the sum of the Load/rgb/24, Grey/24/24,
# ProcessGreyed/24/24 and Save/rgb/24 benchmarks of bowmeter-bench (run them with
# --benchmark_filter='^(Load/rgb/24|Grey/24/24|ProcessGreyed/24/24|Save/rgb/24)$' --benchmark_repetitions=5).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
bin=${1:-$root/build/bin}
repeats=${2:-5}
cli=$bin/bowmeter-cli
make_png=$bin/bowmeter-make-arc-png
for program in "$cli" "$make_png"; do
    [[ -x $program ]] || { echo "cli_speedup.sh: $program: not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-cli-speedup-XXXXXX")
trap 'rm -rf "$work"' EXIT

cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))

# Times are taken from bash's own clock, EPOCHREALTIME (seconds to the microsecond; the comma of some
# locales made a point): starting `date` would add milliseconds to runs of some tens of milliseconds.

# Seconds one run of bowmeter-cli takes; its results go nowhere, its marked pictures to a fresh folder.
time_cli() {
    rm -rf "$work/out"
    local start end
    start=${EPOCHREALTIME/,/.}
    "$cli" "$@" > /dev/null
    end=${EPOCHREALTIME/,/.}
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

count=${PICTURES:-32}
[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "cli_speedup.sh: PICTURES must be a positive number" >&2; exit 2; }
echo "Generating $count pictures of 3 megapixels in $work ..."
kinds=(rgb rgba palette)
for kind in "${kinds[@]}"; do
    "$make_png" "$kind" 3 "$work/$kind.png"
done
pictures=()
for i in $(seq -w 1 "$count"); do
    kind=${kinds[$((10#$i % 3))]}
    cp "$work/$kind.png" "$work/picture-$i.png"
    pictures+=("$work/picture-$i.png")
done

# One untimed run, so that files and program are in the page cache.
"$cli" -j 1 --grey -o "$work/out" "${pictures[@]}" > /dev/null

# The same pictures split over $jobs separate processes with -j 1 each, for reference: when this is far
# from $jobs x too, the machine (shared cores, memory bandwidth, the disk) is the limit, not bowmeter-cli.
time_processes() {
    rm -rf "$work/out"
    local start end k first share
    start=${EPOCHREALTIME/,/.}
    for ((k = 0; k < jobs; ++k)); do
        first=$((k * count / jobs))
        share=$(((k + 1) * count / jobs - first))
        "$cli" -j 1 "$@" "${pictures[@]:first:share}" > /dev/null &
    done
    wait
    end=${EPOCHREALTIME/,/.}
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

goal=$(awk -v n="$jobs" 'BEGIN { printf "%.2f", 0.7 * n }')
missed=0
# The speed-up of the pictures with the options given: measurement only, and with the marked pictures
# written (-o), where each picture also costs an encode and a file written safely to disk.
measure_speedup() {
    local serial=() parallel=() processes=() r
    for ((r = 1; r <= repeats; ++r)); do
        serial+=("$(time_cli -j 1 "$@" "${pictures[@]}")")
        parallel+=("$(time_cli -j "$jobs" "$@" "${pictures[@]}")")
        processes+=("$(time_processes "$@")")
        echo "  run $r: -j 1 ${serial[-1]} s, -j $jobs ${parallel[-1]} s, $jobs processes ${processes[-1]} s"
    done
    local t1 tn tp speedup reference
    t1=$(median "${serial[@]}")
    tn=$(median "${parallel[@]}")
    tp=$(median "${processes[@]}")
    speedup=$(awk -v a="$t1" -v b="$tn" 'BEGIN { printf "%.2f", a / b }')
    reference=$(awk -v a="$t1" -v b="$tp" 'BEGIN { printf "%.2f", a / b }')
    echo "$count pictures, 3 MP, $*: median -j 1 ${t1} s, -j $jobs ${tn} s, $jobs processes ${tp} s"
    echo "speed-up ${speedup} x with $jobs jobs (goal: at least ${goal} x); $jobs separate processes: ${reference} x"
    awk -v s="$speedup" -v g="$goal" 'BEGIN { exit !(s >= g) }' || missed=1
}
measure_speedup --grey
measure_speedup --grey -o "$work/out"

echo "Generating the 24-megapixel rgb picture ..."
"$make_png" rgb 24 "$work/big.png"
"$cli" --grey -o "$work/big-marked.png" "$work/big.png" > /dev/null
single=()
for ((r = 1; r <= repeats; ++r)); do
    single+=("$(time_cli --grey -o "$work/big-marked.png" "$work/big.png")")
done
one=$(median "${single[@]}")
echo "one 24 MP rgb picture through bowmeter-cli --grey -o: median ${one} s (runs: ${single[*]})"

# The same steps as benchmarks of their own, when bowmeter-bench is built: the medians of its runs, in
# seconds, summed. Save/rgb/24 writes the picture after Grey and Process, as the CLI does.
bench=$bin/bowmeter-bench
if [[ -x $bench ]]; then
    steps='^(Load/rgb/24|Grey/24/24|ProcessGreyed/24/24|Save/rgb/24)$'
    sum=$("$bench" --benchmark_filter="$steps" --benchmark_repetitions="$repeats" \
        --benchmark_report_aggregates_only=true --benchmark_color=false 2> /dev/null |
        awk '$1 ~ /_median$/ {
            scale = ($3 == "ns") ? 1e-9 : ($3 == "us") ? 1e-6 : ($3 == "ms") ? 1e-3 : 1
            printf "  %-28s %.4f s\n", $1, $2 * scale > "/dev/stderr"; total += $2 * scale
        } END { printf "%.4f", total }')
    ratio=$(awk -v a="$one" -v b="$sum" 'BEGIN { printf "%.2f", a / b }')
    echo "sum of the Load, Grey, ProcessGreyed and Save medians: ${sum} s;" \
         "bowmeter-cli / sum = ${ratio} (goal: at most 1.10)"
fi

exit "$missed"
