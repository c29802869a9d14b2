#!/usr/bin/env bash
# Builds lcdshell and the bundled lcd simulator, then runs the shell with the
# simulator first on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}"

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=OFF >/dev/null
cmake --build "$build" --target lcdshell lcd
PATH="$PWD/$build:$PATH" exec "$build/lcdshell" "$@"
