#!/usr/bin/env bash
# Checks the byte counts that docs/performance.md gives for lcdshell against
# a fresh measurement: termbench's JSON (`termbench --json FILE`), at
# TERM=xterm-256color without COLORTERM. Byte counts repeat exactly, so a
# change that alters a frame must update the doc in the same commit. A
# figure is checked where its row names the JSON's key, as in
#   | first frame, bytes (`firstFrameBytes`) | 1,327 | ... |
# the first number after the key being lcdshell's. Usage:
#   bash scripts/doc-figures.sh build/bench/termbench-quick.json
set -euo pipefail
cd "$(dirname "$0")/.."

json=${1:?usage: doc-figures.sh TERMBENCH-JSON}
doc=docs/performance.md
fail() {
    echo "doc-figures.sh: $*" >&2
    exit 1
}
[ -f "$json" ] || fail "no $json"

# lcdshell's own figures: the JSON is one line, and lcdshell's metrics come
# before its "problems", ahead of every peer's.
own=$(sed -e 's/.*"lcdshell":{//' -e 's/"problems".*//' "$json")
grep -q '"queriesAnswered"' <<<"$own" || fail "$json has no figures for lcdshell"
grep -q '"colorterm":null' "$json" || fail "$json was measured with COLORTERM set; the doc's figures are without"
grep -q '"presses":10,' "$json" || fail "$json was not measured with 10 presses (termbench --presses 10), as the doc's figures are"

# median KEY: the median of lcdshell's figure KEY.
median() {
    grep -o "\"$1\":{\"median\":[0-9.]*" <<<"$own" | sed 's/.*://'
}

checked=0
mismatches=0
while IFS= read -r line; do
    key=$(sed -n 's/^|[^|`]*(`\([A-Za-z]*\)`)[^|]*|.*/\1/p' <<<"$line")
    [ -n "$key" ] || continue
    shown=$(sed -n 's/^|[^|]*| *\([0-9][0-9,.]*\).*/\1/p' <<<"$line" | tr -d ,)
    measured=$(median "$key")
    [ -n "$measured" ] || fail "$doc names $key, which $json does not have"
    checked=$((checked + 1))
    if [ "$(awk -v a="$shown" -v b="$measured" 'BEGIN { print (a + 0 == b + 0) }')" != 1 ]; then
        echo "doc-figures.sh: $doc gives $key as $shown; measured now: $measured" >&2
        mismatches=$((mismatches + 1))
    fi
done <"$doc"
[ "$checked" -gt 0 ] || fail "$doc names no figure to check"
[ "$mismatches" -eq 0 ] || fail "$mismatches of $checked figures in $doc differ from a fresh measurement"
echo "doc-figures.sh: the $checked figures $doc gives for lcdshell match a fresh measurement"
