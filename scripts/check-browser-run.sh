#!/usr/bin/env bash
# Checks scripts/run.sh on a machine without a desktop, in a real browser
# (headless Chromium), and that a run with a desktop serves nothing; see
# scripts/check_browser_run.py. Needs the win64 build (run.sh reuses it).
#   scripts/check-browser-run.sh [SCREENSHOT.png]   also keeps the page's picture
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# run.sh's Wine prefix and window manager files go to a home of this check's own.
home=$(mktemp -d /tmp/tavo-browser-run.XXXXXX)
# Wine's server folder and the sound library's runtime folders are made in
# TMPDIR and left there: in this home, which goes at the end (where the Wine
# takes TMPDIR: rig/common.py; else in the sandbox's own /tmp).
if [ "$(python3 "$root/rig" release host_wine_takes_tmpdir)" = 1 ]; then
  mkdir -m 700 "$home/tmp"
  export TMPDIR="$home/tmp"
fi
cleanup() {
  WINEPREFIX="$home/.local/share/tavo/wine" wineserver -k 2>/dev/null || true
  WINEPREFIX="$home/.local/share/tavo/wine" wineserver -w 2>/dev/null || true
  rm -rf --one-file-system "$home"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
python3 "$root/scripts/check_browser_run.py" "$home" "$@"
