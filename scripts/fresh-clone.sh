#!/usr/bin/env bash
# Runs the README's commands as a newcomer meets them: in a fresh clone of
# the committed tree, in a folder of mode 0700 (as a clone in /root is), with
# no locale set, and with another lcd at the end of PATH, as an installed
# package would put one; that lcd fails the check if anything runs it. Then
# `bash scripts/test.sh` and `bash scripts/run.sh --version` must pass there.
# The clone is removed afterwards. Needs git and what test.sh needs.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0700 "$work"
git clone --quiet --no-hardlinks . "$work/lcdshell"

stray="$work/installed"
mkdir "$stray"
cat >"$stray/lcd" <<STRAY
#!/bin/sh
printf '%s\n' "\$*" >>"$stray/ran"
STRAY
chmod 0755 "$stray/lcd"

# in_clone COMMAND...: runs COMMAND in the clone as a stranger would.
in_clone() {
    (cd "$work/lcdshell" &&
        env -u LANG -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LANGUAGE PATH="$PATH:$stray" "$@")
}

echo "fresh-clone.sh: bash scripts/test.sh in a fresh clone (mode 0700, no locale, another lcd on PATH)" >&2
in_clone env LCDSHELL_WERROR=ON bash scripts/test.sh
echo "fresh-clone.sh: bash scripts/run.sh --version there" >&2
version=$(in_clone bash scripts/run.sh --version)
[[ $version == "lcdshell "* ]] || { echo "fresh-clone.sh: run.sh --version printed: $version" >&2; exit 1; }

if [ -e "$stray/ran" ]; then
    echo "fresh-clone.sh: the lcd installed elsewhere on PATH was run, with:" >&2
    sed 's/^/  /' "$stray/ran" >&2
    exit 1
fi
echo "fresh-clone.sh: the fresh clone builds, passes its tests and runs"
