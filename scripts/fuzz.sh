#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays the inputs kept in
# tests/fuzz/regressions/<target>/ (each once made that target fail), then
# fuzzes each target for FUZZ_SECONDS (default 15) on a copy of its corpus,
# so the corpus in the repository stays as it is. BUILD_DIR picks the build
# directory (default build-fuzz). Exits non-zero when a target fails; its
# input is kept under <build>/fuzz-artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

seconds=${FUZZ_SECONDS:-15}
use_build_dir build-fuzz
ensure_packages cmake ninja-build pkg-config libvterm-dev clang libclang-rt-14-dev

# The longest input worth trying: a typed line is 255 bytes after the byte
# that picks the limit; the others are programs of operations, and longer
# ones only repeat what shorter ones reach.
declare -A maxLength=(
    [key_decoder_fuzz]=1024
    [entry_parser_fuzz]=256
    [text_screen_fuzz]=2048
    [presenter_fuzz]=2048
)
targets=(key_decoder_fuzz entry_parser_fuzz text_screen_fuzz presenter_fuzz)

build_targets() {
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLCDSHELL_FUZZ=ON -DLCDSHELL_TESTS=OFF -DLCDSHELL_WERROR=ON &&
        cmake --build "$build" --target fuzz_targets
}
logged "Building the fuzz targets with clang in $build" build_targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

failed=()
for target in "${targets[@]}"; do
    binary="$build/fuzz/$target"
    regressions=(tests/fuzz/regressions/"$target"/*)
    [ -e "${regressions[0]}" ] || continue
    echo "Replaying ${#regressions[@]} kept input(s) of $target" >&2
    if ! "$binary" "${regressions[@]}" >"$work/$target.regressions.log" 2>&1; then
        tail -n 40 "$work/$target.regressions.log" >&2
        echo "$target: a saved regression input fails again" >&2
        failed+=("$target (regression)")
    fi
done

declare -A executions=()
for target in "${targets[@]}"; do
    binary="$build/fuzz/$target"
    corpus="$work/corpus/$target"
    mkdir -p "$corpus"
    cp -R tests/fuzz/corpus/"$target"/. "$corpus"
    echo "Fuzzing $target for ${seconds}s" >&2
    status=0
    "$binary" "$corpus" -max_total_time="$seconds" -max_len="${maxLength[$target]}" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$target-" >"$work/$target.log" 2>&1 || status=$?
    executions[$target]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$work/$target.log" >&2
        echo "$target failed; the input is under $artifacts (once mended, keep it in tests/fuzz/regressions/$target/)" >&2
        failed+=("$target")
    fi
done

printf '\n%-20s %12s\n' target executions
for target in "${targets[@]}"; do
    printf '%-20s %12s\n' "$target" "${executions[$target]:-none}"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Failed: ${failed[*]}" >&2
    exit 1
fi
