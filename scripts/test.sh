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

echo "Running the tests (all their output: $setup_log)" >&2
# A passing test's lines and ctest's preamble are left out; a failing test's
# output and the summary at the end stay.
passed='^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
preamble='^(Internal ctest changing into directory|Test project )|^$'
set +e
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" 2>&1 | tee -a "$setup_log" | grep -Ev "$passed|$preamble"
statuses=("${PIPESTATUS[@]}")
set -e
exit "${statuses[0]}"
