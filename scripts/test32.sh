#!/usr/bin/env bash
# The end-to-end tests against the 32-bit Tavo.exe, the one users get, under
# QEMU user-mode emulation in an i386 userland with 32-bit Wine.
#   scripts/test32.sh [PATH/Tavo.exe]     default build/win32/bin/Tavo.exe
# TAVO_SKIP_32=1 skips this step; TAVO_REQUIRE_32=1 (CI) makes a machine
# that cannot run it fail instead of skipping. TAVO_TIMEOUT_SCALE (default 4)
# stretches every wait of the tests. Extra ctest arguments: TAVO_CTEST_ARGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath -m "${1:-$root/build/win32/bin/Tavo.exe}")
cd "$root"

skip() {
  echo "!! SKIPPED: the 32-bit Tavo.exe was NOT tested: $*" >&2
  exit 0
}
if [ "${TAVO_SKIP_32:-}" = 1 ]; then
  [ "${TAVO_REQUIRE_32:-}" != 1 ] || { echo "TAVO_SKIP_32 and TAVO_REQUIRE_32 both set" >&2; exit 1; }
  skip "TAVO_SKIP_32=1"
fi

source scripts/i386-root.sh
seconds() { date +%s; }
start=$(seconds)
status=0
bash scripts/i386-root.sh || status=$?
if [ "$status" -eq 3 ]; then
  [ "${TAVO_REQUIRE_32:-}" != 1 ] || { echo "the 32-bit step is required here (TAVO_REQUIRE_32=1)" >&2; exit 1; }
  skip "this machine cannot emulate it (see above)"
fi
[ "$status" -eq 0 ] || exit "$status"
echo "-- i386 userland ready: $(($(seconds) - start)) s"

start=$(seconds)
cmake --preset win32-tests >/dev/null
cmake --build --preset win32-tests
echo "-- 32-bit test programs built: $(($(seconds) - start)) s"
[ -f "$exe" ] || { echo "no $exe to test" >&2; exit 1; }

source scripts/wine32-session.sh
run_dir=$(mktemp -d /tmp/tavo-test32.XXXXXX)
trap 'wine32_session_stop; rm -rf "$run_dir"' EXIT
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
