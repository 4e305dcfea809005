#!/usr/bin/env bash
# The end-to-end tests against the 32-bit Tavo.exe, the one users get, in an
# i386 userland with 32-bit Wine: natively where the machine runs 32-bit code,
# else under QEMU user-mode emulation (rig/i386-root.sh).
#   scripts/test32.sh [PATH/Tavo.exe]     default build/win32/bin/Tavo.exe
# TAVO_SKIP_32=1 skips this step; TAVO_REQUIRE_32=1 (CI) makes a machine
# that cannot run it fail instead of skipping. TAVO_TIMEOUT_SCALE (default 4)
# stretches every wait of the tests. Extra ctest arguments: TAVO_CTEST_ARGS.
# TAVO_32_BUILT=1: the win32-tests preset is built already (not built again).
# TAVO_32_EMULATE=1: the emulator even where the machine runs 32-bit code.
#
# The userland is made by an ordinary user (rig/i386-root.sh); the tests run
# in a sandbox as an ordinary user (rig/sandbox.sh), the session in a mount
# and PID namespace of its own there: its mounts are seen by no one else and
# vanish with it, and all it started ends with it, even when it is killed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Inside the run's namespace: the session and the tests.
if [ "${1:-}" = --inside ]; then
  run_dir=$2 exe=$3
  source rig/wine32-session.sh
  trap 'wine32_session_stop' EXIT
  if [ "${I386_PRIVATE_BINFMT:-}" = 1 ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    i386_register_qemu_in /proc/sys/fs/binfmt_misc
    echo "-- QEMU registered in the run's own binfmt_misc"
  fi
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  seconds() { date +%s; }
  start=$(seconds)
  shared=("$root")
  case "$exe" in "$root"/*) ;; *) shared+=("$(dirname "$exe")") ;; esac
  wine32_session_start "$run_dir" "${shared[@]}"
  echo "-- fresh 32-bit prefix: $(($(seconds) - start)) s"

  echo "-- testing $exe, sha256 $(sha256sum "$exe" | cut -d' ' -f1)"
  export TAVO_EXE="Z:${exe//\//\\}"
  export TAVO_TIMEOUT_SCALE=${TAVO_TIMEOUT_SCALE:-4}
  start=$(seconds)
  # shellcheck disable=SC2086
  ctest --preset win32-tests ${TAVO_CTEST_ARGS:-}
  echo "-- 32-bit tests: $(($(seconds) - start)) s"
  exit 0
fi

exe=$(realpath -m "${1:-$root/build/win32/bin/Tavo.exe}")

skip() {
  echo "!! SKIPPED: the 32-bit Tavo.exe was NOT tested: $*" >&2
  exit 0
}
# After a step that exits 3 when this machine cannot run the 32-bit program:
# skipped, or a failure under TAVO_REQUIRE_32; any other failure ends here.
go_on_after() {
  local status=$1
  if [ "$status" -eq 3 ]; then
    [ "${TAVO_REQUIRE_32:-}" != 1 ] || { echo "the 32-bit step is required here (TAVO_REQUIRE_32=1)" >&2; exit 1; }
    skip "this machine cannot run it (see above)"
  fi
  [ "$status" -eq 0 ] || exit "$status"
}
if [ "${TAVO_SKIP_32:-}" = 1 ]; then
  [ "${TAVO_REQUIRE_32:-}" != 1 ] || { echo "TAVO_SKIP_32 and TAVO_REQUIRE_32 both set" >&2; exit 1; }
  skip "TAVO_SKIP_32=1"
fi

source rig/wine-session.sh
source rig/i386-root.sh

# Outside the sandbox: the userland is prepared, then the rest runs in a
# sandbox as an ordinary user (rig/sandbox.sh); what root registered on the
# machine for it is removed when it ends.
if ! identity_in_sandbox; then
  trap 'i386_release' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  status=0
  i386_prepare || status=$?
  go_on_after "$status"
  bash rig/sandbox.sh bash scripts/test32.sh "$exe"
  exit
fi

finish() {
  xvfb_stop
  run_folder_remove
  i386_unmount_all
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

seconds() { date +%s; }
start=$(seconds)
status=0
i386_ensure || status=$?
go_on_after "$status"
echo "-- i386 userland ready: $(($(seconds) - start)) s"

if [ "${TAVO_32_BUILT:-}" != 1 ]; then
  start=$(seconds)
  cmake --preset win32-tests >/dev/null
  cmake --build --preset win32-tests
  echo "-- 32-bit test programs built: $(($(seconds) - start)) s"
fi
[ -f "$exe" ] || { echo "no $exe to test" >&2; exit 1; }

run_folder_new test32
echo "-- run folder $RUN_DIR"
# The display stays outside the session's namespaces, in the sandbox's.
xvfb_start "$RUN_DIR"
# With the emulator in a binfmt_misc of the run's own, the namespaces include a
# user namespace (root mapped to itself, nothing else), which may mount one,
# and a network namespace, for /sys.
own=()
[ "${I386_PRIVATE_BINFMT:-}" != 1 ] || own=(--map-root-user --net)
unshare "${own[@]}" --mount --propagation private --pid --fork --kill-child --mount-proc \
  bash scripts/test32.sh --inside "$RUN_DIR" "$exe"
