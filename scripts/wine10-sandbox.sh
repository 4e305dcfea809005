#!/usr/bin/env bash
# Runs a command inside the Wine 10 userland (scripts/wine10-root.sh, already
# made): read-only, with a fresh /tmp and home, its own PID namespace and an
# unprivileged user of its own user namespace. This repository is shared at
# the same path, and so is each folder named in TAVO_SANDBOX_SHARE (separated
# by colons; e.g. the folder of an X server's authority file). The X server's
# sockets are shared when TAVO_SANDBOX_X=1.
#   scripts/wine10-sandbox.sh COMMAND...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/wine10-root.sh"
wine10_ready || { wine10_log "the userland is not made yet: scripts/wine10-root.sh"; exit 1; }
command -v bwrap >/dev/null || { wine10_log "bwrap is missing (scripts/setup.sh installs it)"; exit 1; }

# The sandbox's own root is a fresh tmpfs, so that the shared folders find
# their mount points; the userland's folders are mounted on it read-only.
args=(--ro-bind "$WINE10_ROOT/usr" /usr --ro-bind "$WINE10_ROOT/etc" /etc --ro-bind "$WINE10_ROOT/var" /var
  --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib --symlink usr/lib64 /lib64
  --dev /dev --proc /proc --tmpfs /tmp --tmpfs /run
  --unshare-user --uid 1000 --gid 1000 --unshare-pid --unshare-ipc --die-with-parent
  --bind "$root" "$root" --dir /tmp/home --setenv HOME /tmp/home --setenv USER tavo
  --setenv PATH /usr/local/bin:/usr/bin:/bin
  # Nothing a run writes to /tmp outlives it.
  --setenv TAVO_PRIVATE_TMP 1
  # For the tests that need root on the Unix side (chattr, mount).
  --setenv TAVO_UNPRIVILEGED 1)
# The host's build tree names the host's CMake modules (its tests are found
# through them): they are shared at their own path, on a mount point made
# once in the userland.
for modules in /usr/share/cmake-*; do
  [ -d "$modules" ] || continue
  if [ ! -d "$WINE10_ROOT$modules" ]; then
    if [ "$(id -u)" -eq 0 ]; then mkdir "$WINE10_ROOT$modules"; else mmdebstrap --unshare-helper mkdir "$WINE10_ROOT$modules"; fi
  fi
  args+=(--ro-bind "$modules" "$modules")
done
[ "${TAVO_SANDBOX_X:-}" != 1 ] || args+=(--bind /tmp/.X11-unix /tmp/.X11-unix)
IFS=: read -r -a shared <<<"${TAVO_SANDBOX_SHARE:-}"
for folder in "${shared[@]}"; do
  [ -z "$folder" ] || args+=(--bind "$folder" "$folder")
done
exec bwrap "${args[@]}" --chdir "$PWD" -- "$@"
