#!/usr/bin/env bash
# Runs one command inside a fresh Wine session (virtual display, own prefix):
#   scripts/with-wine.sh ctest --test-dir build/win64 -R Make
# TAVO_SESSION_X=xorg: two monitors on Xorg's dummy driver instead of Xvfb
# (scripts/with-xorg.sh). TAVO_SESSION_DESKTOP=none: on Xvfb, but without
# Wine's virtual desktop, each Wine window a window of the X screen as on a
# Linux desktop (for the drag from a real Firefox).
# All of it runs in a sandbox (rig/sandbox.sh); there the display runs beside
# the session, and the prefix, its Wine and the command in a mount, PID and
# network namespace of their own: whatever the tests mount or start ends with
# the session, even when the run is killed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/rig/identity.sh"
identity_in_sandbox || exec bash "$root/rig/sandbox.sh" bash "$root/scripts/with-wine.sh" "$@"
if [ "${TAVO_SESSION_X:-}" = xorg ]; then
  source "$root/rig/xorg-session.sh"
  x_start=xorg_start x_stop=xorg_stop regs=("$root/rig/wine-prefix-monitors.reg")
else
  source "$root/rig/wine-session.sh"
  x_start=xvfb_start x_stop=xvfb_stop regs=()
  [ "${TAVO_SESSION_DESKTOP:-}" != none ] || regs=("$root/rig/wine-prefix-monitors.reg")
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
"$x_start" "$RUN_DIR"
in_own_namespaces bash "$root/scripts/with-wine.sh" --inside "$RUN_DIR" "$@"
