#!/usr/bin/env bash
# Start-up and size benchmark. Prints figures; judges nothing.
#   launch: Tavo.exe against a minimal Win32 window program built by the same
#   toolchain, alternating runs (BENCH_RUNS, default 15), medians and ratio;
#   sizes: both Tavo.exe files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${BENCH_RUNS:-15}

bash scripts/setup.sh
cmake --preset win32 >/dev/null && cmake --build --preset win32 >/dev/null
cmake --preset win64 >/dev/null && cmake --build --preset win64 --target Tavo MinimalWindow LaunchTimer >/dev/null

run_dir=$(mktemp -d /tmp/tavo-bench.XXXXXX)
source scripts/wine-session.sh
trap 'wine_session_stop; rm -rf "$run_dir"' EXIT
wine_session_start "$run_dir"

bin=build/win64/bin
out=$(wine "$bin/LaunchTimer.exe" "$runs" "$(winepath -w "$bin/Tavo.exe")" "$(winepath -w "$bin/MinimalWindow.exe")" | tr -d '\r')
tavo_ms=$(sed -n 's/.*Tavo.exe median_ms=//p' <<<"$out")
minimal_ms=$(sed -n 's/.*MinimalWindow.exe median_ms=//p' <<<"$out")
echo "launch to visible window, median of $runs alternating runs (64-bit, Wine):"
echo "  Tavo.exe          ${tavo_ms} ms"
echo "  minimal window    ${minimal_ms} ms"
awk -v t="$tavo_ms" -v m="$minimal_ms" 'BEGIN { printf "  ratio             %.3f (target at most 1.15)\n", t / m }'
echo "sizes:"
echo "  32-bit Tavo.exe   $(stat -c %s build/win32/bin/Tavo.exe) bytes (target at most 256 KB = 262144 bytes)"
echo "  64-bit Tavo.exe   $(stat -c %s build/win64/bin/Tavo.exe) bytes"
