#!/usr/bin/env bash
# Sets everything up and runs every test: the native unit tests, both Windows
# builds with their file checks, and the Windows tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

echo "== native build and unit tests"
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

echo "== fuzzing the readers of outside data"
bash scripts/fuzz.sh

echo "== Windows builds"
cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --preset win64 >/dev/null
cmake --build --preset win64
bash scripts/check-exe.sh build/win32/bin/Tavo.exe

echo "== Windows tests under Wine"
run_dir=$(mktemp -d /tmp/tavo-test.XXXXXX)
source scripts/wine-session.sh
trap 'wine_session_stop; rm -rf "$run_dir"' EXIT
wine_session_start "$run_dir"
ctest --preset win64 "$@"
wine_session_stop

echo "== the 32-bit Tavo.exe under emulation (TAVO_SKIP_32=1 skips it)"
bash scripts/test32.sh
