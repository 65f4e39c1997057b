#!/usr/bin/env bash
# One picture end to end: `bowmeter-cli --grey -o OUT.png` against an OpenCV program doing the same job
# (imread -> cvtColor -> threshold -> imwrite, bench/opencv_pipeline.cpp), on the generated 24- and
# 108-megapixel arc pictures. The two run in turn, REPEATS times each (default 9), process start and file
# writing included, and the medians are compared; the goal is at most half of OpenCV's time on the flat arc
# pictures and at most 0.4 of it on the photo-like one (noisy, nearly all literals to deflate).
#
#   bench/opencv_compare.sh [BIN_DIR] [REPEATS] [KIND]     (KIND: rgb (default), rgba, palette or photo)
#
# bowmeter-opencv-pipeline is built only where OpenCV is installed (libopencv-dev: scripts/install-deps.sh
# --bench); it is not part of CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
bin=${1:-$root/build/bin}
repeats=${2:-9}
kind=${3:-rgb}
goal=0.50
[[ $kind == photo ]] && goal=0.40
cli=$bin/bowmeter-cli
opencv=$bin/bowmeter-opencv-pipeline
make_png=$bin/bowmeter-make-arc-png
for program in "$cli" "$opencv" "$make_png"; do
    [[ -x $program ]] || { echo "opencv_compare.sh: $program: not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-opencv-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Milliseconds one run of the command takes, to the tenth, from bash's own clock (EPOCHREALTIME; the comma
# of some locales made a point): starting `date` would add milliseconds to both sides.
milliseconds() {
    local start end
    start=${EPOCHREALTIME/,/.}
    "$@" >/dev/null
    end=${EPOCHREALTIME/,/.}
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }'
}

status=0
for megapixels in 24 108; do
    picture=$work/$kind-$megapixels.png
    "$make_png" "$kind" "$megapixels" "$picture"
    ours=()
    theirs=()
    for ((i = 0; i < repeats; i++)); do
        ours+=("$(milliseconds "$cli" --grey -o "$work/bowmeter-out.png" "$picture")")
        theirs+=("$(milliseconds "$opencv" "$picture" "$work/opencv-out.png")")
    done
    ours_median=$(median "${ours[@]}")
    theirs_median=$(median "${theirs[@]}")
    ratio=$(awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN { printf "%.2f", a / b }')
    echo "$kind/$megapixels: bowmeter-cli median ${ours_median} ms (runs: ${ours[*]})"
    echo "$kind/$megapixels: OpenCV       median ${theirs_median} ms (runs: ${theirs[*]})"
    echo "$kind/$megapixels: bowmeter-cli takes ${ratio} x OpenCV's time (goal: at most $goal)"
    if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r > g) }'; then
        status=1
    fi
done
exit $status
