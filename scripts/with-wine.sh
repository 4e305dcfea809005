#!/bin/sh
# Runs one command in a fresh Wine session, in the sandbox, with a display
# and a prefix of its own (rig/sessions.py):
#   scripts/with-wine.sh [--wine host|second|32] [--x xvfb|xorg] [--desktop none] COMMAND...
# e.g. scripts/with-wine.sh ctest --preset win64 -R Make
#      scripts/with-wine.sh --wine second --x xorg ctest --preset win64-twomonitors
exec python3 -B "$(dirname "$0")/../rig" session "$@"
