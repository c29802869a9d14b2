#!/usr/bin/env bash
# Builds LCDSHELL.EXE and LCD.EXE for DOS and starts the shell in a DOSBox
# window, with the simulator on PATH and its settings and log in the run
# folder (build-dos/run, drive C:). When the shell ends, DOSBox's prompt
# stays: EXIT closes the window. Needs a display; BUILD_DIR picks the build
# directory (build-dos).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-dos
ensure_packages "${build_packages[@]}" "${dos_packages[@]}"
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || {
    echo "run-dos.sh: DOSBox needs a display for its window (DISPLAY is not set)" >&2
    exit 1
}

build_programs() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake &&
        cmake --build "$build" --target lcdshell lcd
}
logged "Building LCDSHELL.EXE and LCD.EXE for DOS in $build" build_programs

run=$(cd "$build" && pwd)/run
mkdir -p "$run/BIN"
cp "$build/LCDSHELL.EXE" "$run/"
cp "$build/LCD.EXE" "$run/BIN/"
cat >"$run/DOSBOX.CON" <<CONF
[cpu]
cycles=fixed 10000
[autoexec]
mount c "$run"
c:
set PATH=C:\\BIN;%PATH%
set LCD_STATE=C:\\LCD.STA
set LCD_LOG=C:\\LCD.LOG
LCDSHELL.EXE
CONF
echo "Starting the shell in DOSBox; the settings and the log are in $run" >&2
exec dosbox -conf "$run/DOSBOX.CON"
