#!/usr/bin/env bash
# Takes a screenshot of the cross-built lcdshell.exe running under Wine in
# xterm under Xvfb, for the README. Needs what scripts/build-windows.sh needs
# and xvfb, xterm, x11-utils and imagemagick (installed when run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}" "${windows_packages[@]}" xvfb xterm x11-utils imagemagick fonts-dejavu-core

build=${BUILD_DIR:-build-windows}
out=${1:-docs}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lcdshell lcd >/dev/null
mkdir -p "$out"
programs=$(cd "$build" && pwd)

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Wine's console draws on the terminal it was started in.
WINEPREFIX="$programs/wine-prefix" WINEDEBUG=-all WINEPATH="Z:${programs//\//\\}" LANG=C.UTF-8 \
    xterm -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 14 -bg black -fg grey -b 0 -bw 0 \
    -title lcdshell-wine -e wine "$programs/lcdshell.exe" &
xterm=$!
window=
for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"lcdshell-wine"/ { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.1
done
# Wine starts its prefix the first time, which takes a few seconds.
sleep 6
import -window "$window" "$out/windows-wine.png"
kill "$xterm" 2>/dev/null || true
