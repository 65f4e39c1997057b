#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Bowmeter in the current folder (where it reads 1.png and writes 2.png).
# A folder without 1.png gets the sample instead: the window starts in a fresh temporary copy of examples/,
# so nothing is written into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" default

program="$root/build/bin/bowmeter"
if [[ ! -x "$program" ]]; then
    echo "The window is not built yet; the command-line tool is at $root/build/bin/bowmeter-cli" >&2
    exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open." >&2
    echo "To run it without a screen, install xvfb and xauth (apt-get install xvfb xauth) and start it in" >&2
    echo "the folder that holds 1.png as:  xvfb-run -a $program" >&2
    exit 1
fi
# Started in the sample folder itself, the window works on a copy too, so Save leaves the repository alone.
if [[ ! -e 1.png || "$PWD" -ef "$root/examples" ]]; then
    sample=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-sample.XXXXXX")
    cp -p "$root/examples/1.png" "$root/examples/README.md" "$sample"/
    echo "Bowmeter starts in a fresh copy of the sample folder, $sample ($PWD holds no 1.png of yours)"
    cd "$sample"
fi
exec "$program" "$@"
