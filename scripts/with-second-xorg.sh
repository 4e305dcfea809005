#!/usr/bin/env bash
# Runs one command inside a fresh two-monitor session under the second Wine
# (the one the host's Debian lacks): Xorg's dummy driver in this sandbox, the
# prefix and its Wine in that Wine's userland (rig/second-wine-root.sh):
#   scripts/with-second-xorg.sh ctest --preset win64-twomonitors
# Exit 3: this machine cannot make the userland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source rig/second-wine-root.sh
if ! identity_in_sandbox; then
  second_wine_ensure || exit
  exec bash rig/sandbox.sh bash scripts/with-second-xorg.sh "$@"
fi
second_wine_ready_in_sandbox || exit 3

source rig/xorg-session.sh
trap 'xorg_stop; run_folder_remove' EXIT
run_folder_new monitors-second
xorg_start "$RUN_DIR"
# The prefix and its Wine live in the userland; the X server and its
# authority file are this sandbox's.
TAVO_SANDBOX_X=1 TAVO_SANDBOX_SHARE=$RUN_DIR bash rig/second-wine-sandbox.sh bash -c '
  set -euo pipefail
  source rig/wine-session.sh
  dir=$(mktemp -d /tmp/tavo-monitors.XXXXXX)
  trap wine_session_stop EXIT
  wine_prefix_start "$dir" rig/wine-prefix-monitors.reg
  "$@"' bash "$@"
