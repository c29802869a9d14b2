#!/usr/bin/env bash
# Builds everything and runs every test. LCDSHELL_WERROR=ON makes warnings
# errors; LCDSHELL_SANITIZE=ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer; BUILD_DIR picks the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
    -DLCDSHELL_WERROR="${LCDSHELL_WERROR:-OFF}" -DLCDSHELL_SANITIZE="${LCDSHELL_SANITIZE:-OFF}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
