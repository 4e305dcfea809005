#!/usr/bin/env bash
# The 64-bit Windows tests once more, under a second Wine: Wine 10 in the
# Debian 13 userland (scripts/wine10-root.sh, made the first time and kept).
# First the usual suite on its own Xvfb, then the two-monitor tests on an
# Xorg of the host (root only, as in the first run). Runs what the host's
# build/win64 holds; extra arguments go to the first ctest.
# Exit 3 (after saying why) when this machine cannot make the userland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine10-root.sh
status=0
wine10_ensure || status=$?
[ "$status" = 0 ] || exit "$status"

bash scripts/with-wine10.sh ctest --preset win64 "$@"

if [ "$(id -u)" -ne 0 ]; then
  echo "!! SKIPPED (Wine 10): the two-monitor tests need root to start Xorg" >&2
  exit 0
fi
(
  source scripts/xorg-session.sh
  trap 'xorg_stop; run_folder_remove' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  # In the work tree, which the sandbox sees too; a killed run's is removed by
  # the next run.
  run_folder_new monitors10
  xorg_start "$RUN_DIR" {RUN_LOCK_FD}>&-
  # The prefix and its Wine live in the sandbox; the X server and its
  # authority file are the host's.
  TAVO_SANDBOX_X=1 bash scripts/wine10-sandbox.sh bash -c '
    set -euo pipefail
    source scripts/wine-session.sh
    dir=$(mktemp -d /tmp/tavo-monitors.XXXXXX)
    trap wine_session_stop EXIT
    wine_prefix_start "$dir" scripts/wine-prefix-monitors.reg
    ctest --preset win64-twomonitors'
)
