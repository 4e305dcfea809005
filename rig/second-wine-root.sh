#!/usr/bin/env bash
# The userland of the second Wine, in which the 64-bit Tavo.exe is tested a
# second time: the Wine the host's Debian lacks of Wine 8 and Wine 10 (on
# Debian 12 a Debian 13 userland with Wine 10, on Debian 13 a Debian 12 one
# with Wine 8: rig/debian-release.sh), made once and kept in the cache folder
# of its maker (rig/maker.sh; TAVO_CACHE, as the i386 userland):
#
#   rig/second-wine-root.sh    makes it when it is missing or half-made
#                              (exit 3: this machine cannot make it)
#
# Sourced, it only defines the paths and functions.
#
# mmdebstrap's unshare mode makes it without root: its maker needs entries in
# /etc/subuid and /etc/subgid (scripts/setup.sh --tests gives _tavo, the
# maker when root starts the work, a range). The userland is entered later
# with bubblewrap (rig/second-wine-sandbox.sh).

source "$(dirname "${BASH_SOURCE[0]}")/i386-root.sh" # TAVO_CACHE, the release table (rig/debian-release.sh)

SECOND_CACHE=$TAVO_CACHE
# Named by its Wine, so that one cache serves hosts of either release.
SECOND_ROOT=$SECOND_CACHE/wine$SECOND_WINE-root
# Beside the userland: its folder belongs to the namespace's root.
SECOND_STAMP=$SECOND_ROOT.complete
SECOND_LOCK=$SECOND_CACHE/wine$SECOND_WINE.lock

second_wine_log() { echo "[second-wine-root] $*" >&2; }

# Ready when made complete with the packages named now.
second_wine_packages_line() {
  local IFS=' '
  echo "${SECOND_PACKAGES[*]}"
}
second_wine_ready() { [ "$(cat "$SECOND_STAMP" 2>/dev/null)" = "$(second_wine_packages_line)" ]; }

# In the sandbox, where it is too late to make it: says so when it is not.
second_wine_ready_in_sandbox() {
  second_wine_ready || { second_wine_log "the userland is not made (rig/second-wine-root.sh, before the sandbox)"; return 1; }
}

# Whether this user can make the userland; says why not.
second_wine_can_build() {
  command -v mmdebstrap >/dev/null || { second_wine_log "mmdebstrap is missing (scripts/setup.sh installs it)"; return 1; }
  local user
  user=$(id -un)
  if ! identity_has_subids "$user"; then
    second_wine_log "user $user has no range in /etc/subuid and /etc/subgid (needed by mmdebstrap's unshare mode)"
    return 1
  fi
}

# One maker at a time; the lock (its owner's alone) is held until the calling
# shell ends.
second_wine_lock() {
  exec {SECOND_LOCK_FD}>>"$SECOND_LOCK"
  chmod 0600 "$SECOND_LOCK"
  flock "$SECOND_LOCK_FD"
}

# The sandbox (rig/second-wine-sandbox.sh) shares the host's CMake modules at
# their own path, on mount points made here: the userland is read-only there.
second_wine_module_mount_points() {
  local modules
  for modules in /usr/share/cmake-*; do
    if [ ! -d "$modules" ] || [ -d "$SECOND_ROOT$modules" ]; then continue; fi
    mmdebstrap --unshare-helper mkdir "$SECOND_ROOT$modules" || return 1
  done
}

second_wine_build() {
  local mirror security new=$SECOND_ROOT.new
  mirror=$(debian_mirror archive)
  security=$(debian_mirror security)
  [ -n "$mirror" ] || { second_wine_log "no Debian mirror in the host's apt sources"; return 1; }
  local sources=("deb $mirror $SECOND_SUITE main" "deb $mirror $SECOND_SUITE-updates main")
  [ -z "$security" ] || sources+=("deb $security $SECOND_SUITE-security main")
  [ -z "$SECOND_BACKPORTS" ] || sources+=("deb $mirror $SECOND_BACKPORTS main")
  # Called as `second_wine_ensure || ...`, this runs with errexit off: every step
  # that must stop it says so.
  userland_remove "$new" || return 1
  second_wine_log "making the Wine $SECOND_WINE userland ($SECOND_SUITE) in $SECOND_ROOT (some minutes, about 1.5 GB)"
  userland_make "${SECOND_PACKAGES[*]}" "$SECOND_SUITE" "$new" "${sources[@]}" >&2 || return 1
  rm -f "$SECOND_STAMP" || return 1
  userland_remove "$SECOND_ROOT" || return 1
  mv "$new" "$SECOND_ROOT" || return 1
  # Written last: a userland without it is half-made and made again.
  second_wine_packages_line >"$SECOND_STAMP"
}

# Started by root, its maker (rig/maker.sh) does it.
second_wine_ensure() {
  if [ "$(id -u)" -eq 0 ]; then
    bash "$(dirname "$I386_SCRIPT")/maker.sh" bash "$(dirname "$I386_SCRIPT")/second-wine-root.sh"
    return
  fi
  if ! second_wine_ready; then
    second_wine_can_build || return 3
    identity_own_folder "$SECOND_CACHE" || return 1
    second_wine_lock
    second_wine_ready || second_wine_build || return 1
  fi
  second_wine_module_mount_points
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  second_wine_ensure
fi
