#!/usr/bin/env bash
# Sets up what is needed, builds Tavo and starts it under Wine on this desktop.
# Without a desktop (no DISPLAY) it starts a virtual one and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target Tavo

export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEARCH=win64 WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$HOME/.local/share/tavo/wine}
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"

if [ -z "${DISPLAY:-}" ]; then
  pipe=$(mktemp -u /tmp/tavo-display.XXXXXX) && mkfifo "$pipe"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$pipe" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -f "$pipe"' EXIT
  read -r -t 30 number <"$pipe"
  export DISPLAY=":$number"
  echo "No desktop found: Tavo runs on the virtual display $DISPLAY (xwd -root -display $DISPLAY shows it)."
fi

wine build/win64/bin/Tavo.exe
