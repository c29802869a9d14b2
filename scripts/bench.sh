#!/usr/bin/env bash
# Builds lcdshell, the lcd simulator and termbench as the run script does
# (RelWithDebInfo), then measures lcdshell beside dialog and whiptail and
# prints the tables; the same figures go as one JSON line to
# <build>/bench/termbench.json. Arguments go to termbench: --quick, --runs N,
# --colorterm truecolor, --terms LIST, --dump DIR, --fail-on-missed-bytes.
# BUILD_DIR picks the build directory.
# The peers and valgrind are optional: without them their columns show n/a.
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

# The programs run their journeys in real time (idle windows, quiet
# periods), so the time taken depends on the runs more than on the machine.
# The byte goals at each TERM of --terms take some 15 seconds more.
case " $* " in
*" --quick "*) duration="about 30 seconds (one run, no valgrind)" ;;
*" --runs "*) duration="about 30 seconds per run with dialog and whiptail, then the TERMs and valgrind" ;;
*) duration="about 3 minutes with dialog, whiptail and valgrind, 1.5 minutes without" ;;
esac
echo "Measuring lcdshell beside dialog and whiptail: $duration" >&2
exec "$build/bench/termbench" --lcdshell "$build/lcdshell" --json "$build/bench/termbench.json" "$@"
