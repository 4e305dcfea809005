# Sourced by the test, run and benchmark scripts: a virtual X display and a
# fresh Wine prefix for this run only, with one wineserver kept until the end.
#   wine_session_start DIR   sets DISPLAY, WINEPREFIX and the rest
#   wine_session_stop        stops the wineserver and the display, and undoes
#                            what the tests recorded in DIR/undo (rig_undo)
# The exit trap calls wine_session_stop and then removes DIR with
# rm --one-file-system, so that a mount left in it is never crossed.

source "$(dirname "${BASH_SOURCE[0]}")/x-authority.sh"

# A virtual X display for this run, open to this run alone; sets DISPLAY and
# XAUTHORITY.
xvfb_start() {
  local dir=$1
  # Xvfb writes its display number to the pipe once it accepts clients.
  local pipe="$dir/xvfb.display" display
  rm -f "$pipe" && mkfifo "$pipe"
  x_authority "$dir"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1280x800x24 -nolisten tcp 3>"$pipe" >"$dir/xvfb.log" 2>&1 &
  WINE_SESSION_XVFB=$!
  read -r -t 30 display <"$pipe" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
}

xvfb_stop() {
  if [ -n "${WINE_SESSION_XVFB:-}" ]; then
    kill "$WINE_SESSION_XVFB" 2>/dev/null || true
    wait "$WINE_SESSION_XVFB" 2>/dev/null || true
    WINE_SESSION_XVFB=
  fi
}

# What a test changed on the machine for a while, one line each, appended by
# the test before it makes the change (tests/e2e/FullDrive.h):
#   mount<TAB>PATH          a file system mounted on PATH
#   link<TAB>PATH<TAB>OLD   PATH made a link; OLD is what it pointed to before
#                           (empty: there was no link)
# Undone newest first; what the test already undid is left as it is. ROOT
# is where the test's paths are seen from here (the userland of a 32-bit run).
rig_undo() {
  local file=$1 root=${2:-} kind path old
  [ -f "$file" ] || return 0
  while IFS=$'\t' read -r kind path old; do
    case "$kind" in
      mount)
        if mountpoint -q "$root$path"; then
          umount "$root$path" 2>/dev/null || umount -l "$root$path"
        fi
        ;;
      link)
        if [ -n "$old" ]; then
          ln -sfn "$old" "$root$path"
        else
          rm -f "$root$path"
        fi
        ;;
    esac
  done < <(tac "$file")
}

# Marks DIR as this shell's run folder: while the shell lives, the folder is
# in use; after it was killed, rig_undo_killed may clean it up.
rig_claim() {
  echo "$$ $(cut -d' ' -f22 "/proc/$$/stat")" >"$1/owner"
}

# Whether the shell that claimed DIR is gone (a folder nobody claimed is
# never taken for a dead run's).
rig_owner_gone() {
  local pid start
  read -r pid start <"$1/owner" 2>/dev/null || return 1
  [ "$(cut -d' ' -f22 "/proc/$pid/stat" 2>/dev/null)" != "$start" ]
}

# What runs killed too hard for their exit trap left in /tmp: the mounts in
# their folders, Wine servers of their prefixes, the folders.
rig_undo_killed() {
  local dir point pid
  for dir in /tmp/tavo-*/; do
    dir=${dir%/}
    [ -f "$dir/owner" ] && rig_owner_gone "$dir" || continue
    for pid in $(grep -lzx "WINEPREFIX=$dir/prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
      kill -9 "$pid" 2>/dev/null || true
    done
    awk -v d="$dir/" 'index($5, d) == 1 { print $5 }' /proc/self/mountinfo | sort -r | while read -r point; do
      umount "$point" 2>/dev/null || umount -l "$point"
    done
    rm -rf --one-file-system "$dir" && echo "removed $dir, left by a killed run" >&2
  done
  return 0
}

wine_session_start() {
  mkdir -p "$1"
  xvfb_start "$1" || return 1
  wine_prefix_start "$1"
}

# A fresh prefix in DIR on the display already set, with the settings the tests
# need (scripts/wine-prefix.reg, then any further .reg files given).
wine_prefix_start() {
  local dir=$1 root reg
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$dir"
  rig_claim "$dir"
  WINE_SESSION_DIR=$dir
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  export WINEARCH=win64 WINEPREFIX="$dir/prefix" WINEDEBUG=-all
  export TAVO_RIG_UNDO="$dir/undo"
  # Wine's server folder and the sound library's runtime folder are made in
  # TMPDIR and left behind there: keep them in the run's folder. Not where
  # the run has a /tmp of its own (the Wine 10 userland), whose Wine aborts
  # every command while TMPDIR is set.
  if [ "${TAVO_PRIVATE_TMP:-}" != 1 ]; then
    export TMPDIR="$dir/tmp"
    mkdir -p -m 700 "$TMPDIR"
  fi
  # No Mono or Gecko installers: nothing here needs them. No menu entries or
  # file types in the desktop of the machine's user.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

  # Which Wine runs the tests, for those that cannot hold under one of them.
  TAVO_WINE_VERSION=$(wine --version)
  export TAVO_WINE_VERSION
  wineboot -i >"$dir/wineboot.log" 2>&1
  for reg in "$root/scripts/wine-prefix.reg" "$@"; do
    wine regedit /S "$(winepath -w "$reg")" >>"$dir/wineboot.log" 2>&1
  done
  # Restart the server so that the desktop settings apply from the first window on.
  wineserver -k; wineserver -w
  wineserver -p
  # Start the prefix's services and desktop now, away from the test runner's
  # pipes: a service started by a test would hold its output open.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  [ -z "${WINE_SESSION_DIR:-}" ] || rig_undo "$WINE_SESSION_DIR/undo"
  xvfb_stop
}
