#!/usr/bin/env bash
# The 64-bit Windows tests once more, under the second Wine: the one of Wine 8
# and Wine 10 that the host's Debian lacks, in a userland of the release that
# has it (rig/second-wine-root.sh, made the first time and kept).
# First the usual suite on its own Xvfb, then the two-monitor tests on an
# Xorg started beside that userland. Runs what build/win64 holds; extra
# arguments go to the first ctest. Everything but the userland's making runs
# in a sandbox as an ordinary user (rig/sandbox.sh).
# Exit 3 (after saying why) when this machine cannot make the userland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source rig/second-wine-root.sh
if [ "${TAVO_SANDBOX:-}" != 1 ]; then
  status=0
  second_wine_ensure || status=$?
  [ "$status" = 0 ] || exit "$status"
  exec bash rig/sandbox.sh bash scripts/second-wine-tests.sh "$@"
fi
second_wine_ready_in_sandbox || exit 3

bash scripts/with-second-wine.sh ctest --preset win64 "$@"

(
  source rig/xorg-session.sh
  trap 'xorg_stop; run_folder_remove' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  run_folder_new monitors10
  xorg_start "$RUN_DIR"
  # The prefix and its Wine live in the userland; the X server and its
  # authority file are this sandbox's.
  TAVO_SANDBOX_X=1 TAVO_SANDBOX_SHARE=$RUN_DIR bash rig/second-wine-sandbox.sh bash -c '
    set -euo pipefail
    source rig/wine-session.sh
    dir=$(mktemp -d /tmp/tavo-monitors.XXXXXX)
    trap wine_session_stop EXIT
    wine_prefix_start "$dir" rig/wine-prefix-monitors.reg
    ctest --preset win64-twomonitors'
)
