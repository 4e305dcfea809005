#!/usr/bin/env bash
# Runs a command as the ordinary user who makes and keeps the userlands the
# Windows tests run in (rig/identity.sh), with TAVO_CACHE naming that user's
# cache folder:
#   rig/maker.sh COMMAND...
# Started by root, that is the system user _tavo, whose subordinate ids let
# mmdebstrap's unshare mode make a Debian userland without root. It runs in
# mount and PID namespaces of root's own: whatever it starts ends with it,
# also when this script is killed, and a work tree in a folder _tavo cannot
# enter (a clone in /root) is made reachable there alone. It keeps the
# host's proxy settings (http_proxy and the like). Root makes the
# cache folder, gives it to _tavo and writes nothing in it. Started by
# anyone else, the command runs as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/rig/identity.sh"
identity_maker

if [ "$(id -u)" -ne 0 ]; then
  export TAVO_CACHE=${TAVO_CACHE:-$MAKER_CACHE}
  exec "$@"
fi

# The host's proxy settings, as apt (mmdebstrap's downloads) reads them from
# the environment: behind a proxy the making reaches the mirrors only so.
proxy_environment() {
  local name
  for name in http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY; do
    [ -z "${!name+set}" ] || printf '%s=%s\0' "$name" "${!name}"
  done
}

if [ "${1:-}" = --inside ]; then
  shift
  closed=$(identity_first_closed_folder "$root" "$MAKER_UID" "$MAKER_GID")
  [ -z "$closed" ] || identity_open_way "$closed" "$root"
  environment=()
  mapfile -d '' environment < <(identity_kept_environment; proxy_environment)
  exec setpriv --reuid="$MAKER_UID" --regid="$MAKER_GID" --clear-groups --inh-caps=-all \
    env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin USER="$MAKER_USER" LOGNAME="$MAKER_USER" \
    HOME=/nonexistent "${environment[@]}" TAVO_CACHE="$MAKER_CACHE" "$@"
fi

# The cache folder: in a folder of root's that no one else may write, so that
# its owner cannot be changed under it; readable by all, as the sandboxed
# runs of another user (sudo) use the userlands.
identity_own_folder "$(dirname "$MAKER_CACHE")"
if [ -L "$MAKER_CACHE" ] || [ ! -d "$MAKER_CACHE" ]; then
  rm -f "$MAKER_CACHE"
  mkdir "$MAKER_CACHE"
fi
chown --no-dereference "$MAKER_UID:$MAKER_GID" "$MAKER_CACHE"
chmod 0755 "$MAKER_CACHE"
exec unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
  bash "$root/rig/maker.sh" --inside "$@"
