#!/usr/bin/env bash
# Builds the Debian package with Debian's build flags, has lintian check it,
# and checks that the package and a plain `cmake --install` both hold the two
# programs, their manual pages and the copyright. LCDSHELL_WERROR=ON makes
# warnings errors (the optimiser with Debian's flags warns of things the
# tests' build does not see); BUILD_DIR picks the build directory. Exits
# non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-package
ensure_packages "${build_packages[@]}" dpkg-dev lintian file
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "package.sh: $*" >&2
    exit 1
}

# Debian's own hardening flags, so the binaries are built as a Debian
# package's would be (fortified functions, full RELRO, bind-now). The build
# type is None, as debhelper gives CMake: the optimisation is then
# dpkg-buildflags' -O2, where Release would put CMake's -O3 after it (a
# quarter more code for the same frames).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build_release() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DLCDSHELL_TESTS=OFF \
        -DLCDSHELL_WERROR="${LCDSHELL_WERROR:-OFF}" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" &&
        cmake --build "$build"
}
logged "Building lcdshell and lcd (Debian's -O2 and hardening flags) in $build" build_release

rm -f "$build"/*.deb
make_package() { (cd "$build" && cpack -G DEB); }
logged "Making the package (cpack)" make_package
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb in $build"
deb=${debs[0]}

# Errors fail the run; warnings and notes are shown but accepted. Checking
# a package file as root is safe, so root gets no warning about it.
lintian_options=(--fail-on error --info)
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
echo "Checking $deb with lintian" >&2
lintian "${lintian_options[@]}" "$deb" || fail "lintian found errors in $deb"

# Paths as dpkg-deb lists them, and the same ones under an install prefix.
shipped=(
    usr/bin/lcdshell
    usr/bin/lcd
    usr/share/man/man1/lcdshell.1.gz
    usr/share/man/man1/lcd.1.gz
    usr/share/doc/lcdshell/copyright
)

echo "Checking what the package and a plain cmake --install hold" >&2
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in "${shipped[@]}"; do
    grep -qxF "./$path" <<<"$listing" || fail "$deb lacks ./$path"
done

dpkg-deb -x "$deb" "$scratch/unpacked"
for program in lcdshell lcd; do
    binary="$scratch/unpacked/usr/bin/$program"
    description=$(file -b "$binary")
    [[ $description == *", stripped"* ]] || fail "$program is not stripped: $description"
done
for page in lcdshell lcd; do
    gzip -t "$scratch/unpacked/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not valid gzip"
done

# The package's version is the project's, and the programs report it too.
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
[ "$("$scratch/unpacked/usr/bin/lcdshell" --version)" = "lcdshell $upstream" ] ||
    fail "lcdshell --version does not report $upstream"
[ "$("$scratch/unpacked/usr/bin/lcd" --version)" = "lcd (lcdshell simulator) $upstream" ] ||
    fail "lcd --version does not report $upstream"
[[ $(zcat "$scratch/unpacked/usr/share/man/man1/lcdshell.1.gz" | sed -n 1p) == *"lcdshell $upstream"* ]] ||
    fail "the lcdshell manual page does not carry version $upstream"

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for path in "${shipped[@]}"; do
    [ -f "$prefix/${path#usr/}" ] || fail "cmake --install left out ${path#usr/}"
done
[ -x "$prefix/bin/lcdshell" ] && [ -x "$prefix/bin/lcd" ] || fail "cmake --install made the programs not executable"

echo "lcdshell package: $deb built and checked"
