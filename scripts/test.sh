#!/usr/bin/env bash
# Sets everything up and runs every test: the native unit tests, the fuzzers,
# both Windows builds with their file checks, the Windows tests under Wine 8
# and Wine 10 (the host's Wine and the other from a userland), the run command through a browser, the release package, the
# 32-bit program under emulation, and the rig's own checks.
# Root installs the packages; an ordinary user makes the userlands the Windows
# tests run in (rig/maker.sh: _tavo, when root starts the command, keeping
# them in /var/cache/tavo/userlands); everything else runs in one sandbox as
# an ordinary user (rig/sandbox.sh), which ends with all it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# Which Wine is the host's and which comes from a userland.
source rig/debian-release.sh

# Each step's heading says how long the command has run so far.
export TAVO_TEST_START=${TAVO_TEST_START:-$(date +%s)}
step() {
  local seconds=$(($(date +%s) - TAVO_TEST_START))
  echo "== [$((seconds / 60)) min $((seconds % 60)) s] $*"
}

if [ "${1:-}" != --in-sandbox ]; then
  step "set-up: Debian packages, and the userlands for the second Wine and the 32-bit program"
  bash scripts/setup.sh --tests
  source rig/i386-root.sh
  trap 'i386_release' EXIT
  status=0
  [ "${TAVO_SKIP_32:-}" = 1 ] || i386_prepare || status=$?
  [ "$status" = 0 ] || [ "$status" = 3 ] || exit "$status"
  source rig/second-wine-root.sh
  status=0
  second_wine_ensure || status=$?
  [ "$status" = 0 ] || [ "$status" = 3 ] || exit "$status"

  # The rig check watches the sandbox from outside. A file in the machine's
  # /tmp, which everyone could see there, must be out of the sandbox's sight
  # (tests/e2e/SandboxTest.cpp).
  watch=$(mktemp -d /tmp/tavo-watch.XXXXXX)
  TAVO_MACHINE_TMP_MARKER=$(mktemp /tmp/tavo-marker.XXXXXX)
  chmod 0644 "$TAVO_MACHINE_TMP_MARKER"
  export TAVO_MACHINE_TMP_MARKER
  watcher=
  # A failed step ends the command here too: the watcher goes with it.
  trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true; i386_release; rm -rf --one-file-system "$watch" "$TAVO_MACHINE_TMP_MARKER"' EXIT
  bash scripts/check-rig.sh watch "$watch" "$$" &
  watcher=$!
  TAVO_RIG_WATCH=$watch bash rig/sandbox.sh bash scripts/test.sh --in-sandbox "$@"
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  # The scenarios below prepare 32-bit runs of their own.
  i386_release
  i386_unlock

  step "The rig from outside: no process of the sandbox ran as root; another user reaches nothing of a live run;" \
    "runs stopped by SIGINT or SIGKILL, and two runs at once, leave nothing behind"
  bash scripts/check-rig.sh report "$watch"
  bash scripts/check-rig.sh scenarios
  step "all passed"
  exit
fi
shift

step "native build and unit tests (in the sandbox, as $(awk '{ print "uid " $2 }' /proc/self/uid_map))"
cmake --workflow --preset native

step "fuzzing the readers of outside data"
bash scripts/fuzz.sh

step "Windows builds"
cmake --workflow --preset win32
cmake --workflow --preset win64
bash scripts/check-exe.sh build/win32/bin/Tavo.exe

step "Windows tests under Wine $HOST_WINE (the host's)"
bash scripts/with-wine.sh ctest --preset win64 "$@"

step "Two monitors under Wine $HOST_WINE (64-bit): Xorg's dummy driver, layouts changed with xrandr"
bash scripts/with-xorg.sh ctest --preset win64-twomonitors

step "The 64-bit Windows tests again under Wine $SECOND_WINE (a $SECOND_SUITE userland)"
status=0
bash scripts/second-wine-tests.sh || status=$?
if [ "$status" = 3 ]; then
  echo "!! SKIPPED: this machine cannot make the Wine $SECOND_WINE userland (see above)" >&2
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

step "The rig from inside: the 32-bit probe's decisions"
bash scripts/check-rig.sh inside
