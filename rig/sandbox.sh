#!/usr/bin/env bash
# Runs a command in a sandbox of its own, as an ordinary user:
#   rig/sandbox.sh COMMAND...
# The sandbox has namespaces of its own: user (the ordinary user seen as root
# of that namespace alone, so that the tests may mount a full disk or a
# read-only folder there and nowhere else), mount, PID, IPC, UTS and network
# (loopback only). The machine is read-only in it; /tmp, /dev/shm and the home
# are fresh and empty; the work tree's build folder is the only place of the
# machine it can write. Whatever it starts ends with it, also when it or
# whoever started it is killed (SIGKILL included): its displays, Wine servers
# and browsers never outlive it, and no other user can see or reach them.
#
# Started by root, it first gives the build folder to the ordinary user
# (rig/identity.sh) and drops to that user; a work tree that user cannot enter
# (a clone in /root) is made reachable in a mount namespace of root's own
# first. Inside a sandbox already, it runs the command as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${TAVO_SANDBOX:-}" != 1 ] || exec "$@"
source "$root/rig/identity.sh"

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

mkdir -p "$root/build"
args=(
  --unshare-user --uid 0 --gid 0 --cap-add ALL
  --unshare-pid --unshare-ipc --unshare-net --unshare-uts --unshare-cgroup-try
  --die-with-parent
  --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp --dir /tmp/home
  # Again after the fresh /tmp, which would hide a work tree in /tmp.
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
)
# A process of the sandbox could otherwise push keys into this terminal.
[ ! -t 0 ] || args+=(--new-session)
cwd=$PWD
[ -x "$cwd" ] || cwd=$root
exec bwrap "${args[@]}" --chdir "$cwd" -- "$@" 3< <(printf '[safe]\n\tdirectory = %s\n\tdirectory = %s/.git\n' "$root" "$root")
