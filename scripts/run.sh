#!/usr/bin/env bash
# Sets up what is needed, builds Tavo and starts it under Wine on this desktop.
# Without a desktop (no DISPLAY) it starts a virtual one and serves it to a web
# browser: open the address it prints. Closing Tavo or Ctrl+C ends it all.
#   scripts/run.sh                    the page on this machine's loopback only
#   scripts/run.sh --listen ADDRESS   the page on ADDRESS (e.g. 0.0.0.0) over
#                                     TLS, with a password printed once here
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

arguments=("$@")
listen=
while [ $# -gt 0 ]; do
  case $1 in
    --listen) [ $# -ge 2 ] || { echo "run: --listen needs an address" >&2; exit 2; }; listen=$2; shift 2 ;;
    *) echo "usage: scripts/run.sh [--listen ADDRESS]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh

# Started with sudo, Tavo runs as the user who called it, with that user's
# home, prefix and files; only the packages needed root.
if [ "$(id -u)" = 0 ] && [ "${SUDO_UID:-0}" != 0 ]; then
  exec python3 rig as-caller bash scripts/run.sh "${arguments[@]}"
fi
# Configured once: the build reconfigures itself when its sources ask it to,
# and a configure over a configured tree rewrites the test lists' scripts
# that test sessions beside this run read.
[ -f build/win64/CMakeCache.txt ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 --target Tavo

export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEARCH=win64 WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$HOME/.local/share/tavo/wine}
# Wine's menu builder would add a menu entry for every program of the prefix
# and a file association for every extension it knows to this desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"

if [ -n "${DISPLAY:-}" ]; then
  [ -z "$listen" ] || echo "run: a desktop is here (DISPLAY=$DISPLAY): --listen is not used" >&2
  exec wine build/win64/bin/Tavo.exe
fi

# One served run per prefix: a second one would share its Wine and end it.
exec 9<"$WINEPREFIX"
if ! flock -n 9; then
  echo "run: Tavo already runs from $WINEPREFIX in another scripts/run.sh; its terminal shows the address." >&2
  echo "run: end that one first, or give this one a prefix of its own: WINEPREFIX=DIR scripts/run.sh" >&2
  exit 1
fi

source rig/web-display.sh
state=$(mktemp -d /tmp/tavo-run.XXXXXX)
# Wine's server folder and the sound library's runtime folder are made in
# TMPDIR and left behind there: keep them in the run's folder, which goes
# (where the Wine takes TMPDIR: rig/debian-release.sh).
source rig/debian-release.sh
if [ "$HOST_WINE_TMPDIR" = 1 ]; then
  mkdir -m 700 "$state/tmp"
  export TMPDIR="$state/tmp"
fi
tavo=
stop() {
  trap - EXIT INT TERM
  [ -z "$tavo" ] || kill "$tavo" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -z "$tavo" ] || wait "$tavo" 2>/dev/null || true
  web_display_stop
  rm -rf --one-file-system "$state"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

web_display_start "$state" "$listen"
echo
echo "No desktop here: Tavo runs on the virtual display $DISPLAY (X authority $XAUTHORITY)."
echo "Open in a web browser:"
echo
echo "    $WEB_DISPLAY_URL"
echo
if [ -n "$listen" ]; then
  echo "The page asks for this password (shown only here): $WEB_DISPLAY_PASSWORD"
  echo "Its certificate, made for this run, is not signed by anyone your browser knows: accept it"
  echo "only if the browser shows this SHA-256 fingerprint: $WEB_DISPLAY_FINGERPRINT"
else
  echo "From another machine: ssh -L $WEB_DISPLAY_PORT:127.0.0.1:$WEB_DISPLAY_PORT $(hostname), then open it there."
fi
echo "Closing Tavo or Ctrl+C here ends it all."

wine build/win64/bin/Tavo.exe 9<&- &
tavo=$!
wait "$tavo" || true
