#!/usr/bin/env bash
# Runs every libFuzzer program for a bounded time, all at once: FUZZ_SECONDS
# each (default 60). They run at the lowest priority, so that the tests
# beside them keep their pace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --workflow --preset fuzz
shopt -s nullglob
fuzzers=(build/fuzz/bin/*Fuzz)
[ ${#fuzzers[@]} -gt 0 ] || { echo "fuzz: no fuzzing programs built" >&2; exit 1; }
seconds=${FUZZ_SECONDS:-60}
logs=$(mktemp -d /tmp/tavo-fuzz.XXXXXX)
trap 'rm -rf "$logs"' EXIT
pids=()
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  echo "== fuzzing $name for ${seconds}s"
  nice -n 19 "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$logs/$name" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!fuzzers[@]}"; do
  name=$(basename "${fuzzers[$i]}")
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== $name"
  if [ "$status" = 0 ]; then
    tail -n 3 "$logs/$name"
  else
    tail -n 40 "$logs/$name"
    echo "fuzz: $name found a fault" >&2
    failed=1
  fi
done
exit "$failed"
