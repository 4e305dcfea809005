#!/usr/bin/env bash
# The Debian 13 (trixie) userland with Wine 10 in which the 64-bit Tavo.exe is
# tested a second time, made once and kept in the cache folder of its maker
# (rig/maker.sh; TAVO_CACHE, as the i386 userland):
#
#   rig/wine10-root.sh     makes it when it is missing or half-made
#                              (exit 3: this machine cannot make it)
#
# Sourced, it only defines the paths and functions.
#
# mmdebstrap's unshare mode makes it without root: its maker needs entries in
# /etc/subuid and /etc/subgid (scripts/setup.sh --tests gives _tavo, the
# maker when root starts the work, a range). The userland is entered later
# with bubblewrap (rig/wine10-sandbox.sh).

source "$(dirname "${BASH_SOURCE[0]}")/i386-root.sh" # TAVO_CACHE, i386_mirror

WINE10_CACHE=$TAVO_CACHE
WINE10_ROOT=$WINE10_CACHE/wine10-root
# Beside the userland: its folder belongs to the namespace's root.
WINE10_STAMP=$WINE10_CACHE/wine10-root.complete
WINE10_PACKAGES=(wine wine64 libwine fonts-wine fonts-ipafont-gothic fonts-liberation
  locales xvfb xauth x11-utils x11-xserver-utils python3 cmake firefox-esr xdotool procps)

wine10_log() { echo "[wine10-root] $*" >&2; }

# Ready when made complete with the packages named now.
wine10_packages_line() {
  local IFS=' '
  echo "${WINE10_PACKAGES[*]}"
}
wine10_ready() { [ "$(cat "$WINE10_STAMP" 2>/dev/null)" = "$(wine10_packages_line)" ]; }

# In the sandbox, where it is too late to make it: says so when it is not.
wine10_ready_in_sandbox() {
  wine10_ready || { wine10_log "the userland is not made (rig/wine10-root.sh, before the sandbox)"; return 1; }
}

# Whether this user can make the userland; says why not.
wine10_can_build() {
  command -v mmdebstrap >/dev/null || { wine10_log "mmdebstrap is missing (scripts/setup.sh installs it)"; return 1; }
  local user
  user=$(id -un)
  if ! identity_has_subids "$user"; then
    wine10_log "user $user has no range in /etc/subuid and /etc/subgid (needed by mmdebstrap's unshare mode)"
    return 1
  fi
}

# One maker at a time; the lock (its owner's alone) is held until the calling
# shell ends.
wine10_lock() {
  exec {WINE10_LOCK_FD}>>"$WINE10_CACHE/wine10.lock"
  chmod 0600 "$WINE10_CACHE/wine10.lock"
  flock "$WINE10_LOCK_FD"
}

# The sandbox (rig/wine10-sandbox.sh) shares the host's CMake modules at
# their own path, on mount points made here: the userland is read-only there.
wine10_module_mount_points() {
  local modules
  for modules in /usr/share/cmake-*; do
    if [ ! -d "$modules" ] || [ -d "$WINE10_ROOT$modules" ]; then continue; fi
    mmdebstrap --unshare-helper mkdir "$WINE10_ROOT$modules" || return 1
  done
}

wine10_build() {
  local mirror security new=$WINE10_CACHE/wine10-root.new
  # The mirrors the host's apt uses for bookworm serve trixie too.
  mirror=$(i386_mirror bookworm)
  security=$(i386_mirror bookworm-security)
  [ -n "$mirror" ] || { wine10_log "no Debian mirror in the host's apt sources"; return 1; }
  local sources=("deb $mirror trixie main" "deb $mirror trixie-updates main")
  [ -z "$security" ] || sources+=("deb $security trixie-security main")
  # A half-made folder of an earlier try may hold files of the namespace's
  # ids, which only that namespace may remove.
  # Called as `wine10_ensure || ...`, this runs with errexit off: every step
  # that must stop it says so.
  if [ -e "$new" ]; then
    mmdebstrap --unshare-helper rm -rf "$new" || return 1
  fi
  wine10_log "making the Wine 10 userland in $WINE10_ROOT (some minutes, about 1.5 GB)"
  userland_make "${WINE10_PACKAGES[*]}" trixie "$new" "${sources[@]}" >&2 || return 1
  rm -f "$WINE10_STAMP" || return 1
  if [ -e "$WINE10_ROOT" ]; then
    mmdebstrap --unshare-helper rm -rf "$WINE10_ROOT" || return 1
  fi
  mv "$new" "$WINE10_ROOT" || return 1
  # Written last: a userland without it is half-made and made again.
  wine10_packages_line >"$WINE10_STAMP"
}

# Started by root, its maker (rig/maker.sh) does it.
wine10_ensure() {
  if [ "$(id -u)" -eq 0 ]; then
    bash "$(dirname "$I386_SCRIPT")/maker.sh" bash "$(dirname "$I386_SCRIPT")/wine10-root.sh"
    return
  fi
  if ! wine10_ready; then
    wine10_can_build || return 3
    identity_own_folder "$WINE10_CACHE" || return 1
    wine10_lock
    wine10_ready || wine10_build || return 1
  fi
  wine10_module_mount_points
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  wine10_ensure
fi
