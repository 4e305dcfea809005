#!/usr/bin/env bash
# Runs a command in a sandbox of its own, as an ordinary user:
#   rig/sandbox.sh COMMAND...
# The sandbox has namespaces of its own: user (the ordinary user seen as root
# of that namespace alone, so that the tests may mount a full disk or a
# read-only folder there and nowhere else), mount, PID, IPC, UTS and network
# (loopback only), and a session of its own, away from any terminal. It sees
# only what the builds and tests need of the machine, read-only: /usr, a few
# files of /etc, the userlands and the work tree; /home, /run, /var, /tmp and
# /dev/shm are fresh and empty; the work tree's build folder is the only place
# of the machine it can write. Whatever it starts ends with it, also when it
# or whoever started it is killed (SIGKILL included): its displays, Wine
# servers and browsers never outlive it, and no other user can see or reach
# them.
#
# Started by root, it first gives the build folder to the ordinary user
# (rig/identity.sh) and drops to that user; a work tree that user cannot enter
# (a clone in /root) is made reachable in a mount namespace of root's own
# first. Inside a sandbox already, it runs the command as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/rig/identity.sh"
! identity_in_sandbox || exec "$@"

drop_to_user() {
  local environment=()
  mapfile -d '' environment < <(identity_kept_environment)
  exec setpriv --reuid="$RUN_UID" --regid="$RUN_GID" --clear-groups --inh-caps=-all \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin USER="$RUN_USER" LOGNAME="$RUN_USER" "${environment[@]}" \
    bash "$root/rig/sandbox.sh" "$@"
}

if [ "$(id -u)" -eq 0 ]; then
  identity_resolve
  # The home of whoever started the work, for the check that the sandbox
  # cannot write there.
  if [ -z "${TAVO_HOST_HOME:-}" ]; then
    if [ "$RUN_USER" = "$TAVO_SYSTEM_USER" ]; then TAVO_HOST_HOME=$HOME; else TAVO_HOST_HOME=$(getent passwd "$RUN_UID" | cut -d: -f6); fi
    export TAVO_HOST_HOME
  fi
  # The userlands: root's, unless the caller names others.
  export TAVO_CACHE=${TAVO_CACHE:-$TAVO_SYSTEM_CACHE}
  if [ "${1:-}" = --open-way ]; then
    identity_open_way "$2" "$root"
    shift 2
    drop_to_user "$@"
  fi
  identity_give_build "$root"
  closed=$(identity_first_closed_folder "$root" "$RUN_UID" "$RUN_GID")
  if [ -n "$closed" ]; then
    exec unshare --mount --propagation private bash "$root/rig/sandbox.sh" --open-way "$closed" "$@"
  fi
  drop_to_user "$@"
fi
# Started by an ordinary user, its supplementary groups still open their
# files in the user namespace, which may not drop them: the view below holds
# none of theirs.
export TAVO_CACHE=${TAVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavo}

mkdir -p "$root/build"
args=(
  --unshare-user --uid 0 --gid 0 --cap-add ALL
  --unshare-pid --unshare-ipc --unshare-net --unshare-uts --unshare-cgroup-try
  --die-with-parent --clearenv
  # No process of the sandbox may push keys into a terminal (TIOCSTI) or
  # take it over: none is its controlling one.
  --new-session
  --ro-bind /usr /usr --perms 0755 --dir /etc --perms 0755 --dir /var/lib
  --dev /dev --proc /proc --ro-bind /sys /sys
  --tmpfs /tmp --tmpfs /home --tmpfs /run --tmpfs /var --dir /tmp/home
  # Which packages the release was built with (scripts/buildinfo.sh).
  --ro-bind-try /var/lib/dpkg /var/lib/dpkg
  --symlink ../proc/self/mounts /etc/mtab
  # Names for the ids of the sandbox only: its root and the overflow ids.
  --file 4 /etc/passwd --file 5 /etc/group
)
# Links into /usr where it is merged (Debian 12), else the folders.
for top in /bin /sbin /lib /lib32 /lib64 /libx32; do
  if [ -L "$top" ]; then
    args+=(--symlink "$(readlink "$top")" "$top")
  elif [ -d "$top" ]; then
    args+=(--ro-bind "$top" "$top")
  fi
