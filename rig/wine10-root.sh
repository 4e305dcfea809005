#!/usr/bin/env bash
# The Debian 13 (trixie) userland with Wine 10 in which the 64-bit Tavo.exe is
# tested a second time, made once and kept: root keeps it in /var/cache/tavo
# (readable: the sandboxed runs use it), another user in its cache folder:
#
#   rig/wine10-root.sh     makes it when it is missing or half-made
#                              (exit 3: this machine cannot make it)
#
# Sourced, it only defines the paths and functions.
#
# mmdebstrap's unshare mode makes it without root: an ordinary user needs
# entries in /etc/subuid and /etc/subgid; root (as in CI) gets the same mode
# with only the mount namespace unshared, writing nothing outside the folder.
# The userland is entered later with bubblewrap (rig/wine10-sandbox.sh).

source "$(dirname "${BASH_SOURCE[0]}")/i386-root.sh" # for i386_mirror

if [ -z "${TAVO_WINE10_CACHE:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && [ "${TAVO_SANDBOX:-}" != 1 ]; then
    TAVO_WINE10_CACHE=$TAVO_CACHE
  else
    TAVO_WINE10_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tavo
  fi
fi
# The sandboxed run finds the userland where the one who made it put it.
export TAVO_WINE10_CACHE
WINE10_CACHE=$TAVO_WINE10_CACHE
WINE10_ROOT=$WINE10_CACHE/wine10-root
# Beside the userland: its folder belongs to the namespace's root when an
# ordinary user made it.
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

# Whether this user can make the userland; says why not.
wine10_can_build() {
  command -v mmdebstrap >/dev/null || { wine10_log "mmdebstrap is missing (scripts/setup.sh installs it)"; return 1; }
  [ "$(id -u)" -eq 0 ] && return 0
  local user
  user=$(id -un)
  if ! cut -d: -f1 /etc/subuid 2>/dev/null | grep -qxF "$user" || ! cut -d: -f1 /etc/subgid 2>/dev/null | grep -qxF "$user"; then
    wine10_log "user $user has no range in /etc/subuid and /etc/subgid (needed by mmdebstrap's unshare mode)"
    return 1
  fi
}

# No one but the cache folder's owner may write into it: the userland's
# programs run from it. Root's may be read, by the sandboxed runs.
wine10_own_cache() {
  mkdir -p "$WINE10_CACHE"
  if [ "$(id -u)" -eq 0 ]; then chmod 0755 "$WINE10_CACHE"; else chmod 0700 "$WINE10_CACHE"; fi
  local owner mode
  owner=$(stat -c %u "$WINE10_CACHE")
  mode=$(stat -c %a "$WINE10_CACHE")
  if [ "$owner" != "$(id -u)" ] || [ $((8#$mode & 8#022)) -ne 0 ]; then
    wine10_log "$WINE10_CACHE must belong to $(id -un) and be writable by it alone (uid $owner, mode $mode)"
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
    if [ "$(id -u)" -eq 0 ]; then mkdir "$WINE10_ROOT$modules"; else mmdebstrap --unshare-helper mkdir "$WINE10_ROOT$modules"; fi || return 1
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
    if [ "$(id -u)" -eq 0 ]; then rm -rf --one-file-system "$new"; else mmdebstrap --unshare-helper rm -rf "$new"; fi || return 1
  fi
  wine10_log "making the Wine 10 userland in $WINE10_ROOT (some minutes, about 1.5 GB)"
  mmdebstrap --mode=unshare --variant=minbase --aptopt='APT::Install-Recommends "false"' \
    --include="$(
      IFS=,
      echo "${WINE10_PACKAGES[*]}"
    )" \
    --customize-hook='sed -i "s/^# *\(ja_JP.UTF-8 UTF-8\)/\1/" "$1/etc/locale.gen"' \
    --customize-hook='chroot "$1" locale-gen' \
    --customize-hook='rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*_Packages' \
    trixie "$new" "${sources[@]}" >&2 || return 1
  rm -f "$WINE10_STAMP" || return 1
  if [ -e "$WINE10_ROOT" ]; then
    if [ "$(id -u)" -eq 0 ]; then rm -rf --one-file-system "$WINE10_ROOT"; else mmdebstrap --unshare-helper rm -rf "$WINE10_ROOT"; fi || return 1
  fi
  mv "$new" "$WINE10_ROOT" || return 1
  # Written last: a userland without it is half-made and made again.
  wine10_packages_line >"$WINE10_STAMP"
}

wine10_ensure() {
  if ! wine10_ready; then
    wine10_can_build || return 3
    wine10_own_cache || return 1
    wine10_lock
    wine10_ready || wine10_build || return 1
  fi
  wine10_module_mount_points
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  wine10_ensure
fi
