# Sourced by the set-up scripts: installs the Debian packages a step needs
# (or says how to), and runs each step quietly: one line says what it does,
# its output goes to a log file, and the log's tail is shown if it fails.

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
# and returns its status; on failure it shows the end of the log first.
logged() {
    local text=$1
    shift
    echo "$text" >&2
    mkdir -p "$(dirname "$setup_log")"
    "$@" >>"$setup_log" 2>&1 && return 0
    local status=$?
    echo "Failed: $text. The end of $setup_log:" >&2
    tail -n 40 "$setup_log" | sed 's/^/  /' >&2
    return "$status"
}

apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update && apt-get install -y --no-install-recommends "$@"
}

# ensure_packages PACKAGE...
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        # The first word of the status is only what is wanted: a package put
        # on hold reads "hold ok installed" and is as installed as any other.
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing packages (or their equivalents on this system): ${missing[*]}" >&2
        return 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        # A system whose package lists are empty (a fresh container) needs the
        # update before anything can be installed.
        echo "These Debian packages are missing. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    logged "Installing ${missing[*]} (apt-get)" apt_install "${missing[@]}"
}

build_packages=(g++ cmake ninja-build pkg-config libunibilium-dev)
test_packages=(pkg-config libgtest-dev libvterm-dev ncurses-term)
# The Windows build: mingw-w64's C++ compiler, GoogleTest's sources to build
# the tests with it, and Wine to run them.
windows_packages=(g++-mingw-w64-x86-64 googletest wine wine64)
