# Sourced by the tests of the set-up scripts: a folder of the test's own,
# removed at the end, failures counted as they come, and one line at the
# end for the whole test.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# finish SCRIPT: fails the test if any check failed, else says so.
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$1: all checks passed"
}
