#!/usr/bin/env bash
# The window on a real X server (Xvfb), driven as a user drives it: `bowmeter PICTURE` with a 24-megapixel
# JPEG photo, Measure by fit from the context menu (Shift+F10), Fit to window (Ctrl+0). The caption must give
# the photo's true bend within 1 %, and the screenshot, kept as ARTEFACTS/window-24mp-fit.png, must show the
# whole picture scaled down with the fit's yellow, red and blue marks still there.
#
#   tests/gui/window_under_xvfb.sh BIN_DIR ARTEFACTS_DIR
#
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick's import is missing.
set -euo pipefail
bin=${1:?usage: window_under_xvfb.sh BIN_DIR ARTEFACTS_DIR}
artefacts=${2:?usage: window_under_xvfb.sh BIN_DIR ARTEFACTS_DIR}
for tool in xvfb-run xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "window_under_xvfb: $tool is not installed: skipped"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/bowmeter-xvfb-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$artefacts"
"$bin/bowmeter-make-strip-photos" --set=speed "$work" >/dev/null
picture=$work/speed-24mp.jpg
truth=$(awk -F, '$1 == "speed-24mp.jpg" { print $3 }' "$work/truth.csv")
shot=$artefacts/window-24mp-fit.png

# Runs inside the X server: waits for the window, gives it the keys, takes the screenshot.
cat >"$work/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -u
"$1" "$2" &
pid=$!
win=""
for _ in $(seq 1 200); do
    win=$(xdotool search --name '^Bowmeter' 2>/dev/null | head -1)
    [[ -n $win ]] && break
    sleep 0.1
done
[[ -n $win ]] || { echo "no window"; kill "$pid"; exit 1; }
sleep 1.5
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null
xdotool key --window "$win" shift+F10
sleep 0.5
xdotool key --window "$win" Down Down Return   # the menu's second entry: Measure by fit
for _ in $(seq 1 600); do
    [[ $(xdotool getwindowname "$win") == *" mM" ]] && break
    sleep 0.1
done
xdotool key --window "$win" ctrl+0
sleep 1.5
import -window root "$3"
xdotool getwindowname "$win"
kill "$pid"
DRIVE
chmod +x "$work/drive.sh"
caption=$(xvfb-run -a -s "-screen 0 1600x1000x24" "$work/drive.sh" "$bin/bowmeter" "$picture" "$shot" 2>/dev/null |
          tail -n 1)
echo "caption: '$caption' (true bend $truth mM); screenshot: $shot"
failed=0
bend=${caption% mM}
if ! [[ $bend =~ ^[0-9]+$ ]] || ! awk -v b="$bend" -v t="$truth" 'BEGIN { exit !(b >= 0.99 * t && b <= 1.01 * t) }'; then
    echo "FAIL: the caption does not give the true bend within 1 %"
    failed=1
fi
if [[ -f $shot ]]; then
    read -r yellow red blue < <(convert "$shot" -depth 8 rgb:- | od -An -v -tx1 -w3 |
        awk '$0 == " ff ff 00" { y++ } $0 == " ff 00 00" { r++ } $0 == " 00 00 ff" { b++ }
             END { print y + 0, r + 0, b + 0 }')
    echo "mark pixels on the screen: $yellow yellow, $red red, $blue blue"
    if ((yellow < 100 || red < 100 || blue < 50)); then
        echo "FAIL: the scaled-down picture lost its marks"
        failed=1
    fi
else
    echo "FAIL: no screenshot"
    failed=1
fi
exit "$failed"
