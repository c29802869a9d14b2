#!/usr/bin/env bash
# Takes screenshots of the real program in xterm under Xvfb: the main screen,
# an open panel and the colour preview, and the panel again where TERM says
# 16 colours, 8 colours and none. Needs xvfb, xterm, x11-utils,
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

# start_shell TERM COLORTERM: the program in a new xterm window, $window.
# xterm drops COLORTERM from the environment, so the program gets it from env.
start_shell() {
    PATH="$PWD/$build:$PATH" LCD_STATE="$state/state" LANG=C.UTF-8 \
        xterm -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 14 -bg black -fg grey -b 0 -bw 0 \
        -xrm 'XTerm*allowSendEvents: true' -xrm 'XTerm*directColor: true' -title lcdshell \
        -e env TERM="$1" COLORTERM="$2" "$build/lcdshell" &
    xterm_pid=$!
    window=
    for _ in $(seq 50); do
        window=$(xdotool search --name '^lcdshell$' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.1
    done
}

shot() { sleep 0.5; import -window "$window" "$out/$1"; }
keys() { xdotool key --window "$window" --delay 60 "$@"; }
# leave KEY...: the keys that make the shell leave, and xterm with it.
leave() { keys "$@" 2>/dev/null || true; wait "$xterm_pid" || true; }

start_shell xterm-256color truecolor
shot main-screen.png
keys Down Down Return
shot choice-panel.png
keys Escape Down Down Down Down Down Down Return 3 Return
sleep 0.5
shot colour-preview.png
# The key that ends the preview stays for the menu: Esc leaves from there.
leave Escape

# The same screens where the terminal has 16 and 8 colours, and none.
for depth in 16:xterm-16color 8:xterm mono:xterm-mono; do
    start_shell "${depth#*:}" ""
    keys Down Down Return
    shot "choice-panel-${depth%%:*}.png"
    leave Escape Escape
done
