#!/usr/bin/env bash
# Cross-builds lcdshell.exe and lcd.exe for 64-bit Windows with mingw-w64,
# runs the unit tests under Wine, runs the two programs end to end under Wine
# in a pseudo-terminal, and packs them with the README and the licence into
# a ZIP. LCDSHELL_WERROR=ON makes warnings errors; BUILD_DIR picks the build
# directory (build-windows); the Wine prefix lives inside it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"

build=${BUILD_DIR:-build-windows}
werror=${LCDSHELL_WERROR:-OFF}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DLCDSHELL_TESTS=ON -DLCDSHELL_WERROR="$werror" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The end-to-end tests run on this machine and start the programs with Wine.
programs=$(cd "$build" && pwd)
cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
    -DLCDSHELL_WERROR="$werror" -DLCDSHELL_WINDOWS_PROGRAMS="$programs" >/dev/null
cmake --build "$build/host" --target lcdshell_wine_tests
ctest --test-dir "$build/host" --output-on-failure -L wine -j "$(nproc)"

(cd "$build" && cpack -G ZIP >/dev/null)
ls -l "$build"/lcdshell.exe "$build"/lcd.exe "$build"/lcdshell-*-windows-x86_64.zip
