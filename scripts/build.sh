#!/usr/bin/env bash
# Configures (once) and builds one preset: scripts/build.sh [default|portable|sanitize|fuzz]
set -euo pipefail
preset=${1:-default}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=build
[[ "$preset" != default ]] && dir=build-$preset
if [[ ! -f "$dir/build.ninja" ]]; then
    cmake --preset "$preset" >/dev/null
fi
cmake --build "$dir" --parallel
