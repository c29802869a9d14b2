#!/usr/bin/env bash
# Takes the screenshot of docs/dos.md: the shell's LCD Border panel in a
# DOSBox window under Xvfb, the keys sent with xdotool. Needs what
# scripts/build-dos.sh needs and xvfb, x11-utils, xdotool and imagemagick
# (installed when run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

out=${1:-docs}
use_build_dir build-dos
ensure_packages "${build_packages[@]}" "${dos_packages[@]}" xvfb x11-utils xdotool imagemagick

build_programs() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake &&
        cmake --build "$build" --target lcdshell lcd
}
logged "Building LCDSHELL.EXE and LCD.EXE for DOS in $build" build_programs
mkdir -p "$out"
out=$(cd "$out" && pwd)

run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/BIN"
cp "$build/LCDSHELL.EXE" "$run/"
cp "$build/LCD.EXE" "$run/BIN/"
cat >"$run/DOSBOX.CON" <<CONF
[cpu]
cycles=fixed 20000
[mixer]
nosound=true
[autoexec]
mount c "$run"
c:
set PATH=C:\\BIN;%PATH%
set LCD_STATE=C:\\LCD.STA
LCDSHELL.EXE --no-mouse
CONF

# DOSBox keeps its settings in ~/.dosbox: here in the run's own folder.
cat >"$run/shoot.sh" <<'SHOOT'
HOME="$run" dosbox -conf "$run/DOSBOX.CON" >/dev/null 2>&1 &
dosbox=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --name DOSBox 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
sleep 2
xdotool key --window "$window" --delay 100 Down Down Return
sleep 1
import -window "$window" "$out/dos-dosbox.png"
kill "$dosbox"
SHOOT
echo "Taking the screenshot into $out" >&2
run="$run" out="$out" xvfb-run -a bash "$run/shoot.sh" 2>/dev/null
