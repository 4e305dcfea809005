#!/usr/bin/env bash
# Runs one command inside a fresh two-monitor Wine session (Xorg's dummy
# driver, own prefix; in the sandbox of rig/sandbox.sh):
#   scripts/with-xorg.sh ctest --preset win64-twomonitors
exec env TAVO_SESSION_X=xorg bash "$(dirname "$0")/with-wine.sh" "$@"
