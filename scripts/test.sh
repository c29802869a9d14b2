#!/usr/bin/env bash
# Builds everything and runs every test. LCDSHELL_WERROR=ON makes warnings
# errors; LCDSHELL_SANITIZE=ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer; BUILD_DIR picks the build directory. The build
# goes to the log; of the tests' output only failures and ctest's summary
# are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

build_all() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
        -DLCDSHELL_WERROR="${LCDSHELL_WERROR:-OFF}" -DLCDSHELL_SANITIZE="${LCDSHELL_SANITIZE:-OFF}" &&
        cmake --build "$build"
}
logged "Building lcdshell, lcd and the tests in $build" build_all

run_tests "Running the tests" --test-dir "$build" -j "$(nproc)"
