#!/usr/bin/env bash
# Sets everything up and runs every test: the native unit tests, the fuzzers,
# both Windows builds with their file checks, the Windows tests under Wine,
# the release package, and the 32-bit program under emulation.
# After a run killed too hard for its exit trap (SIGKILL), with no run going:
#   sudo scripts/test.sh --undo
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = --undo ]; then
  source scripts/wine-session.sh
  runs_clear_stale
  exec bash scripts/i386-root.sh undo
fi

# The machine's state now, to be found again at the end.
rig_state=$(mktemp -d /tmp/tavo-rig-state.XXXXXX)
trap 'rm -rf --one-file-system "$rig_state"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
bash scripts/check-rig.sh snapshot "$rig_state/before"

bash scripts/setup.sh

# Each step's heading says how long the command has run so far.
SECONDS=0
step() { echo "== [$((SECONDS / 60)) min $((SECONDS % 60)) s] $*"; }

step "native build and unit tests"
cmake --workflow --preset native

step "fuzzing the readers of outside data"
bash scripts/fuzz.sh

step "Windows builds"
cmake --workflow --preset win32
cmake --workflow --preset win64
bash scripts/check-exe.sh build/win32/bin/Tavo.exe

step "Windows tests under Wine"
bash scripts/with-wine.sh ctest --preset win64 "$@"

step "Two monitors under Wine (64-bit): Xorg's dummy driver, layouts changed with xrandr"
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/with-xorg.sh ctest --preset win64-twomonitors
else
  echo "!! SKIPPED: the two-monitor tests need root to start Xorg" >&2
fi

step "The 64-bit Windows tests again under Wine 10 (a Debian 13 userland, made the first time)"
status=0
bash scripts/wine10-tests.sh || status=$?
if [ "$status" = 3 ]; then
  echo "!! SKIPPED: this machine cannot make the Wine 10 userland (see above)" >&2
elif [ "$status" != 0 ]; then
  exit "$status"
fi

step "scripts/run.sh without a desktop, used through a browser (headless Chromium)"
bash scripts/check-browser-run.sh

# The 32-bit run tests the Tavo.exe unpacked from the zip, which the release
# check has just found byte-identical to build/win32/bin/Tavo.exe.
step "Release package: built twice, compared, unpacked and checked;" \
  "then the unpacked 32-bit Tavo.exe (TAVO_SKIP_32=1 skips it)"
TAVO_PACKAGE_RUNNER="bash scripts/test32.sh" bash scripts/check-release.sh

step "The test rig: runs interrupted and run together leave nothing behind;" \
  "the machine is as this command found it"
bash scripts/check-rig.sh scenarios
bash scripts/check-rig.sh compare "$rig_state/before"
step "all passed"
