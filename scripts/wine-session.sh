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

# Run folders live in the work tree's build/runs, a place no other user of the
# machine can write, never in /tmp: a name found there can be taken at face
# value. Each run holds a lock on DIR/lock while any of its processes lives;
# the kernel drops it when the last one ends, killed or not. A folder whose
# lock is free was left by a run killed too hard for its exit trap, and the
# next run (or `scripts/test.sh --undo`) removes it.
RUNS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/runs

# Runs BODY... while holding the runs folder's own lock: making a folder and
# taking its lock is one step for anyone who looks for free ones.
runs_locked() {
  local fd status=0
  mkdir -p "$RUNS_DIR" && chmod 0700 "$RUNS_DIR"
  exec {fd}>>"$RUNS_DIR/.lock"
  flock "$fd"
  "$@" || status=$?
  exec {fd}>&-
  return "$status"
}

# A new run folder named NAME.XXXXXX; sets RUN_DIR and RUN_LOCK_FD (keep the
# descriptor open for as long as the run goes).
run_folder_new() {
  runs_locked run_folder_make "$1"
}

run_folder_make() {
  runs_clear_stale_now
  RUN_DIR=$(mktemp -d "$RUNS_DIR/$1.XXXXXX")
  exec {RUN_LOCK_FD}>"$RUN_DIR/lock"
  flock -n "$RUN_LOCK_FD"
}

# Removes the folders of runs that have ended.
runs_clear_stale() {
  [ -d "$RUNS_DIR" ] || return 0
  runs_locked runs_clear_stale_now
}

runs_clear_stale_now() {
  local dir fd
  for dir in "$RUNS_DIR"/*/; do
    dir=${dir%/}
    if [ ! -d "$dir" ] || [ -L "$dir" ]; then continue; fi
    exec {fd}>>"$dir/lock"
    if flock -n "$fd"; then
      rm -rf --one-file-system "$dir" && echo "removed $dir, left by a run that was killed" >&2
    fi
    exec {fd}>&-
  done
}

# Removes this run's folder (for the exit trap).
run_folder_remove() {
  [ -n "${RUN_DIR:-}" ] || return 0
  rm -rf --one-file-system "$RUN_DIR"
  RUN_DIR=
}

# Runs CMD... in a mount, PID and network namespace of its own (as root): a
# file system it mounts is seen by no one else and gone with it, whatever it
# starts ends with it, even when the run is killed, and it reaches no network
# (the X server through its socket file). Without root, runs it as it is.
in_own_namespaces() {
  if [ "$(id -u)" -eq 0 ]; then
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc --net "$@"
  else
    "$@"
  fi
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

# Stops the prefix's wineserver and undoes what the tests recorded.
wine_prefix_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  [ -z "${WINE_SESSION_DIR:-}" ] || rig_undo "$WINE_SESSION_DIR/undo"
}

wine_session_stop() {
  wine_prefix_stop
  xvfb_stop
}
