#!/usr/bin/env bash
# Runs one command inside a fresh Wine session (virtual display, own prefix):
#   scripts/with-wine.sh ctest --test-dir build/win64 -R Make
# TAVO_SESSION_X=xorg: two monitors on Xorg's dummy driver instead of Xvfb
# (scripts/with-xorg.sh).
# The display runs beside the session; the prefix, its Wine and the command
# run in a mount, PID and network namespace of their own (as root): whatever
# the tests mount or start ends with it, even when the run is killed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${TAVO_SESSION_X:-}" = xorg ]; then
  source "$root/scripts/xorg-session.sh"
  x_start=xorg_start x_stop=xorg_stop regs=("$root/scripts/wine-prefix-monitors.reg")
else
  source "$root/scripts/wine-session.sh"
  x_start=xvfb_start x_stop=xvfb_stop regs=()
fi
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Inside the namespaces: the prefix and the command.
if [ "${1:-}" = --inside ]; then
  dir=$2
  shift 2
  trap wine_prefix_stop EXIT
  wine_prefix_start "$dir" "${regs[@]}"
  "$@"
  exit
fi

trap '"$x_stop"; run_folder_remove' EXIT
run_folder_new wine
echo "-- run folder $RUN_DIR" >&2
# The display does not hold the run's lock: a display that outlived its run
# keeps nothing from being cleared.
"$x_start" "$RUN_DIR" {RUN_LOCK_FD}>&-
in_own_namespaces bash "$root/scripts/with-wine.sh" --inside "$RUN_DIR" "$@"
