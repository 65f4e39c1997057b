#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Bowmeter in the current folder (where it reads 1.png and writes 2.png).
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
exec "$program"
