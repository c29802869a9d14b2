#!/usr/bin/env bash
# Builds LCDSHELL.EXE and LCD.EXE for DOS with Debian's own g++ (16-bit
# code for a 386, cmake/dos-i386.cmake) and the tests' key feeder; checks
# that the programs use no instruction a 386 lacks; runs both in DOSBox
# without a window, every screen compared with the shared logic's; checks
# the sizes the docs give against the programs (scripts/dos-figures.sh); packs
# them with their manuals as DOS text, a README and the licence into a ZIP,
# which it checks. LCDSHELL_WERROR=ON makes warnings errors; BUILD_DIR picks
# the build directory (build-dos), whose host/ holds the build of the tests.
# The builds go to the log.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-dos
ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${dos_packages[@]}"
werror=${LCDSHELL_WERROR:-OFF}
programs=$(cd "$build" && pwd)

fail() {
    echo "build-dos.sh: $*" >&2
    exit 1
}

build_dos() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake -DLCDSHELL_TESTS=ON \
        -DLCDSHELL_WERROR="$werror" &&
        cmake --build "$build"
}
logged "Building LCDSHELL.EXE, LCD.EXE and the key feeder for DOS in $build" build_dos

# The simulator and the runtime use nothing of the shell: no file under
# src/console/ goes into LCD.EXE's objects or the runtime's (the compiler's
# record of the headers each object read).
echo "Checking that LCD.EXE and the DOS runtime include nothing of the shell" >&2
objects=$(ninja -C "$build" -t inputs LCD.EXE | grep '\.obj$' || true)
grep -q '/dosruntime\.dir/' <<<"$objects" || fail "ninja names no runtime objects of LCD.EXE in $build"
# shellcheck disable=SC2086 # one word per object
shell_files=$(ninja -C "$build" -t deps $objects | awk -v shell="$PWD/src/console/" 'index($1, shell) == 1 { print $1 }' |
    sort -u | paste -sd ' ' -)
[ -z "$shell_files" ] || fail "LCD.EXE or the DOS runtime uses the shell's $shell_files"

# The code is 16-bit and must run on a 386 without a coprocessor: nothing of
# the 486 or later (bswap, cmpxchg, xadd, cpuid, rdtsc, cmov, ...), no x87
# and no SSE. The code segment holds only code, so every byte disassembles.
echo "Checking that LCDSHELL.EXE and LCD.EXE use only a 386's instructions" >&2
for program in LCDSHELL.EXE LCD.EXE; do
    later=$(objdump -d -j .text -M i386,addr16,data16 "$build/$program.elf" |
        awk -F '\t' 'NF >= 3 { split($3, words, " "); print words[1] }' |
        grep -E '^(bswap|cmpxchg|cmpxchg8b|xadd|cpuid|rdtsc|rdmsr|wrmsr|invd|wbinvd|invlpg|cmov.*|f.*|.*xmm.*|ud2|sysenter|syscall|rsm)$' |
        sort -u | tr '\n' ' ' || true)
    [ -z "$later" ] || fail "$program uses instructions a 386 does not have: $later"
done

# The tests run on this machine and start DOSBox with the programs.
build_host() {
    cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDSHELL_TESTS=ON \
        -DLCDSHELL_WERROR="$werror" -DLCDSHELL_DOS_PROGRAMS="$programs" &&
        cmake --build "$build/host" --target lcdshell_dos_tests dosfigures
}
logged "Building the tests in DOSBox in $build/host" build_host
run_tests "Running the DOS programs in DOSBox" --test-dir "$build/host" -L dos -j "$(nproc)"

# The sizes docs/dos.md and README.TXT give, against the programs just built.
echo "Measuring LCDSHELL.EXE and LCD.EXE in DOSBox" >&2
"$build/host/tests/dosfigures" >"$build/dosfigures.txt" || fail "dosfigures failed (its figures so far: $build/dosfigures.txt)"
bash scripts/dos-figures.sh "$build/dosfigures.txt"