done
# What the tools read of /etc: the libraries' and the compilers' choices
# (alternatives), fonts, locale, names of this host, certificates, the
# browser's, the window manager's and Python's settings.
# Of the certificates only the public ones: the private keys' folder is open
# to a group.
for entry in alternatives ld.so.cache ld.so.conf ld.so.conf.d nsswitch.conf hosts host.conf gai.conf \
  localtime timezone locale.alias fonts ssl/certs ssl/openssl.cnf ca-certificates X11 xdg chromium \
  chromium.d gtk-3.0 glvnd protocols services mime.types os-release debian_version; do
  args+=(--ro-bind-try "/etc/$entry" "/etc/$entry")
done
for entry in /etc/python3*; do
  args+=(--ro-bind-try "$entry" "$entry")
done
# Of the caller's environment, what identity_kept_environment keeps.
mapfile -d '' kept < <(identity_kept_environment)
for entry in "${kept[@]}"; do
  args+=(--setenv "${entry%%=*}" "${entry#*=}")
done
args+=(
  # The userlands, and again after the fresh /tmp and /home, the work tree,
  # which may lie in either.
  --ro-bind-try "$TAVO_CACHE" "$TAVO_CACHE" --setenv TAVO_CACHE "$TAVO_CACHE"
  --ro-bind "$root" "$root" --bind "$root/build" "$root/build"
  # Root's search path: its user is root in here (chroot, mount).
  --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  --setenv HOME /tmp/home --setenv USER root --setenv LOGNAME root --setenv TAVO_SANDBOX 1
  --setenv TAVO_HOST_HOME "${TAVO_HOST_HOME:-$({ getent passwd "$(id -u)" || true; } | cut -d: -f6)}"
  # Git refuses a repository that another user owns (root's clone), as a
  # work tree and as the source of a clone (which sees no configuration
  # given in the environment): the sandbox's own Git settings say it is
  # safe, wherever a script moves the home.
  --file 3 /tmp/home/.gitconfig --setenv GIT_CONFIG_GLOBAL /tmp/home/.gitconfig
  # The folders made above for the mount points take no file, nor do those
  # made in the fresh /home on the way to a work tree there (the caller's
  # home as it stands in here: SandboxTest).
  --remount-ro / --remount-ro /home
)
cwd=$PWD
case "$cwd/" in "$root"/*) ;; *) cwd=$root ;; esac

# Descriptors the caller left open are not handed in either.
for descriptor in "/proc/$$/fd/"*; do
  descriptor=${descriptor##*/}
  # The listing's own descriptor is gone by now.
  if [ "$descriptor" -gt 2 ] && [ -e "/proc/$$/fd/$descriptor" ]; then exec {descriptor}>&-; fi
done
# The command replaces the shell that runs this, as bwrap's parent: the
# sandbox ends with it.
run() {
  exec bwrap "${args[@]}" --chdir "$cwd" -- "$@" \
    3<<<"$(printf '[safe]\n\tdirectory = %s\n\tdirectory = %s/.git' "$root" "$root")" \
    4<<<$'root:x:0:0:root:/tmp/home:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin' \
    5<<<$'root:x:0:\nnogroup:x:65534:'
}

# A terminal is not handed in: a process holding it could still change its
# settings or write to it as it likes. Output reaches it through a pipe, and
# the sandbox reads nothing from it.
[ -t 0 ] || [ -t 1 ] || [ -t 2 ] || run "$@"
[ ! -t 0 ] || exec </dev/null
if [ -t 1 ] && [ -t 2 ]; then
  run "$@" 2>&1 | cat
elif [ -t 1 ]; then
  run "$@" | cat
else
  { run "$@" 2>&1 >&6 6>&- | cat >&2; } 6>&1
fi
