#!/usr/bin/env bash
# Builds lcdshell and the bundled lcd simulator, then runs the shell with the
# simulator first on PATH. BUILD_DIR picks the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build
later_packages=("${test_packages[@]}")
later_step="bash scripts/test.sh"
ensure_packages "${build_packages[@]}"

build_programs() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=OFF &&
        cmake --build "$build" --target lcdshell lcd
}
logged "Building lcdshell and lcd in $build" build_programs
PATH="$PWD/$build:$PATH" exec "$build/lcdshell" "$@"
