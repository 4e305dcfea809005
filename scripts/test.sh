#!/usr/bin/env bash
# Sets everything up and runs every test, as cells (rig/cells.py): the native
# unit tests, the fuzzers, the 64-bit and the 32-bit program under Wine 8, the
# 64-bit program under Wine 10, two monitors under each Wine, the run command
# through a browser, the release package, and the rig's own checks.
#   scripts/test.sh [CELL...] [CTEST ARGUMENTS...]
# Cells named run alone (with the builds they need); none named: all, and
# then the rig's check from outside. The first argument that begins with "-"
# and all after it go to ctest in the Windows test cells (e.g. -R Make).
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

# Each step's heading says how long the command has run so far.
export TAVO_TEST_START=${TAVO_TEST_START:-$(date +%s)}
step() {
  local seconds=$(($(date +%s) - TAVO_TEST_START))
  echo "== [$((seconds / 60)) min $((seconds % 60)) s] $*"
}

if [ "${1:-}" != --in-sandbox ]; then
  # The rig's check from outside watches the whole run: it comes with every
  # cell, when no cell or that check ("rig") is named.
  rig_check=1
  for argument in "$@"; do
    case $argument in -*) break ;; rig) rig_check=1 && break ;; *) rig_check=0 ;; esac
  done
  step "set-up: Debian packages, and the userlands for Wine 10 and the 32-bit program"
  bash scripts/setup.sh --tests
  source rig/i386-root.sh
  trap 'i386_release' EXIT
  status=0
  [ "${TAVO_SKIP_32:-}" = 1 ] || i386_prepare || status=$?
  [ "$status" = 0 ] || [ "$status" = 3 ] || exit "$status"
  source rig/wine10-root.sh
  status=0
  wine10_ensure || status=$?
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
  status=0
  TAVO_RIG_WATCH=$watch bash rig/sandbox.sh bash scripts/test.sh --in-sandbox "$@" || status=$?
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  [ "$status" = 0 ] || exit "$status"
  if [ "$rig_check" = 0 ]; then
    step "done: the cells named (the rig's check from outside comes with a whole run)"
    exit
  fi
  # The scenarios below prepare 32-bit runs of their own.
  i386_release
  i386_unlock

  step "The rig from outside: no process of the sandbox ran as root; another user reaches nothing of a live run;" \
    "runs stopped by SIGINT or SIGKILL, and two runs at once, leave nothing behind"
  bash scripts/check-rig.sh report "$watch"
  bash scripts/check-rig.sh scenarios
  python3 scripts/check_sandbox.py
  step "all passed"
  exit
fi
shift

# In the sandbox: the cells, side by side.
step "the cells, side by side (in the sandbox, as $(awk '{ print "uid " $2 }' /proc/self/uid_map))"
exec python3 rig/cells.py run "$@"
