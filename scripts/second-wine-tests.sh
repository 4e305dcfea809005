#!/usr/bin/env bash
# The 64-bit Windows tests once more, under the second Wine: the one of Wine 8
# and Wine 10 that the host's Debian lacks, in a userland of the release that
# has it (rig/second-wine-root.sh, made the first time and kept).
# First the usual suite on its own Xvfb, then the drag from a real Firefox
# on an Xvfb without Wine's virtual desktop, then the two-monitor tests on an
# Xorg started beside that userland. Runs what build/win64 holds; extra
# arguments go to the first two ctests (each runs what they match there).
# Everything but the userland's making runs in a sandbox as an ordinary user
# (rig/sandbox.sh).
# Exit 3 (after saying why) when this machine cannot make the userland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source rig/second-wine-root.sh
if ! identity_in_sandbox; then
  status=0
  second_wine_ensure || status=$?
  [ "$status" = 0 ] || exit "$status"
  exec bash rig/sandbox.sh bash scripts/second-wine-tests.sh "$@"
fi
second_wine_ready_in_sandbox || exit 3

# A filter given (e.g. -R Firefox) may match tests of one of the runs only.
[ $# = 0 ] || set -- --no-tests=ignore "$@"
bash scripts/with-second-wine.sh ctest --preset win64 "$@"
# The drag from a real Firefox, onto Wine windows that are windows of the X
# screen, as on a user's Linux desktop (no virtual desktop).
TAVO_SESSION_DESKTOP=none bash scripts/with-second-wine.sh ctest --preset win64-firefox "$@"
bash scripts/with-second-xorg.sh ctest --preset win64-twomonitors
