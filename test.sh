#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the normal build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and a bounded run of each fuzzer.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --test
jobs=$(nproc)

"$root/scripts/build.sh" default
ctest --test-dir build --output-on-failure --parallel "$jobs"

"$root/scripts/build.sh" sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"

if [[ -f fuzz/CMakeLists.txt ]]; then
    "$root/scripts/build.sh" fuzz
    "$root/scripts/run-fuzzers.sh" "${FUZZ_SECONDS:-60}"
fi
echo "All tests passed."
