#!/usr/bin/env bash
# Runs the README's commands as a newcomer meets them: on a minimal Debian 12
# root (debootstrap --variant=minbase) that has only what these scripts
# install, so that a package or file the tests rely on cannot come from this
# machine. In the root, as root with no locale, no standard input and CI=true,
# it installs git and ca-certificates only, clones the committed tree into
# /root (mode 0700), runs `bash scripts/test.sh` (which installs the packages)
# and `bash scripts/run.sh --version`, then `bash scripts/test.sh` again as an
# ordinary user in a clone of that user's own. Another lcd sits at the end of
# PATH, as an installed package would put one; it fails the check if anything
# runs it.
#
# Needs root (debootstrap, chroot, mounts). BUILD_DIR picks the build folder
# (build-fresh); it keeps the root as a tarball, so only the first run waits
# for debootstrap, and the downloaded .debs, so later runs download nothing.
# The root is entered in mount and PID namespaces of its own (unshare): its
# /proc, /dev and /dev/pts vanish with them on every way out, and the
# unpacked root is removed. The mirror is this machine's apt source for
# bookworm (DEBIAN_MIRROR overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

use_build_dir build-fresh
fail() {
    echo "fresh-clone.sh: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root, to make a Debian root and enter it (debootstrap, chroot)"
ensure_packages debootstrap git

build=$(cd "$build" && pwd)
tarball="$build/bookworm-minbase.tar.gz"
root="$build/root"
archives="$build/apt-archives"
mkdir -p "$archives"

# The bookworm mirror this machine's apt takes its packages from.
apt_mirror() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null |
        awk '$2 == "bookworm" { print $1; exit }'
}
mirror=${DEBIAN_MIRROR:-$(apt_mirror)}
mirror=${mirror:-http://deb.debian.org/debian}

# Runs its arguments in mount and PID namespaces of their own, killed when
# this script ends; the mounts made there never reach this machine's tree.
namespace_pid=
in_namespace() {
    unshare --mount --pid --fork --kill-child --propagation private -- "$@" </dev/null &
    namespace_pid=$!
    local status=0
    wait "$namespace_pid" || status=$?
    namespace_pid=
    return "$status"
}

# remove_tree DIR: removes DIR unless something is still mounted under it.
remove_tree() {
    [ -e "$1" ] || return 0
    if awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
        echo "fresh-clone.sh: $1 still has mounts; not removed" >&2
        return 1
    fi
    rm -rf --one-file-system "$1"
}

cleanup() {
    # unshare ignores SIGTERM and SIGINT while it waits, and the first process
    # of a PID namespace ignores any signal it has no handler for: SIGKILL to
    # unshare, which --kill-child passes on, ends the namespace and with it
    # every mount made there.
    if [ -n "$namespace_pid" ]; then
        kill -KILL "$namespace_pid" 2>/dev/null || true
        wait "$namespace_pid" 2>/dev/null || true
    fi
    remove_tree "$root" || true
    remove_tree "$build/new-root" || true
    rm -f "$tarball.new"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

seconds() { date +%s.%N; }
took() { awk -v from="$1" -v to="$(seconds)" 'BEGIN { printf "%.0f s", to - from }'; }

make_root() {
    remove_tree "$build/new-root"
    in_namespace debootstrap --variant=minbase bookworm "$build/new-root" "$mirror"
    rm -f "$build/new-root"/var/cache/apt/archives/*.deb
    tar -C "$build/new-root" --numeric-owner -czf "$tarball.new" .
    mv "$tarball.new" "$tarball"
    remove_tree "$build/new-root"
}
if [ ! -f "$tarball" ]; then
    start=$(seconds)
    logged "fresh-clone.sh: making a minimal Debian 12 root from $mirror (debootstrap, once)" make_root
    echo "fresh-clone.sh: the root's tarball took $(took "$start")" >&2
fi

start=$(seconds)
remove_tree "$root"
mkdir "$root"
tar -C "$root" --numeric-owner -xzf "$tarball"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# What the root is given from here: the committed tree as a bundle to clone
# from (an address anyone can read, as a clone from a server is), and the
# stray lcd, which notes each run where every user can write.
head_ref=$(git symbolic-ref -q --short HEAD || true)
git bundle create "$root/srv/lcdshell.bundle" HEAD ${head_ref:+"$head_ref"} 2>>"$setup_log"
chmod 0644 "$root/srv/lcdshell.bundle"
mkdir -p "$root/opt/installed"
cat >"$root/opt/installed/lcd" <<'STRAY'
#!/bin/sh
printf '%s\n' "$*" >>/opt/installed/ran
STRAY
chmod 0755 "$root/opt/installed/lcd"
touch "$root/opt/installed/ran"
chmod 0666 "$root/opt/installed/ran"
echo "fresh-clone.sh: the root unpacked in $(took "$start")" >&2

# The newcomer's steps, in the root, as root. PATH is Debian's for root,
# with the stray lcd last.
steps=$(
    cat <<'STEPS'
set -euo pipefail
seconds() { date +%s.%N; }
took() { awk -v from="$1" -v to="$(seconds)" 'BEGIN { printf "%.0f s", to - from }'; }
say() { echo "fresh-clone.sh (in the root): $*" >&2; }

start=$(seconds)
say "apt-get install git ca-certificates"
{ apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git ca-certificates; } \
    >/var/log/newcomer-git.log 2>&1 || { tail -n 40 /var/log/newcomer-git.log >&2; exit 1; }
chmod 0700 /root
git clone --quiet /srv/lcdshell.bundle /root/lcdshell
say "git and the clone took $(took "$start")"

cd /root/lcdshell
start=$(seconds)
say "bash scripts/test.sh, as root in /root/lcdshell"
bash scripts/test.sh
cp build/setup.log /root/test-setup.log
say "bash scripts/test.sh as root took $(took "$start")"
say "bash scripts/run.sh --version"
version=$(bash scripts/run.sh --version)
[[ $version == "lcdshell "* ]] || { say "run.sh --version printed: $version"; exit 1; }

useradd --create-home --shell /bin/bash newcomer
start=$(seconds)
say "bash scripts/test.sh, as the user newcomer in a clone of its own"
runuser -u newcomer -- env -i HOME=/home/newcomer USER=newcomer LOGNAME=newcomer CI=true \
    PATH=/usr/local/bin:/usr/bin:/bin:/opt/installed \
    bash -c 'cd && git clone --quiet /srv/lcdshell.bundle lcdshell && cd lcdshell && bash scripts/test.sh'
say "bash scripts/test.sh as the user took $(took "$start")"
STEPS
)

# Mounts what the tests need (/proc, a /dev with its own pseudo-terminals,
# the kept .debs), then runs the steps in the root with a newcomer's
# environment.
enter_root() {
    local root=$1 archives=$2 steps=$3
    # The root a mount of its own, as / is on a machine: a test that makes a
    # mount namespace of its own makes its mounts private from / first,
    # which a plain folder under chroot would refuse.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t tmpfs -o mode=0755,nosuid dev "$root/dev"
    local node
    for node in null zero full random urandom tty; do
        touch "$root/dev/$node"
        mount --bind "/dev/$node" "$root/dev/$node"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root CI=true \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/opt/installed \
        /bin/bash -c "$steps"
}

start=$(seconds)
status=0
in_namespace bash -c "$(declare -f enter_root); enter_root \"\$@\"" enter_root "$root" "$archives" "$steps" || status=$?
# The tests' logs stay in the build folder when the root goes.
cp "$root/root/test-setup.log" "$build/root-setup.log" 2>/dev/null ||
    cp "$root/root/lcdshell/build/setup.log" "$build/root-setup.log" 2>/dev/null || true
cp "$root/home/newcomer/lcdshell/build/setup.log" "$build/user-setup.log" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "the steps in the root failed (their logs: $build/root-setup.log, $build/user-setup.log)"

if [ -s "$root/opt/installed/ran" ]; then
    echo "fresh-clone.sh: the lcd installed elsewhere on PATH was run, with:" >&2
    sed 's/^/  /' "$root/opt/installed/ran" >&2
    exit 1
fi
echo "fresh-clone.sh: in a minimal Debian 12 root, the clone builds, passes its tests as root and as a user, and runs ($(took "$start"))"
