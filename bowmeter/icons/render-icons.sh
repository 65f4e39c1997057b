#!/usr/bin/env bash
# Renders the icon's PNG sizes from the SVG (needs rsvg-convert from librsvg2-bin). The PNGs are committed,
# so building needs no renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --output "org.bowmeter.Bowmeter-$size.png" org.bowmeter.Bowmeter.svg
done
