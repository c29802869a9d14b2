#!/usr/bin/env bash
# Cross-builds lcdshell.exe and lcd.exe for 64-bit Windows with mingw-w64,
# runs the unit tests under Wine, runs the two programs end to end under Wine
# in a pseudo-terminal, and packs them with the README and the licence into
# a ZIP. LCDSHELL_WERROR=ON makes warnings errors; BUILD_DIR picks the build
# directory (build-windows), which also holds the Wine prefix and, in host/,
# the build of the end-to-end tests. The builds go to the log. Everything
# runs in a UTF-8 locale, whatever the caller has: Wine takes its code pages
# from it, and without one it turns file names and frames into '?'.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-windows
ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
werror=${LCDSHELL_WERROR:-OFF}
programs=$(cd "$build" && pwd)

# C.UTF-8 is built into Debian's C library; another UTF-8 locale will do.
utf8_locale() {
    local name
    locale -a 2>/dev/null | grep -qixE 'c\.utf-?8' && name=C.UTF-8
    [ -n "${name:-}" ] || name=$(locale -a 2>/dev/null | grep -iE '\.utf-?8$' | head -n 1)
    [ -n "$name" ] || return 1
    echo "$name"
}
if ! wine_locale=$(utf8_locale); then
    echo "build-windows.sh: no UTF-8 locale on this system, which Wine needs (Debian: apt-get install locales)" >&2
    exit 1
fi
export LANG=$wine_locale LC_ALL=$wine_locale
unset LANGUAGE

build_windows() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DLCDSHELL_TESTS=ON -DLCDSHELL_WERROR="$werror" &&
        cmake --build "$build"
}
logged "Cross-building lcdshell.exe, lcd.exe and the tests in $build" build_windows
run_tests "Running the tests under Wine" --test-dir "$build" -j "$(nproc)"

# The end-to-end tests run on this machine and start the programs with Wine.
build_host() {
    cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
        -DLCDSHELL_WERROR="$werror" -DLCDSHELL_WINDOWS_PROGRAMS="$programs" &&
        cmake --build "$build/host" --target lcdshell_wine_tests
}
logged "Building the end-to-end tests under Wine in $build/host" build_host
run_tests "Running the end-to-end tests under Wine" --test-dir "$build/host" -L wine -j "$(nproc)"

logged "Packing the ZIP" bash -c "cd '$build' && cpack -G ZIP"
ls -l "$build"/lcdshell.exe "$build"/lcd.exe "$build"/lcdshell-*-windows-x86_64.zip
echo "To run the shell here under Wine, in this terminal:" >&2
echo "  LC_ALL=$wine_locale WINEPREFIX=$programs/wine-prefix WINEPATH='Z:${programs//\//\\}' wine $programs/lcdshell.exe" >&2
