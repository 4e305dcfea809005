#!/usr/bin/env bash
# Runs one command inside a fresh Wine session (rig/sessions.py; in the
# sandbox, with a display and a prefix of its own):
#   scripts/with-wine.sh ctest --test-dir build/win64 -R Make
# TAVO_SESSION_X=xorg: two monitors on Xorg's dummy driver instead of Xvfb.
# TAVO_SESSION_DESKTOP=none: on Xvfb, without Wine's virtual desktop.
exec python3 "$(dirname "$0")/../rig" session ${TAVO_SESSION_X:+--x "$TAVO_SESSION_X"} ${TAVO_SESSION_DESKTOP:+--desktop "$TAVO_SESSION_DESKTOP"} "$@"
