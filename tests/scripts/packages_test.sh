#!/usr/bin/env bash
# Checks scripts/packages.sh as a newcomer meets it: the install line printed
# for a user without root (with sudo and without it), each package named
# once, the packages a later step needs, and what a failed step shows. The
# machine's own packages, sudo and apt-get play no part: every command the
# functions run is a stand-in, or a link to the real tool, in a folder of
# the test's own, and that folder is all of PATH.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/scripts/script_checks.sh"

# expect_line WHAT TEXT LINE: TEXT holds LINE as a whole line.
expect_line() {
    grep -qxF -- "$3" <<<"$2" || fail "$1: no line \"$3\" in:"$'\n'"$2"
}
expect_no_text() {
    if grep -qF -- "$3" <<<"$2"; then fail "$1: \"$3\" shown in:"$'\n'"$2"; fi
}

tools="$work/tools"
mkdir -p "$tools"
for tool in grep sed tail head wc tee mkdir touch dirname cat seq; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done
stub() {
    printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$tools/$1"
    chmod +x "$tools/$1"
}
# Nothing is installed, and the user is not root.
stub dpkg-query 'exit 1'
stub id 'echo 1000'
stub apt-get 'echo "apt-get was run" >&2; exit 1'

# in_scripts COMMANDS: runs COMMANDS after sourcing packages.sh, with only
# the tools above on PATH; prints stderr and stdout, then the status.
in_scripts() {
    (cd "$work" && PATH="$tools" "$BASH" -c "set -euo pipefail; unset BUILD_DIR; . '$source_dir/scripts/packages.sh'; $1" 2>&1)
    echo "status $?"
}

# The install line, with sudo and without it.
stub sudo 'exit 0'
shown=$(in_scripts 'ensure_packages pkg-config g++ pkg-config')
expect_line "with sudo" "$shown" \
    "  sudo apt-get update && sudo apt-get install -y --no-install-recommends pkg-config g++"
expect_line "with sudo" "$shown" "status 1"
expect_no_text "with sudo" "$shown" "apt-get was run"
rm "$tools/sudo"
shown=$(in_scripts 'ensure_packages pkg-config g++')
expect_line "without sudo" "$shown" "  apt-get update && apt-get install -y --no-install-recommends pkg-config g++"
grep -q "as root" <<<"$shown" || fail "without sudo: no word of root in:"$'\n'"$shown"
expect_no_text "without sudo" "$shown" "sudo apt-get"

# test.sh's packages: each named once.
shown=$(in_scripts 'ensure_packages "${build_packages[@]}" "${test_packages[@]}"')
line=$(grep -- '--no-install-recommends' <<<"$shown")
[ "$(grep -o ' pkg-config' <<<"$line" | wc -l)" -eq 1 ] || fail "test.sh's line names pkg-config more than once: $line"

# run.sh's line says what the tests add.
shown=$(in_scripts 'later_packages=("${test_packages[@]}"); later_step="bash scripts/test.sh"
    ensure_packages "${build_packages[@]}"')
expect_line "run.sh" "$shown" \
    "bash scripts/test.sh needs libgtest-dev libvterm-dev ncurses-term as well (add them to the line to install them now)."

# A failed build step shows its first failure, not the log's end or an
# earlier step.
shown=$(in_scripts 'use_build_dir build
    logged "Configuring" echo "earlier step"
    build() { echo "[1/9] compiling a.cpp"; echo "FAILED: b.o"; echo "b.cpp:3: error: oops"
              for n in $(seq 50); do echo "[$n/90] compiling c$n.cpp"; done; return 1; }
    logged "Building" build')
expect_line "a failed build" "$shown" "  FAILED: b.o"
expect_line "a failed build" "$shown" "  b.cpp:3: error: oops"
expect_no_text "a failed build" "$shown" "earlier step"
expect_no_text "a failed build" "$shown" "compiling a.cpp"
expect_line "a failed build" "$shown" "status 1"

# A failed test run shows the failing test's output and the summary, not
# the passing tests.
cat >"$work/ctest-output" <<'OUT'
Test project /somewhere/build
      Start  1: Suite.Passes
 1/2 Test  #1: Suite.Passes .....................   Passed    0.01 sec
      Start  2: Suite.Fails
 2/2 Test  #2: Suite.Fails .......................***Failed    0.02 sec
[ RUN      ] Suite.Fails
suite_test.cpp:12: Failure
Expected equality of these values:

50% tests passed, 1 tests failed out of 2

The following tests FAILED:
	  2 - Suite.Fails (Failed)
Errors while running CTest
OUT
stub ctest "cat '$work/ctest-output'; exit 8"
shown=$(in_scripts 'use_build_dir build; run_tests "Running the tests" --test-dir build')
for line in " 2/2 Test  #2: Suite.Fails .......................***Failed    0.02 sec" \
    "suite_test.cpp:12: Failure" "	  2 - Suite.Fails (Failed)" "status 8"; do
    expect_line "a failed test run" "$shown" "$line"
done
expect_no_text "a failed test run" "$shown" "Suite.Passes"
grep -qF "suite_test.cpp:12: Failure" "$work/build/setup.log" || fail "the test run's output is not in the log"

# A test that skipped itself: its reason, from the output ctest keeps of
# every test, comes after the summary; a passing test's output does not.
cat >"$work/ctest-output" <<'OUT'
Test project /somewhere/build
 1/2 Test  #1: Suite.NeedsRoot ..................***Skipped   0.00 sec
 2/2 Test  #2: Suite.Passes .....................   Passed    0.01 sec

100% tests passed, 0 tests failed out of 2

The following tests did not run:
	  1 - Suite.NeedsRoot (Skipped)
OUT
mkdir -p "$work/build/Testing/Temporary"
cat >"$work/build/Testing/Temporary/LastTest.log" <<'OUT'
1/2 Testing: Suite.NeedsRoot
1/2 Test: Suite.NeedsRoot
Output:
----------------------------------------------------------
[ RUN      ] Suite.NeedsRoot
suite_test.cpp:20: Skipped
giving a file to a group
needs root

[  SKIPPED ] Suite.NeedsRoot (0 ms)
<end of output>
2/2 Testing: Suite.Passes
2/2 Test: Suite.Passes
Output:
----------------------------------------------------------
[ RUN      ] Suite.Passes
[       OK ] Suite.Passes (0 ms)
<end of output>
OUT
stub ctest "cat '$work/ctest-output'"
for tool in awk; do ln -sf "$(command -v "$tool")" "$tools/$tool"; done
shown=$(in_scripts 'use_build_dir build; run_tests "Running the tests" --test-dir build')
expect_line "a skipped test" "$shown" "Skipped, with the reasons they gave:"
expect_line "a skipped test" "$shown" "  Suite.NeedsRoot: giving a file to a group needs root"
expect_line "a skipped test" "$shown" "status 0"
expect_no_text "a skipped test" "$shown" "Suite.Passes:"
[ "$(grep -c "Skipped, with" <<<"$shown")" -eq 1 ] || fail "a skipped test: the reasons shown more than once"

finish packages.sh
