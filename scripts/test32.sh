#!/usr/bin/env bash
# The end-to-end tests against the 32-bit Tavo.exe, the one users get, in an
# i386 userland with 32-bit Wine: natively where the machine runs 32-bit code,
# else under QEMU user-mode emulation (rig/sessions.py, --wine 32).
#   scripts/test32.sh [PATH/Tavo.exe]     default build/win32/bin/Tavo.exe
# TAVO_SKIP_32=1 skips this step; TAVO_REQUIRE_32=1 (CI) makes a machine
# that cannot run it fail instead of skipping. TAVO_TIMEOUT_SCALE (default 4)
# stretches every wait of the tests. Extra ctest arguments: TAVO_CTEST_ARGS.
# TAVO_32_BUILT=1: the win32-tests preset is built already (not built again).
# TAVO_32_EMULATE=1: the emulator even where the machine runs 32-bit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
exe=$(realpath -m "${1:-build/win32/bin/Tavo.exe}")
build='cmake --preset win32-tests >/dev/null && cmake --build --preset win32-tests &&'
[ "${TAVO_32_BUILT:-}" != 1 ] || build=
# shellcheck disable=SC2086 # TAVO_CTEST_ARGS holds words for ctest
exec python3 rig session --wine 32 --exe "$exe" sh -c "$build"' exec ctest --preset win32-tests "$@"' sh ${TAVO_CTEST_ARGS:-}
