#!/usr/bin/env bash
# Runs every libFuzzer target in build-fuzz/bin (the executables named *_fuzzer: the two PNG decoding paths,
# Load to Save, and the strict inflater against zlib, which takes a PNG seed's IDAT data as its stream) for
# SECONDS each, seeded with the PNG suite, and fails as soon as one finds a crash. Seeds are copied into a
# fresh corpus folder for each run, so nothing is written into the repository's test data.
# Usage: scripts/run-fuzzers.sh [--brief] SECONDS [libFuzzer options...]   e.g. scripts/run-fuzzers.sh 1800 -fork=6
# --brief keeps each fuzzer's own output in build-fuzz/fuzz-artifacts/NAME.log and prints one line per
# fuzzer (its closing statistics), and the log's end when it fails.
# Extra seeds for one fuzzer: fuzz/NAME.seeds (patterns under tests/data, e.g. bmpsuite/*/*.bmp) and
# fuzz/seeds/NAME/ (both optional); a dictionary: fuzz/NAME.dict or fuzz/png.dict.
set -euo pipefail
brief=false
if [[ "${1:-}" == "--brief" ]]; then
    brief=true
    shift
fi
seconds=${1:?usage: scripts/run-fuzzers.sh [--brief] SECONDS [libFuzzer options...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BOWMETER_FUZZ_BIN:-$root/build-fuzz/bin}
data=${BOWMETER_TESTDATA_DIR:-$root/tests/data}
suite=$data/pngsuite
artifacts=$(dirname "$bin")/fuzz-artifacts
mkdir -p "$artifacts"

shopt -s nullglob
fuzzers=("$bin"/*_fuzzer)
if [[ ${#fuzzers[@]} -eq 0 ]]; then
    echo "run-fuzzers: no *_fuzzer in $bin (build the fuzz preset first)" >&2
    exit 1
fi
if [[ ! -d "$suite" ]]; then
    echo "run-fuzzers: no seed pictures in $suite" >&2
    exit 1
fi

corpus=""
trap '[[ -n "$corpus" ]] && rm -rf "$corpus"' EXIT
for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    corpus=$(mktemp -d "${TMPDIR:-/tmp}/$name-corpus.XXXXXX")
    cp "$suite"/*.png "$corpus"/
    # fuzz/NAME.seeds: more seed files for one fuzzer, a pattern a line relative to the test data folder.
    if [[ -f "$root/fuzz/$name.seeds" ]]; then
        while read -r pattern; do
            [[ -z "$pattern" || "$pattern" == \#* ]] && continue
            for seed in "$data"/$pattern; do
                relative=${seed#"$data"/}
                cp "$seed" "$corpus/${relative//\//_}"
            done
        done <"$root/fuzz/$name.seeds"
    fi
    if [[ -d "$root/fuzz/seeds/$name" ]]; then
        cp "$root/fuzz/seeds/$name"/* "$corpus"/
    fi
    dict=()
    for candidate in "$root/fuzz/$name.dict" "$root/fuzz/png.dict"; do
        if [[ -f "$candidate" ]]; then
            dict=("-dict=$candidate")
            break
        fi
    done
    run=("$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
         -artifact_prefix="$artifacts/$name-" "${dict[@]}" "$@" "$corpus")
    status=0
    if $brief; then
        log="$artifacts/$name.log"
        "${run[@]}" >"$log" 2>&1 || status=$?
        if [[ $status -eq 0 ]]; then
            # libFuzzer's closing line: "#RUNS DONE cov: ... ft: ... corp: ... exec/s: ... rss: ..."
            done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
            echo "run-fuzzers: $name ran ${seconds}s clean: ${done_line:-no closing statistics}"
        else
            tail -n 40 "$log" >&2
        fi
    else
        echo "run-fuzzers: $name for ${seconds}s"
        "${run[@]}" || status=$?
    fi
    if [[ $status -ne 0 ]]; then
        echo "run-fuzzers: $name failed; the input that broke it is in $artifacts/" >&2
        exit 1
    fi
    rm -rf "$corpus"
    corpus=""
done
echo "run-fuzzers: every fuzzer ran ${seconds}s clean"
