# Sourced by the set-up scripts: installs the Debian packages a step needs
# (or says how to), and runs each step quietly: one line says what it does,
# its output goes to a log file, and what went wrong is shown if it fails.

# The log of this run; use_build_dir puts it in the build directory.
setup_log=build/setup.log

# use_build_dir DEFAULT: the build directory is $BUILD_DIR, else DEFAULT, and
# this run's steps log to setup.log in it, started afresh.
use_build_dir() {
    build=${BUILD_DIR:-$1}
    mkdir -p "$build"
    setup_log="$build/setup.log"
    : >"$setup_log"
}

# logged TEXT COMMAND...: says TEXT, runs COMMAND with its output in the log
# and returns its status. On failure it shows the step's own output: from
# the first build step that failed (ninja's "FAILED:"), else its last lines.
logged() {
    local text=$1
    shift
    echo "$text" >&2
    mkdir -p "$(dirname "$setup_log")"
    touch "$setup_log"
    local start
    start=$(($(wc -c <"$setup_log") + 1))
    "$@" >>"$setup_log" 2>&1 && return 0
    local status=$?
    local output
    output=$(tail -c "+$start" "$setup_log")
    if grep -q '^FAILED: ' <<<"$output"; then
        echo "Failed: $text. From the first failed build step (all of it in $setup_log):" >&2
        sed -n '/^FAILED: /,$p' <<<"$output" | head -n 60 | sed 's/^/  /' >&2
    else
        echo "Failed: $text. The end of its output (all of it in $setup_log):" >&2
        tail -n 40 <<<"$output" | sed 's/^/  /' >&2
    fi
    return "$status"
}

# run_tests TEXT CTEST-ARGUMENT...: says TEXT and runs ctest with every
# test's output in the log; of it only the failing tests' own output (their
# names and failure lines) and ctest's summary are shown, as they come, then
# the reason each skipped test gave.
run_tests() {
    local text=$1
    shift
    echo "$text (all their output: $setup_log)" >&2
    mkdir -p "$(dirname "$setup_log")"
    local passed='^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
    local preamble='^(Internal ctest changing into directory|Test project )|^ *$'
    local errexit=
    [[ $- == *e* ]] && errexit=1
    set +e
    ctest --output-on-failure "$@" 2>&1 | tee -a "$setup_log" | grep -Ev "$passed|$preamble" >&2
    local status=${PIPESTATUS[0]}
    skip_reasons "$@" >&2
    [ -n "$errexit" ] && set -e
    [ "$status" -eq 0 ] || echo "Failed: $text. The failing tests' output is above." >&2
    return "$status"
}

# skip_reasons CTEST-ARGUMENT...: each test that skipped itself in the last
# run in --test-dir, with the reason it gave (GoogleTest's "Skipped" line and
# what follows it, in the output ctest keeps of every test).
skip_reasons() {
    local dir=.
    while [ $# -gt 0 ]; do
        [ "$1" = --test-dir ] && [ $# -gt 1 ] && dir=$2
        shift
    done
    local log="$dir/Testing/Temporary/LastTest.log"
    [ -f "$log" ] || return 0
    awk '
        /^[0-9]+\/[0-9]+ Test: / { test = $3; skipped = 0; reason = ""; taking = 0; next }
        /: Skipped$/ { skipped = 1; taking = 1; next }
        taking && /^\[  SKIPPED \]/ { taking = 0 }
        taking && NF { reason = reason (reason == "" ? "" : " ") $0 }
        /^<end of output>$/ {
            if (skipped) found[++n] = test ": " (reason == "" ? "(no reason given)" : reason)
            skipped = 0; taking = 0
        }
        END {
            if (n == 0) exit
            print "Skipped, with the reasons they gave:"
            for (i = 1; i <= n; ++i) print "  " found[i]
        }' "$log"
}

apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update && apt-get install -y --no-install-recommends "$@"
}

# missing_packages PACKAGE...: those not installed, each once.
missing_packages() {
    local package
    local -A seen=()
    for package in "$@"; do
        [ -n "${seen[$package]:-}" ] && continue
        seen[$package]=1
        # The first word of the status is only what is wanted: a package put
        # on hold reads "hold ok installed" and is as installed as any other.
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            echo "$package"
    done
}

# Packages a later step of the README needs besides these, and that step:
# ensure_packages names the missing ones beside its line.
later_packages=()
later_step=

# ensure_packages PACKAGE...
ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing packages (or their equivalents on this system): ${missing[*]}" >&2
        return 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        # A system whose package lists are empty (a fresh container) needs the
        # update before anything can be installed.
        local install="apt-get install -y --no-install-recommends ${missing[*]}"
        if command -v sudo >/dev/null 2>&1; then
            echo "These Debian packages are missing. Install them with:" >&2
            echo "  sudo apt-get update && sudo $install" >&2
        else
            echo "These Debian packages are missing. There is no sudo here: as root (su -), run:" >&2
            echo "  apt-get update && $install" >&2
        fi
        local later
        mapfile -t later < <(missing_packages "${later_packages[@]}")
        [ ${#later[@]} -eq 0 ] ||
            echo "$later_step needs ${later[*]} as well (add them to the line to install them now)." >&2
        return 1
    fi
    logged "Installing ${missing[*]} (apt-get)" apt_install "${missing[@]}"
}

build_packages=(g++ cmake ninja-build pkg-config libunibilium-dev)
# What the tests add to the build's packages.
test_packages=(libgtest-dev libvterm-dev ncurses-term)
# The format check: clang-format and its git clang-format.
format_packages=(clang-format)
# The Windows build: mingw-w64's C++ compiler, GoogleTest's sources to build
# the tests with it, Wine to run them, and groff to render the manuals the
# ZIP ships as text.
windows_packages=(g++-mingw-w64-x86-64 googletest wine wine64 groff-base)
# The DOS build: the compiler's 32-bit headers, which -m16 code uses, DOSBox
# to run the programs and their tests, and groff for the manuals as text.
dos_packages=(g++-multilib dosbox groff-base)
