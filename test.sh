#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, builds, and runs every test: the normal build, the same
# suite with the SIMD paths compiled out (as on a processor without them), the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and a bounded run of each fuzzer.
# The log holds each suite's summary and whatever failed (builds and passing tests stay quiet; their full
# logs are in the build folders). The last line counts every test of every suite: "N passed, N skipped,
# N failed"; a skipped test is one that cannot run here (one that needs a user other than root, for instance)
# and counts as neither passed nor failed. The exit status is 0 when nothing failed.
#
#   ./test.sh                   everything, each fuzzer for 60 s
#   FUZZ_SECONDS=600 ./test.sh  the same with each fuzzer running 600 s (a whole number of seconds, >= 1)
#   ./test.sh --help            this text
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
    "") ;;
    -h | --help)
        sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
        exit 0
        ;;
    *)
        echo "test.sh: unknown argument '$1' (try './test.sh --help')" >&2
        exit 2
        ;;
esac
fuzz_seconds=${FUZZ_SECONDS:-60}
if ! [[ "$fuzz_seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "test.sh: FUZZ_SECONDS must be a whole number of seconds, at least 1 (it is '$fuzz_seconds')" >&2
    exit 2
fi
cd "$root"
"$root/scripts/install-deps.sh" --test
jobs=$(nproc)
passed=0
failed=0
skipped=0

# Builds one preset with its log in <build>/test-sh-build.log, shown (its end) only when the build fails.
build() {
    local preset=$1 dir=build
    [[ "$preset" != default ]] && dir=build-$preset
    mkdir -p "$dir"
    if ! "$root/scripts/build.sh" "$preset" >"$dir/test-sh-build.log" 2>&1; then
        tail -n 60 "$dir/test-sh-build.log"
        echo "test.sh: the $preset build failed (whole log: $dir/test-sh-build.log)"
        failed=$((failed + 1))
        return 1
    fi
}

# Runs one build folder's tests; prints what failed, with its output, and CTest's closing summary. A test
# that hangs fails after 15 minutes instead of holding up the run.
run_ctest() {
    local dir=$1 log status=0 counts
    log="$dir/test-sh-ctest.log"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 900 >"$log" 2>&1 || status=$?
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$log" | cat -s
    # "100% tests passed, 0 tests failed out of 959"
    counts=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "$log")
    if [[ -n "$counts" ]]; then
        read -r bad total <<<"$counts"
        # A skipped test counts as neither passed nor failed: CTest lists each as "N - NAME (Skipped)".
        local skips
        skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
        passed=$((passed + total - bad - skips))
        failed=$((failed + bad))
        skipped=$((skipped + skips))
    elif [[ $status -ne 0 ]]; then
        failed=$((failed + 1))
    fi
}

echo "== Formatting (clang-format --dry-run --Werror, the repository's .clang-format)"
unformatted=()
while IFS= read -r -d '' source; do
    clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done < <(git ls-files -z -- '*.h' '*.cpp')
if [[ ${#unformatted[@]} -gt 0 ]]; then
    echo "test.sh: not formatted (clang-format -i FILE...):"
    printf '  %s\n' "${unformatted[@]}"
    failed=$((failed + 1))
else
    passed=$((passed + 1))
fi

echo "== Tests of the default build"
build default && run_ctest build

echo "== The same tests with the SIMD paths compiled out (the plain version of each)"
build portable && run_ctest build-portable

echo "== The same tests under AddressSanitizer + UndefinedBehaviorSanitizer"
build sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-sanitize

if [[ -f fuzz/CMakeLists.txt ]]; then
    echo "== Each fuzzer for $fuzz_seconds s"
    if build fuzz; then
        fuzz_log=build-fuzz/test-sh-fuzz.log
        fuzz_status=0
        "$root/scripts/run-fuzzers.sh" --brief "$fuzz_seconds" 2>&1 | tee "$fuzz_log" || fuzz_status=$?
        clean=$(grep -c ' clean: ' "$fuzz_log" || true)
        passed=$((passed + clean))
        [[ $fuzz_status -ne 0 ]] && failed=$((failed + 1))
    fi
fi

echo "$passed passed, $skipped skipped, $failed failed"
[[ $failed -eq 0 ]]
