#!/usr/bin/env bash
# Runs a command inside the second Wine's userland (rig/second-wine-root.sh,
# already made), from the sandbox of rig/sandbox.sh: read-only, with a fresh
# /tmp and home, its own PID namespace and a user namespace of its own, still
# as the ordinary user the sandbox runs as. This repository is shared at
# the same path, and so is each folder named in TAVO_SANDBOX_SHARE (separated
# by colons; e.g. the folder of an X server's authority file). The X server's
# sockets are shared when TAVO_SANDBOX_X=1.
#   rig/second-wine-sandbox.sh COMMAND...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/rig/second-wine-root.sh"
second_wine_ready || { second_wine_log "the userland is not made yet: rig/second-wine-root.sh"; exit 1; }
command -v bwrap >/dev/null || { second_wine_log "bwrap is missing (scripts/setup.sh installs it)"; exit 1; }

# The sandbox's own root is a fresh tmpfs, so that the shared folders find
# their mount points; the userland's folders are mounted on it read-only.
args=(--ro-bind "$SECOND_ROOT/usr" /usr --ro-bind "$SECOND_ROOT/etc" /etc --ro-bind "$SECOND_ROOT/var" /var
  --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib --symlink usr/lib64 /lib64
  --dev /dev --proc /proc --tmpfs /tmp --tmpfs /run
  # Root of a user namespace of its own, as in the outer sandbox: the tests
  # may mount a full disk or a read-only folder there and nowhere else.
  --unshare-user --uid 0 --gid 0 --cap-add ALL --unshare-pid --unshare-ipc --die-with-parent
  --bind "$root" "$root" --dir /tmp/home --setenv HOME /tmp/home --setenv USER tavo
  --setenv PATH /usr/local/bin:/usr/bin:/bin
  # Nothing a run writes to /tmp outlives it.
  --setenv TAVO_PRIVATE_TMP 1)
# The host's build tree names the host's CMake modules (its tests are found
# through them): they are shared at their own path, on a mount point that
# rig/second-wine-root.sh made in the userland.
for modules in /usr/share/cmake-*; do
  [ -d "$modules" ] || continue
  [ -d "$SECOND_ROOT$modules" ] || { second_wine_log "no mount point for $modules in the userland: rig/second-wine-root.sh"; exit 1; }
  args+=(--ro-bind "$modules" "$modules")
done
[ "${TAVO_SANDBOX_X:-}" != 1 ] || args+=(--bind /tmp/.X11-unix /tmp/.X11-unix)
IFS=: read -r -a shared <<<"${TAVO_SANDBOX_SHARE:-}"
for folder in "${shared[@]}"; do
  [ -z "$folder" ] || args+=(--bind "$folder" "$folder")
done
# Last: the sandbox's own root read-only, so that the folders made on it for
# the mount points (those on the way to this repository, in a home among
# them) take no file.
exec bwrap "${args[@]}" --remount-ro / --chdir "$PWD" -- "$@"
