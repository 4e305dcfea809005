#!/usr/bin/env bash
# Runs every libFuzzer program for a bounded time: FUZZ_SECONDS each
# (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --workflow --preset fuzz
shopt -s nullglob
fuzzers=(build/fuzz/bin/*Fuzz)
[ ${#fuzzers[@]} -gt 0 ] || { echo "fuzz: no fuzzing programs built" >&2; exit 1; }
seconds=${FUZZ_SECONDS:-60}
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  echo "== fuzzing $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 3; then
    echo "fuzz: $name found a fault" >&2
    exit 1
  fi
done
