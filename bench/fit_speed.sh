#!/usr/bin/env bash
# What the measurement by fit costs against Grey on a camera photo, through bowmeter-cli.
#
#   bench/fit_speed.sh [BIN_DIR] [REPEATS]
#
# The 24-megapixel JPEG photo of bowmeter-make-strip-photos --set=speed goes through
# `bowmeter-cli --method=fit -o out.png` and `bowmeter-cli --grey -o out.png`, alternately, REPEATS times
# each (default 7). Prints each one's median time, its peak memory (the largest resident set, from
# /usr/bin/time's %M; Debian's package time) and the ratios. The goals: time at most 1.5 x Grey's, memory
# at most 1.3 x the picture's own plus a constant. Exit status 1 when the time goal is missed.
# The fit's output is the photo itself, marked, while Grey's is black and white: most of the difference
# with -o is the PNG save of a photo (compare `bowmeter-cli -o out.png` without Grey on the same file).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
bin=${1:-$root/build/bin}
repeats=${2:-7}
cli=$bin/bowmeter-cli
make_photos=$bin/bowmeter-make-strip-photos
for program in "$cli" "$make_photos"; do
    [[ -x $program ]] || { echo "fit_speed.sh: $program: not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-fit-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_photos" --set=speed "$work" > /dev/null
photo=$work/speed-24mp.jpg

time_run() { seconds_of "$cli" "$@" "$photo"; }

# Peak resident memory of one run in kilobytes; empty without /usr/bin/time.
peak_kb() {
    [[ -x /usr/bin/time ]] || return 0
    /usr/bin/time -f %M "$cli" "$@" "$photo" 2>&1 > /dev/null | tail -n 1
}

fit=()
grey=()
for _ in $(seq "$repeats"); do
    fit+=("$(time_run --method=fit -o "$work/fit.png")")
    grey+=("$(time_run --grey -o "$work/grey.png")")
done
fit_median=$(median "${fit[@]}")
grey_median=$(median "${grey[@]}")
ratio=$(awk -v f="$fit_median" -v g="$grey_median" 'BEGIN { printf "%.2f", f / g }')
echo "bowmeter-cli --method=fit -o out.png  median ${fit_median} s"
echo "bowmeter-cli --grey -o out.png        median ${grey_median} s"
echo "ratio fit / grey: $ratio (goal <= 1.5)"

fit_kb=$(peak_kb --method=fit -o "$work/fit.png")
grey_kb=$(peak_kb --grey -o "$work/grey.png")
if [[ -n $fit_kb ]]; then
    # The picture itself: 6000 x 4000 pixels of 3 bytes.
    picture_kb=$((6000 * 4000 * 3 / 1024))
    echo "peak memory: fit ${fit_kb} kB, grey ${grey_kb} kB, the picture ${picture_kb} kB"
    awk -v f="$fit_kb" -v p="$picture_kb" 'BEGIN { printf "fit / picture: %.2f\n", f / p }'
else
    echo "peak memory: /usr/bin/time is not installed (Debian's package time)"
fi
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }'
