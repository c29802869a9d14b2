#!/usr/bin/env bash
# Fails when a line of C++ changed since the format base is not laid out as
# .clang-format says, and shows how clang-format would lay it out. Only
# changed lines count, as `git clang-format` formats them: the rest of a
# file keeps its shape, and a hand-laid table stays as it is between
# "// clang-format off" and "// clang-format on". The working tree is
# checked, so a change not committed yet counts too (a new file once git
# knows it: git add). FORMAT_BASE names another base, say the branch a
# change started from.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# The first commit whose lines were not all held to the format: every line
# written since then is laid out as clang-format says (the ones that were
# not got one pass of their own, with the hand-laid tables fenced), so a
# change from here on needs only to format its own lines.
format_base=${FORMAT_BASE:-c6f69fae4b3b3aab83b6f1c3b2be562a1d35b45a}

ensure_packages "${format_packages[@]}"

if ! git rev-parse --verify --quiet "$format_base^{commit}" >/dev/null; then
    echo "check-format.sh: the format base $format_base is not in this clone (a shallow one?)." >&2
    exit 1
fi
if ! git merge-base --is-ancestor "$format_base" HEAD; then
    echo "check-format.sh: the format base $format_base is not an ancestor of HEAD." >&2
    exit 1
fi

# Quiet, it prints nothing but the diff. It exits 0 with a diff too, before
# clang-format 15; any other status is a failure of its own.
status=0
changes=$(git clang-format --quiet --diff --extensions cpp,h "$format_base" --) || status=$?
if [ "$status" -gt 1 ]; then
    [ -z "$changes" ] || echo "$changes"
    echo "check-format.sh: git clang-format failed (status $status)." >&2
    exit "$status"
fi
if [ -n "$changes" ]; then
    echo "$changes"
    echo "check-format.sh: the lines above, changed since ${format_base:0:7}, are not as clang-format lays them out." >&2
    echo "Format them with: git clang-format ${format_base:0:7}  (or, on what is staged: git clang-format)" >&2
    echo "A hand-laid table goes between // clang-format off and // clang-format on." >&2
    exit 1
fi
echo "check-format.sh: the lines changed since ${format_base:0:7} are formatted." >&2
