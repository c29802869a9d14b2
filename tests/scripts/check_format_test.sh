#!/usr/bin/env bash
# Checks scripts/check-format.sh on a repository of the test's own, with the
# project's .clang-format: lines changed since the base fail it unless
# formatted, lines from before the base and fenced tables never do, and a
# base that is not behind HEAD is refused. Skipped (77) where clang-format is
# not installed; the format check's own CI step installs it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/scripts/packages.sh"
if [ -n "$(missing_packages "${format_packages[@]}")" ]; then
    echo "check_format_test.sh: clang-format is not installed; skipped"
    exit 77
fi
. "$source_dir/tests/scripts/script_checks.sh"

repo="$work/repo"
mkdir -p "$repo/scripts"
cp "$source_dir/scripts/check-format.sh" "$source_dir/scripts/packages.sh" "$repo/scripts/"
cp "$source_dir/.clang-format" "$repo/"
cd "$repo" || exit 1
git init -q .
commit() {
    git add -A && git -c user.name=test -c user.email=test@example.org commit -qm "$1"
}
# Written before the base and never formatted.
printf 'int  old( int x ){return x;}\n' >old.cpp
commit "before the base"
base=$(git rev-parse HEAD)

# expect STATUS WHAT: runs the check against the base; its status must be
# STATUS. Its output is left in $shown.
expect() {
    shown=$(FORMAT_BASE=$base bash scripts/check-format.sh 2>&1)
    local status=$?
    [ "$status" -eq "$1" ] || fail "$2: status $status, not $1, with:"$'\n'"$shown"
}
# start_over: the working tree and HEAD as at the base.
start_over() {
    git reset -q --hard "$base"
    git clean -qfd
}

expect 0 "nothing changed since the base"

printf 'int added(int x)\n{\n    return x;\n}\n' >>old.cpp
expect 0 "a formatted line added"
start_over

printf 'int  added( int x ){return x;}\n' >>old.cpp
expect 1 "an unformatted line added"
grep -qxF -- "-int  added( int x ){return x;}" <<<"$shown" || fail "the unformatted line is not shown:"$'\n'"$shown"
grep -qF -- "-int  old(" <<<"$shown" && fail "a line from before the base is shown:"$'\n'"$shown"
commit "an unformatted line, committed"
expect 1 "an unformatted line committed"
start_over

# Its columns lined up by hand, as clang-format would not leave them; a new
# file counts once git knows it.
table='struct Row {\n    const char* name;\n    int value;\n};\nconst Row rows[] = {\n    {"a",   1},\n    {"bcd", 22},\n};\n'
printf "// clang-format off\n$table// clang-format on\n" >table.cpp && git add table.cpp
expect 0 "a hand-laid table between clang-format off and on"
start_over

printf "$table" >table.cpp && git add table.cpp
expect 1 "a hand-laid table without the fence"
start_over

git checkout -q --orphan elsewhere
commit "another history"
expect 1 "a base that is not behind HEAD"
grep -qF "is not an ancestor of HEAD" <<<"$shown" || fail "the refused base is not named:"$'\n'"$shown"

finish check-format.sh
