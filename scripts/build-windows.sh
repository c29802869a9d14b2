#!/usr/bin/env bash
# Cross-builds lcdshell.exe and lcd.exe for 64-bit Windows with mingw-w64,
# runs the unit tests under Wine, runs the two programs end to end under Wine
# in a pseudo-terminal, and packs them with the README and the licence into
# a ZIP. LCDSHELL_WERROR=ON makes warnings errors; BUILD_DIR picks the build
# directory (build-windows), which also holds the Wine prefix and, in host/,
# the build of the end-to-end tests. The builds go to the log.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-windows
ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
werror=${LCDSHELL_WERROR:-OFF}
programs=$(cd "$build" && pwd)

build_windows() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DLCDSHELL_TESTS=ON -DLCDSHELL_WERROR="$werror" &&
        cmake --build "$build"
}
logged "Cross-building lcdshell.exe, lcd.exe and the tests in $build" build_windows
logged "Running the tests under Wine" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
grep 'tests passed' "$setup_log" | tail -n 1 >&2

# The end-to-end tests run on this machine and start the programs with Wine.
build_host() {
    cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
        -DLCDSHELL_WERROR="$werror" -DLCDSHELL_WINDOWS_PROGRAMS="$programs" &&
        cmake --build "$build/host" --target lcdshell_wine_tests
}
logged "Building the end-to-end tests under Wine in $build/host" build_host
logged "Running the end-to-end tests under Wine" \
    ctest --test-dir "$build/host" --output-on-failure -L wine -j "$(nproc)"
grep 'tests passed' "$setup_log" | tail -n 1 >&2

logged "Packing the ZIP" bash -c "cd '$build' && cpack -G ZIP"
ls -l "$build"/lcdshell.exe "$build"/lcd.exe "$build"/lcdshell-*-windows-x86_64.zip
