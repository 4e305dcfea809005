#!/usr/bin/env bash
# Sets everything up and runs every test, as cells (rig/cells.py): the native
# unit tests, the fuzzers, the 64-bit and the 32-bit program under Wine 8, the
# 64-bit program under Wine 10 (the host's Wine and the other from a
# userland), two monitors under each Wine, the run command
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
# Which Wine is the host's and which comes from a userland.
source rig/debian-release.sh

# Each step's heading says how long the command has run so far.
export TAVO_TEST_START=${TAVO_TEST_START:-$(date +%s)}
step() {
  local seconds=$(($(date +%s) - TAVO_TEST_START))
  echo "== [$((seconds / 60)) min $((seconds % 60)) s] $*"
}

# In a mount namespace of the run's own whose /tmp is a folder of the run's
# (RUN/tmp): what root keeps there for the sandbox's check, a file in the /tmp
# the sandbox's caller sees, stays out of every other run's sight.
if [ "${1:-}" = --own-tmp ]; then
  own=$2
  shift 2
  # A work tree in the machine's /tmp stays at its path.
  case "$root/" in
    /tmp/*)
      mkdir -p "$own/tmp${root#/tmp}"
      mount --bind "$root" "$own/tmp${root#/tmp}"
      ;;
  esac
  mount --rbind "$own/tmp" /tmp
  exec "$@"
fi

if [ "${1:-}" != --in-sandbox ]; then
  # The rig's check from outside watches the whole run: it comes with every
  # cell, when no cell or that check ("rig") is named.
  rig_check=1
  for argument in "$@"; do
    case $argument in -*) break ;; rig) rig_check=1 && break ;; *) rig_check=0 ;; esac
  done
  step "set-up: Debian packages, and the userlands for the second Wine and the 32-bit program"
  bash scripts/setup.sh --tests
  source rig/i386-root.sh
  trap 'i386_release' EXIT
  status=0
  [ "${TAVO_SKIP_32:-}" = 1 ] || I386_DEFER_MACHINE=1 i386_prepare || status=$?
  [ "$status" = 0 ] || [ "$status" = 3 ] || exit "$status"
  source rig/second-wine-root.sh
  status=0
  second_wine_ensure || status=$?
  [ "$status" = 0 ] || [ "$status" = 3 ] || exit "$status"

  # What root keeps for the run: a folder of its own, which only root may
  # enter, outside the machine's /tmp, where another run would see it come
  # and go.
  run=$(mktemp -d /var/tmp/tavo-test.XXXXXX)
  watch=$run/watch
  mkdir -m 0700 "$watch"
  mkdir -m 1777 "$run/tmp"
  marker=$(mktemp "$run/tmp/tavo-marker.XXXXXX")
  chmod 0644 "$marker"
  # The rig check watches the sandbox from outside; the sandbox must not see
  # this file of the /tmp its caller sees (tests/e2e/SandboxTest.cpp).
  export TAVO_MACHINE_TMP_MARKER=/tmp/${marker##*/}
  watcher=
  # A failed step ends the command here too: the watcher goes with it.
  trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true; i386_release; rm -rf --one-file-system "$run"' EXIT
  bash scripts/check-rig.sh watch "$watch" "$$" &
  watcher=$!
  # One sandbox for every cell, side by side; where the machine's own
  # emulator must be registered for the 32-bit cell, that cell runs apart,
  # with the emulator there for it alone.
  status=0
  mapfile -t parts < <(i386_parts "${TAVO_I386_MODE:-}")
  for part in "${parts[@]}"; do
    case $part in
      register) i386_register_machine_wide ;;
      release)
        i386_release
        i386_unlock
        ;;
      *)
        TAVO_RIG_WATCH=$watch TAVO_TEST_PART=$part unshare --mount --propagation private \
          bash scripts/test.sh --own-tmp "$run" bash rig/sandbox.sh bash scripts/test.sh --in-sandbox "$@" ||
          status=$?
        ;;
    esac
  done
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
  step "all passed"
  exit
fi
shift

# In the sandbox: the cells, side by side (those of one part, where the
# command runs in parts).
step "the cells, side by side (in the sandbox, as $(awk '{ print "uid " $2 }' /proc/self/uid_map))"
exec python3 rig/cells.py run --host-wine "$HOST_WINE" --part "${TAVO_TEST_PART:-all}" "$@"
