#!/bin/sh
# Sets everything up and runs every test, as cells (rig/cells.py):
#   scripts/test.sh [CELL...] [CTEST ARGUMENTS...]
# Cells named run alone; none named: all, then the rig's check from outside.
set -eu
root=$(dirname "$0")/..
sh "$root/scripts/setup.sh" --tests
exec python3 -B "$root/rig" test "$@"
