#!/usr/bin/env bash
# Checks the sizes that docs/dos.md and the DOS ZIP's README.TXT give for
# LCDSHELL.EXE and LCD.EXE against a fresh measurement: what dosfigures
# prints (bench/dos_figures.cpp), one figure a line as
#   shellFile 49000 bytes: LCDSHELL.EXE, the file
# The file, code and data sizes, the memory taken and the heap and stack
# high-water marks are the same on every run of the same build, so a change
# that alters one must update the texts in the same commit; the times are
# not checked (docs/dos.md gives them with the commit they were measured
# at). A figure is checked
# - in a table row of docs/dos.md that names its key, as in
#     | `LCDSHELL.EXE`, the file (`shellFile`) | 49,000 |
#   the first number after the key being the figure in bytes;
# - in the sentences listed in `phrases` below, in the unit they give it in
#   (KiB rounded up: what must be free for the program to load).
# Usage:
#   bash scripts/dos-figures.sh build-dos/dosfigures.txt
set -euo pipefail
cd "$(dirname "$0")/.."

measured_file=${1:?usage: dos-figures.sh DOSFIGURES-OUTPUT}
doc=docs/dos.md
fail() {
    echo "dos-figures.sh: $*" >&2
    exit 1
}
[ -f "$measured_file" ] || fail "no $measured_file"
compiler=$( (g++ --version 2>/dev/null || echo "no g++ on PATH") | head -n 1)

# measured KEY: the figure dosfigures gave for KEY, in bytes; nothing for a
# key it did not give or gave in another unit (a time).
measured() {
    awk -v key="$1" '$1 == key && $3 == "bytes:" { print $2 }' "$measured_file"
}
grep -q '^shellFile ' "$measured_file" || fail "$measured_file holds no figures of dosfigures"

# grouped N: N with a comma every three digits, as the texts write it.
grouped() {
    sed -e ':more' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 't more' <<<"$1"
}

checked=0
mismatches=0
# compare WHERE WHAT SHOWN KEY UNIT: SHOWN (commas allowed) against KEY's
# measurement, in bytes or in KiB rounded up.
compare() {
    local where=$1 what=$2 shown=${3//,/} key=$4 unit=$5 value
    value=$(measured "$key")
    [ -n "$value" ] || fail "$where names $key for $what, which is no size of $measured_file (times are not checked)"
    [ "$unit" = KiB ] && value=$(((value + 1023) / 1024))
    checked=$((checked + 1))
    if [ "$shown" != "$value" ]; then
        echo "dos-figures.sh: $where gives $what ($key) as $3 $unit; measured now: $(grouped "$value") $unit" >&2
        mismatches=$((mismatches + 1))
    fi
}

# The table rows that name a key.
rows=0
while IFS= read -r line; do
    key=$(sed -n 's/^|[^|]*(`\([A-Za-z]*\)`)[^|]*|.*/\1/p' <<<"$line")
    [ -n "$key" ] || continue
    shown=$(sed -n 's/^|[^|]*| *\([0-9][0-9,]*\).*/\1/p' <<<"$line")
    [ -n "$shown" ] || fail "$doc's row for $key gives no number: $line"
    what=$(sed -e 's/^| *//' -e 's/ *(`[A-Za-z]*`).*//' <<<"$line")
    compare "$doc" "$what" "$shown" "$key" bytes
    rows=$((rows + 1))
done <"$doc"
[ "$rows" -gt 0 ] || fail "$doc names no figure of dosfigures in a table row"

# The figures in sentences: the file, the words around the figure (an
# extended regular expression whose one group is the figure, the text read
# as one line), the key and the unit. A sentence reworded must keep its
# figure checked here.
phrases=(
    "$doc|([0-9,]+) KiB of free memory|shellMemory|KiB"
    "$doc|the ([0-9,]+) KiB \`LCD\\.EXE\` takes|lcdMemory|KiB"
    "$doc|heap and stack come to ([0-9,]+) bytes|shellAsCom|bytes"
    "cmake/dos_readme.txt|([0-9,]+) KiB of free memory|shellMemory|KiB"
    "cmake/dos_readme.txt|LCD\\.EXE ([0-9,]+) KiB more|lcdMemory|KiB"
)
for phrase in "${phrases[@]}"; do
    IFS='|' read -r file pattern key unit <<<"$phrase"
    text=$(tr -s '\n ' ' ' <"$file")
    found=$(grep -oE -- "$pattern" <<<"$text" || true)
    [ -n "$found" ] || fail "$file no longer says \"$pattern\"; give its figure ($key) that way or change this check"
    [ "$(wc -l <<<"$found")" -eq 1 ] || fail "$file says \"$pattern\" more than once"
    shown=$(sed -E "s/^$pattern\$/\\1/" <<<"$found")
    compare "$file" "\"$found\"" "$shown" "$key" "$unit"
done

[ "$mismatches" -eq 0 ] || fail "$mismatches of $checked DOS figures differ from a fresh measurement (built with $compiler); update them"
echo "dos-figures.sh: the $checked DOS sizes that $doc and cmake/dos_readme.txt give match a fresh measurement"