rm -f "$build"/lcdshell-*-dos.zip
logged "Packing the ZIP" bash -c "cd '$build' && cpack -G ZIP"
zips=("$build"/lcdshell-*-dos.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no single ZIP in $build"
zip=$(cd "$(dirname "${zips[0]}")" && pwd)/$(basename "${zips[0]}")

# What the ZIP holds: one folder of 8.3 names, the programs, the manual that
# LCDSHELL.EXE's banner and --help name, the other manual, the README and
# the licence, the texts with CR LF line ends and in code page 437 (here
# ASCII, as groff renders them).
echo "Checking what $zip holds" >&2
listing=$(cmake -E tar tf "$zip")
named=$(grep -ao 'Manual: [A-Z0-9]*\.TXT' "$build/LCDSHELL.EXE" | sort -u | sed 's/^Manual: //')
[ "$(wc -l <<<"$named")" -eq 1 ] && [ -n "$named" ] || fail "LCDSHELL.EXE names no single manual: $named"
for file in LCDSHELL.EXE LCD.EXE "$named" LCD.TXT README.TXT LICENSE.TXT; do
    grep -qxF "LCDSHELL/$file" <<<"$listing" || fail "$zip lacks LCDSHELL/$file"
done
while read -r name; do
    [[ $name =~ ^LCDSHELL/([A-Z0-9_$~-]{1,8}(\.[A-Z0-9_$~-]{1,3})?)?$ ]] || fail "$name in $zip is not an 8.3 name"
done <<<"$listing"
version=$(basename "$zip" .zip)
version=${version#lcdshell-}
version=${version%-dos}
unpacked="$build/unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
for text in "$named" LCD.TXT README.TXT LICENSE.TXT; do
    path="$unpacked/LCDSHELL/$text"
    [ "$(grep -c $'\r$' "$path")" -eq "$(wc -l <"$path")" ] || fail "$text has lines without CR LF"
    if LC_ALL=C grep -q $'[\x80-\xFF]' "$path"; then fail "$text holds bytes that are not ASCII"; fi
done
for manual in "$named" LCD.TXT; do
    grep -q "lcdshell $version" "$unpacked/LCDSHELL/$manual" || fail "$manual does not carry version $version"
done
# The shell's manual is its DOS page: each phrase below is one thing the
# DOS build does. Neither it nor README.TXT may speak of what DOS has not: a
# terminal and its type, signals, job control, Windows and its console.
# groff fills and hyphenates the text, so it is read as one line, with a
# hyphen at a line's end taken both ways: as a word's own and as groff's.
flattened() {
    local text
    text=$(tr -s '\r\n ' ' ' <"$1")
    printf '%s\n' "$text" "$(sed -E 's/([A-Za-z])- ([A-Za-z])/\1-\2/g' <<<"$text")" \
        "$(sed -E 's/([A-Za-z])- ([a-z])/\1\2/g' <<<"$text")"
}
dos_phrases=('display pages' 'mode 13h' 'INT 16h' 'Ctrl-Break' 'Ctrl-Z does nothing' 'no too-small notice' 'INT 33h'
    'LCD.COM' 'LCD.BAT' 'COMSPEC' '123 characters' 'errorlevel' 'LCD_STATE' 'LCD.STA')
shell_manual=$(flattened "$unpacked/LCDSHELL/$named")
for phrase in "${dos_phrases[@]}"; do
    grep -qF -- "$phrase" <<<"$shell_manual" || fail "$named does not say \"$phrase\", which the DOS build has"
done
for text in "$named" README.TXT; do
    if flattened "$unpacked/LCDSHELL/$text" |
        grep -oiE '\b(terminals?|terminfo|TERM|signals?|suspends?|SIG(TERM|HUP|INT|QUIT)|tmux|xterm|Windows|consoles?|QuickEdit|PATHEXT|setsid)\b|job control|128\+|man -l|cmd\.exe|XDG_STATE_HOME|lcd\(1\)' |
        sort -u | sed "s/^/$text speaks of: /" | grep . >&2; then
        fail "$text speaks of what DOS does not have (the lines above)"
    fi
done
ls -l "$build"/LCDSHELL.EXE "$build"/LCD.EXE "$zip"
echo "To try the shell in a DOSBox window: bash scripts/run-dos.sh" >&2
