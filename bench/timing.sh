# Shared by the bench scripts (sourced, not run): the median of a list of numbers, and the seconds one run
# of a command takes.

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds one run of COMMAND... takes, to the tenth of a millisecond, its output and status ignored (a
# picture's warnings are no failure of the run). Timed by bash's own clock, EPOCHREALTIME (the comma of some
# locales made a point): starting `date` would add milliseconds to runs of some tens of milliseconds.
seconds_of() {
    local start end
    start=${EPOCHREALTIME/,/.}
    "$@" > /dev/null 2>&1 || true
    end=${EPOCHREALTIME/,/.}
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
