#!/usr/bin/env bash
# Cross-builds lcdshell.exe and lcd.exe for 64-bit Windows with mingw-w64,
# runs the unit tests under Wine, runs the two programs end to end under Wine
# in a pseudo-terminal, and packs them with their manuals as text, a README
# and the licence into a ZIP, which it checks. LCDSHELL_WERROR=ON makes
# warnings errors; BUILD_DIR picks the build directory (build-windows), which
# also holds the Wine prefix and, in host/, the build of the end-to-end
# tests. The builds go to the log. Everything runs in a UTF-8 locale,
# whatever the caller has: Wine takes its code pages from it, and without
# one it turns file names and frames into '?'.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-windows
ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
werror=${LCDSHELL_WERROR:-OFF}
programs=$(cd "$build" && pwd)

fail() {
    echo "build-windows.sh: $*" >&2
    exit 1
}

# C.UTF-8 is built into Debian's C library; another UTF-8 locale will do.
utf8_locale() {
    local name
    locale -a 2>/dev/null | grep -ixE 'c\.utf-?8' >/dev/null && name=C.UTF-8
    [ -n "${name:-}" ] || name=$(locale -a 2>/dev/null | grep -iE '\.utf-?8$' | head -n 1)
    [ -n "$name" ] || return 1
    echo "$name"
}
wine_locale=$(utf8_locale) || fail "no UTF-8 locale on this system, which Wine needs (Debian: apt-get install locales)"
export LANG=$wine_locale LC_ALL=$wine_locale
unset LANGUAGE

# Wine's own messages ("wine32 is missing" on a 64-bit-only Wine, and the
# first run's errors of a prefix made with no display) belong in the log:
# every run of Wine here is quiet, and the prefix is made in a step of its
# own before anything starts Wine.
export WINEDEBUG=-all
make_wine_prefix() {
    mkdir -p "$programs"
    env -u DISPLAY WINEPREFIX="$programs/wine-prefix" wine wineboot.exe --init &&
        env -u DISPLAY WINEPREFIX="$programs/wine-prefix" wineserver --wait
}
if [ ! -f "$programs/wine-prefix/system.reg" ]; then
    logged "Making the Wine prefix in $build/wine-prefix" make_wine_prefix
fi

build_windows() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DLCDSHELL_TESTS=ON -DLCDSHELL_WERROR="$werror" &&
        cmake --build "$build"
}
logged "Cross-building lcdshell.exe, lcd.exe and the tests in $build" build_windows
# Wine itself fails to start a program now and then on a loaded machine
# (the test ends within a tenth of a second with no output of its own, or
# times out before the first frame while Wine's services come up), so each
# test under Wine gets a second try. A test that fails by itself fails both
# times and stays a failure; the same tests run natively once, in build/.
wine_retry=(--repeat until-pass:2)
run_tests "Running the tests under Wine" --test-dir "$build" -j "$(nproc)" "${wine_retry[@]}"

# The end-to-end tests run on this machine and start the programs with Wine.
build_host() {
    cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
        -DLCDSHELL_WERROR="$werror" -DLCDSHELL_WINDOWS_PROGRAMS="$programs" &&
        cmake --build "$build/host" --target lcdshell_wine_tests
}
logged "Building the end-to-end tests under Wine in $build/host" build_host
run_tests "Running the end-to-end tests under Wine" --test-dir "$build/host" -L wine -j "$(nproc)" "${wine_retry[@]}"

rm -f "$build"/lcdshell-*-windows-x86_64.zip
logged "Packing the ZIP" bash -c "cd '$build' && cpack -G ZIP"
zips=("$build"/lcdshell-*-windows-x86_64.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no single ZIP in $build"
zip=${zips[0]}

# What the ZIP holds: the programs, the manual that lcdshell.exe's banner and
# --help name, the other manual, its README and the licence.
echo "Checking what $zip holds" >&2
top=$(basename "$zip" .zip)
listing=$(cmake -E tar tf "$zip")
named=$(grep -ao 'Manual: [^ ,.]*\.txt' "$build/lcdshell.exe" | sort -u | sed 's/^Manual: //')
[ "$(wc -l <<<"$named")" -eq 1 ] && [ -n "$named" ] || fail "lcdshell.exe names no single manual: $named"
for file in lcdshell.exe lcd.exe "$named" lcd-manual.txt README.txt LICENSE.txt; do
    grep -qxF "$top/$file" <<<"$listing" || fail "$zip lacks $top/$file"
done
version=${top#lcdshell-}
version=${version%-windows-x86_64}
unpacked="$build/zip-check"
rm -rf "$unpacked"
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$programs/$(basename "$zip")")
# Every text as Notepad reads it: CRLF on every line.
for file in "$named" lcd-manual.txt README.txt LICENSE.txt; do
    text="$unpacked/$top/$file"
    [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] || fail "$file has lines without CRLF"
done
for manual in "$named" lcd-manual.txt; do
    grep -q "lcdshell $version" "$unpacked/$top/$manual" || fail "$manual does not carry version $version"
done
# The shell's manual and README.txt speak of the console, not of a terminal's
# type, signals or job control.
for file in "$named" README.txt; do
    text="$unpacked/$top/$file"
    for word in QuickEdit 'code page'; do
        grep -q "$word" "$text" || fail "$file does not say how the shell treats the console's $word"
    done
    for word in TERMINFO TERM= 'Ctrl-Z' '128+' SIGTERM 'man -l'; do
        if grep -qF -- "$word" "$text"; then fail "$file speaks of $word, which Windows does not have"; fi
    done
done
# lcd.exe's manual is its Windows page, which speaks of Windows only.
lcd_manual="$unpacked/$top/lcd-manual.txt"
grep -qF '%LOCALAPPDATA%\lcd\state' "$lcd_manual" || fail "lcd-manual.txt does not say where lcd.exe keeps the state"
if grep -nE 'XDG_STATE_HOME/|~/\.local|SIGPIPE|0700|sticky' "$lcd_manual" >&2; then
    fail "lcd-manual.txt speaks of Linux (the lines above)"
fi
# The sizes as shipped: the programs stripped, in the ZIP.
ls -l "$unpacked/$top"/lcdshell.exe "$unpacked/$top"/lcd.exe "$zip"
rm -rf "$unpacked"
echo "To run the shell here under Wine, in this terminal:" >&2
echo "  LC_ALL=$wine_locale WINEDEBUG=-all WINEPREFIX=$programs/wine-prefix WINEPATH='Z:${programs//\//\\}' wine $programs/lcdshell.exe" >&2
