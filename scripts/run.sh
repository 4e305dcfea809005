#!/bin/sh
# Sets up what is needed, builds Tavo and starts it under Wine on this desktop.
# Without a desktop (no DISPLAY) it starts a virtual one and serves it to a web
# browser: open the address it prints. Closing Tavo or Ctrl+C ends it all.
#   scripts/run.sh                    the page on this machine's loopback only
#   scripts/run.sh --listen ADDRESS   the page on ADDRESS (e.g. 0.0.0.0) over
#                                     TLS, with a password printed once here
# The rig is a Python program (rig/webdisplay.py), which the set-up installs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
exec python3 -B "$root/rig" run "$@"
