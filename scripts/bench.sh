#!/usr/bin/env bash
# Start-up and size benchmark. Prints figures; judges nothing.
#   launch: Tavo.exe against a minimal Win32 window program built by the same
#   toolchain, and against the floor (a window that carries Tavo's manifest and
#   does what any program with Tavo's duties must before showing it: the
#   shell's folder lookup, the common controls' initialisation); alternating
#   runs (BENCH_RUNS, default 15), medians, lower quartiles and ratios;
#   sizes: both Tavo.exe files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${BENCH_RUNS:-15}

# The builds and Wine run in a fresh Wine session, in the sandbox as an
# ordinary user (python3 rig session).
if [ "${1:-}" != --in-session ]; then
  bash scripts/setup.sh
  exec python3 -B rig session env BENCH_RUNS="$runs" bash scripts/bench.sh --in-session
fi
cmake --preset win32 >/dev/null && cmake --build --preset win32 >/dev/null
cmake --preset win64 >/dev/null && cmake --build --preset win64 --target Tavo MinimalWindow FloorWindow LaunchTimer >/dev/null

bin=build/win64/bin
out=$(wine "$bin/LaunchTimer.exe" "$runs" "$(winepath -w "$bin/Tavo.exe")" "$(winepath -w "$bin/MinimalWindow.exe")" \
  "$(winepath -w "$bin/FloorWindow.exe")" | tr -d '\r')
figure() { sed -n "s/.*$1.exe $2_ms=//p" <<<"$out"; }
echo "launch to visible window, $runs alternating runs (64-bit, Wine), median and lower quartile:"
echo "  Tavo.exe          $(figure Tavo median) ms   $(figure Tavo quartile) ms"
echo "  minimal window    $(figure MinimalWindow median) ms   $(figure MinimalWindow quartile) ms"
echo "  floor             $(figure FloorWindow median) ms   $(figure FloorWindow quartile) ms"
ratio() { awk -v t="$(figure Tavo "$2")" -v o="$(figure "$1" "$2")" 'BEGIN { printf "%.3f", t / o }'; }
echo "  Tavo / minimal    $(ratio MinimalWindow median)   $(ratio MinimalWindow quartile)   (target: median at most 1.15)"
echo "  Tavo / floor      $(ratio FloorWindow median)   $(ratio FloorWindow quartile)   (target: median at most 1.10)"
echo "  load average      $(cut -d' ' -f1-3 /proc/loadavg) (others' work on the machine widens the medians)"
echo "sizes:"
echo "  32-bit Tavo.exe   $(stat -c %s build/win32/bin/Tavo.exe) bytes (target at most 200 KB = 204800 bytes; check-exe.sh fails past 256 KB)"
echo "  64-bit Tavo.exe   $(stat -c %s build/win64/bin/Tavo.exe) bytes"
