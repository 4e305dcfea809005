# shellcheck shell=bash
# Sourced by the test, run and benchmark scripts: a virtual X display and a
# fresh Wine prefix for this run only, with one wineserver kept until the end.
#   wine_session_start DIR   sets DISPLAY, WINEPREFIX and the rest
#   wine_session_stop        stops the wineserver and the display
# The exit trap calls wine_session_stop and then removes DIR with
# rm --one-file-system, so that a mount left in it is never crossed.

source "$(dirname "${BASH_SOURCE[0]}")/x-authority.sh"
source "$(dirname "${BASH_SOURCE[0]}")/debian-release.sh" # HOST_WINE_TMPDIR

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

# Run folders are made in the sandbox's own /tmp (rig/sandbox.sh), which no
# one else sees and which goes with the sandbox, killed or not.
#   run_folder_new NAME   makes /tmp/tavo-NAME.XXXXXX; sets RUN_DIR
#   run_folder_remove     removes it (for the exit trap)
run_folder_new() {
  RUN_DIR=$(mktemp -d "/tmp/tavo-$1.XXXXXX")
}

run_folder_remove() {
  [ -n "${RUN_DIR:-}" ] || return 0
  rm -rf --one-file-system "$RUN_DIR"
  RUN_DIR=
}

# Runs CMD... in a mount, PID and network namespace of its own, inside the
# sandbox: a file system a test mounts is gone with the session, whatever the
# session starts ends with it, and it reaches no network (the X server
# through its socket file).
in_own_namespaces() {
  unshare --mount --propagation private --pid --fork --kill-child --mount-proc --net "$@"
}

wine_session_start() {
  mkdir -p "$1"
  xvfb_start "$1" || return 1
  wine_prefix_start "$1"
}

# A fresh prefix in DIR on the display already set, with the settings the tests
# need (rig/wine-prefix.reg, then any further .reg files given).
wine_prefix_start() {
  local dir=$1 root reg
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$dir"
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  export WINEARCH=win64 WINEPREFIX="$dir/prefix" WINEDEBUG=-all
  # Wine's server folder and the sound library's runtime folder are made in
  # TMPDIR and left behind there: keep them in the run's folder. Not where
  # the run has a /tmp of its own (the second Wine's userland) or where the
  # Wine aborts while TMPDIR is set (rig/debian-release.sh).
  if [ "${TAVO_PRIVATE_TMP:-}" != 1 ] && [ "$HOST_WINE_TMPDIR" = 1 ]; then
    export TMPDIR="$dir/tmp"
    mkdir -p -m 700 "$TMPDIR"
  fi
  # No Mono or Gecko installers: nothing here needs them. No menu entries or
  # file types in the desktop of the machine's user.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

  # Which Wine runs the tests, for those that cannot hold under one of them.
  TAVO_WINE_VERSION=$(wine --version)
  export TAVO_WINE_VERSION
  wineboot -i >"$dir/wineboot.log" 2>&1 || {
    local status=$?
    echo "wineboot -i failed with status $status; its output:" >&2
    cat "$dir/wineboot.log" >&2
    return "$status"
  }
  for reg in "$root/rig/wine-prefix.reg" "$@"; do
    wine regedit /S "$(winepath -w "$reg")" >>"$dir/wineboot.log" 2>&1
  done
  # Restart the server so that the desktop settings apply from the first window on.
  wineserver -k; wineserver -w
  wineserver -p
  # Start the prefix's services and desktop now, away from the test runner's
  # pipes: a service started by a test would hold its output open.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# Stops the prefix's wineserver.
wine_prefix_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}

wine_session_stop() {
  wine_prefix_stop
  xvfb_stop
}
