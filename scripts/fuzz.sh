#!/usr/bin/env bash
# Runs every libFuzzer program for a bounded time. FUZZ_TOTAL_SECONDS (default
# 60) is shared evenly among the programs, at least one second each, so adding
# a program keeps the run near a minute; FUZZ_SECONDS, when set, gives each
# program that many seconds instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
fuzzers=(build/fuzz/bin/*Fuzz)
[ ${#fuzzers[@]} -gt 0 ] || { echo "fuzz: no fuzzing programs built" >&2; exit 1; }
total=${FUZZ_TOTAL_SECONDS:-60}
seconds=${FUZZ_SECONDS:-$(( total / ${#fuzzers[@]} ))}
[ "$seconds" -ge 1 ] || seconds=1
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
