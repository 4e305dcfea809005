#!/usr/bin/env bash
# Runs one command inside a fresh two-monitor Wine session (Xorg's dummy
# driver; rig/sessions.py):
#   scripts/with-xorg.sh ctest --preset win64-twomonitors
exec python3 "$(dirname "$0")/../rig" session --x xorg "$@"
