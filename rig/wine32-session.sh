# shellcheck shell=bash
# Sourced by scripts/test32.sh: the 32-bit counterpart of wine-session.sh.
# A fresh 32-bit Wine prefix inside the i386 userland (rig/i386-root.sh),
# with the same settings as the 64-bit prefix, on the display in DISPLAY.
# Meant for a mount and PID namespace of the run's own (test32.sh starts one):
# the mounts are seen by no one else, and whatever the session starts ends
# with the namespace.
#   wine32_session_start DIR SHARED...   mounts the system folders, the X
#       socket, each SHARED folder and DIR (unless inside one of them) into
#       the userland (at the same paths); sets WINEPREFIX and the rest
#   wine32_session_stop                  ends the session's processes and
#       removes every mount

source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/i386-root.sh"

wine32() { "$(dirname "${BASH_SOURCE[0]}")/wine32.sh" "$@"; }
wineserver32() { WINE32_COMMAND=wineserver wine32 "$@"; }

wine32_session_start() {
  local dir=$1 root folder
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  WINE32_SESSION_DIR=$dir
  i386_mount_system
  # The userland's /tmp and home of this session only: Wine's server sockets,
  # what Wine writes to the home, and the folders shared below leave nothing
  # in the cached userland.
  mount -t tmpfs -o mode=1777 tmpfs "$I386_ROOT/tmp"
  mount -t tmpfs -o mode=0700 tmpfs "$I386_ROOT/root"
  i386_share /tmp/.X11-unix
  for folder in "$@"; do i386_share "$folder"; done
  # The run folder usually lies in the work tree, shared already.
  for folder in "$@"; do
    case "$dir" in "$folder"/*) dir= ;; esac
  done
  [ -z "$dir" ] || i386_share "$dir"
  dir=$WINE32_SESSION_DIR
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  export WINEARCH=win32 WINEPREFIX="$dir/prefix" WINEDEBUG=-all
  # No Mono or Gecko installers; a crash ends the process instead of waiting
  # in the debugger; no menu entries or file types for the desktop.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"

  TAVO_WINE_VERSION=$(wine32 --version)
  export TAVO_WINE_VERSION
  wine32 wineboot -i >"$dir/wineboot.log" 2>&1
  wine32 regedit /S "Z:${root//\//\\}\\rig\\wine-prefix.reg" >>"$dir/wineboot.log" 2>&1
  wineserver32 -k || true
  wineserver32 -w
  wineserver32 -p
  wine32 cmd /c exit </dev/null >/dev/null 2>&1
}

# Processes whose root is the userland. In the run's PID namespace these are
# the session's own.
i386_processes() {
  local link pid root
  root=$(realpath "$I386_ROOT")
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}
    pid=${pid%/root}
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && echo "$pid"
  done
  return 0
}

wine32_session_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver32 -k 2>/dev/null || true
    wineserver32 -w 2>/dev/null || true
  fi
  local pid
  for pid in $(i386_processes); do kill -9 "$pid" 2>/dev/null || true; done
  i386_unmount_all
}
