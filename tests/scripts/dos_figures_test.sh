#!/usr/bin/env bash
# Checks scripts/dos-figures.sh in a folder of the test's own, with texts
# and a dosfigures output of its own: figures that match pass; a table row,
# a byte count or a KiB figure (rounded up) in a sentence that differs fails
# with a line that names the figure, the text's value and the measured one;
# a row that names a time, a sentence reworded so that its figure is no
# longer found and an output that is not dosfigures' are refused.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/scripts/script_checks.sh"

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/docs" "$repo/cmake"
cp "$source_dir/scripts/dos-figures.sh" "$repo/scripts/"
cd "$repo" || exit 1

# 105,344 bytes are 102.9 KiB, given as 103; 108,544 are exactly 106 KiB.
cat >measured.txt <<'EOF'
shellFile        49000 bytes: LCDSHELL.EXE, the file
shellMemory     105344 bytes: all it asks DOS for, the PSP included
shellAsCom       81916 bytes: the PSP, its code, data, bss, heap and stack at their high-water marks
lcdFile          47080 bytes: LCD.EXE, the file
lcdMemory       108544 bytes: all it asks DOS for, the PSP included
The times at cycles=fixed 3000, in the emulated machine's timer:
downMs            18.7 ms: a Down in the menu, median of 8
EOF
write_texts() {
    cat >docs/dos.md <<'EOF'
# DOS

The shell needs 103 KiB of free memory, besides the 106 KiB
`LCD.EXE` takes while it runs.

| | bytes |
| --- | ---: |
| `LCDSHELL.EXE`, the file (`shellFile`) | 49,000 |
| `LCD.EXE`, the file (`lcdFile`) | 47,080 |

| | |
| --- | --- |
| a Down in the menu | 18.7 ms |

Its code, data, bss, heap and stack
come to 81,916 bytes.
EOF
    cat >cmake/dos_readme.txt <<'EOF'
The shell needs 103 KiB of free
memory, and LCD.EXE 106 KiB more while it runs.
EOF
}

# expect STATUS WHAT: runs the check; its status must be STATUS. Its output
# is left in $shown.
expect() {
    shown=$(bash scripts/dos-figures.sh measured.txt 2>&1)
    local status=$?
    [ "$status" -eq "$1" ] || fail "$2: status $status, not $1, with:"$'\n'"$shown"
}
# says TEXT WHAT: the check's output holds the line TEXT.
says() {
    grep -qxF -- "$1" <<<"$shown" || fail "$2: no line \"$1\" in:"$'\n'"$shown"
}

write_texts
expect 0 "the texts' figures as measured"
says "dos-figures.sh: the 7 DOS sizes that docs/dos.md and cmake/dos_readme.txt give match a fresh measurement" \
    "the figures as measured"

# Each row, its fields split at @: a file, the text as written, the text as
# changed, the line the check must print.
cases=(
    'docs/dos.md@(`lcdFile`) | 47,080 |@(`lcdFile`) | 46,968 |@dos-figures.sh: docs/dos.md gives `LCD.EXE`, the file (lcdFile) as 46,968 bytes; measured now: 47,080 bytes'
    'docs/dos.md@come to 81,916 bytes@come to 81,908 bytes@dos-figures.sh: docs/dos.md gives "heap and stack come to 81,908 bytes" (shellAsCom) as 81,908 bytes; measured now: 81,916 bytes'
    'docs/dos.md@the 106 KiB@the 105 KiB@dos-figures.sh: docs/dos.md gives "the 105 KiB `LCD.EXE` takes" (lcdMemory) as 105 KiB; measured now: 106 KiB'
    'cmake/dos_readme.txt@103 KiB of free@102 KiB of free@dos-figures.sh: cmake/dos_readme.txt gives "102 KiB of free memory" (shellMemory) as 102 KiB; measured now: 103 KiB'
)
compiler=$( (g++ --version 2>/dev/null || echo "no g++ on PATH") | head -n 1)
for row in "${cases[@]}"; do
    IFS='@' read -r file before after line <<<"$row"
    case_name="$file: $before -> $after"
    write_texts
    grep -qF -- "$before" "$file" || fail "$case_name: the fixture lacks \"$before\""
    BEFORE=$before AFTER=$after perl -pi -e 's/\Q$ENV{BEFORE}\E/$ENV{AFTER}/' "$file"
    expect 1 "$case_name"
    says "$line" "$case_name"
    says "dos-figures.sh: 1 of 7 DOS figures differ from a fresh measurement (built with $compiler); update them" \
        "$case_name"
done

write_texts
sed -i 's/| a Down in the menu |/| a Down in the menu (`downMs`) |/' docs/dos.md
expect 1 "a row that names a time"
says 'dos-figures.sh: docs/dos.md names downMs for a Down in the menu, which is no size of measured.txt (times are not checked)' \
    "a row that names a time"

write_texts
sed -i 's/KiB of free$/KiB free/' cmake/dos_readme.txt
expect 1 "a sentence reworded"
grep -qF 'dos-figures.sh: cmake/dos_readme.txt no longer says "([0-9,]+) KiB of free memory"' <<<"$shown" ||
    fail "a sentence reworded: not named in:"$'\n'"$shown"

write_texts
printf 'not a figure\n' >measured.txt
expect 1 "an output that is not dosfigures'"
says "dos-figures.sh: measured.txt holds no figures of dosfigures" "an output that is not dosfigures'"

finish dos-figures.sh
