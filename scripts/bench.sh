#!/usr/bin/env bash
# Builds lcdshell, the lcd simulator and termbench as the run script does
# (RelWithDebInfo), then measures lcdshell beside dialog and whiptail and
# prints the table and its JSON line. Arguments go to termbench: --quick,
# --runs N, --colorterm truecolor, --dump DIR. BUILD_DIR picks the build
# directory. The peers and valgrind are optional: without them their columns
# show n/a.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build
ensure_packages "${build_packages[@]}"
ensure_packages dialog whiptail valgrind ||
    echo "Going on without them: their figures show n/a." >&2

build_bench() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=OFF &&
        cmake --build "$build" --target lcdshell lcd termbench bench_trivial
}
logged "Building lcdshell, lcd and termbench in $build" build_bench
echo "Measuring (the table follows)" >&2
exec "$build/bench/termbench" --lcdshell "$build/lcdshell" "$@"
