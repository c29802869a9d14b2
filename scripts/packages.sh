# Sourced by the run and test scripts: installs the Debian packages a step
# needs, or says how to.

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
        echo "These Debian packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 && apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

build_packages=(g++ cmake ninja-build)
test_packages=(pkg-config libgtest-dev libvterm-dev)
# The Windows build: mingw-w64's C++ compiler, GoogleTest's sources to build
# the tests with it, and Wine to run them.
windows_packages=(g++-mingw-w64-x86-64 googletest wine wine64)
