#!/usr/bin/env bash
# Takes screenshots of the real program in xterm under Xvfb: the main screen,
# an open panel and the colour preview. Needs xvfb, xterm, x11-utils,
# xdotool and imagemagick (installed when run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

out=${1:-docs}
use_build_dir build
ensure_packages "${build_packages[@]}" xvfb xterm x11-utils xdotool imagemagick fonts-dejavu-core

build_programs() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        cmake --build "$build" --target lcdshell lcd
}
logged "Building lcdshell and lcd in $build" build_programs
mkdir -p "$out"
echo "Taking the screenshots into $out" >&2

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
state=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$state"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# xterm drops COLORTERM from the environment, so the program gets it from env.
PATH="$PWD/$build:$PATH" LCD_STATE="$state/state" LANG=C.UTF-8 \
    xterm -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 14 -bg black -fg grey -b 0 -bw 0 \
    -xrm 'XTerm*allowSendEvents: true' -xrm 'XTerm*directColor: true' -title lcdshell -e env COLORTERM=truecolor "$build/lcdshell" &
for _ in $(seq 50); do window=$(xdotool search --name '^lcdshell$' 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done

shot() { sleep 0.5; import -window "$window" "$out/$1"; }
keys() { xdotool key --window "$window" --delay 60 "$@"; }

shot main-screen.png
keys Down Down Return
shot choice-panel.png
keys Escape Down Down Down Down Down Down Return 3 Return
sleep 0.5
shot colour-preview.png
keys Escape 2>/dev/null || true  # the shell leaves, and xterm with it
