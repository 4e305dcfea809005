#!/usr/bin/env bash
# Makes docs/screenshot.png: Tavo's main window under Wine with its Japanese
# texts, a name and a URL filled in, cut out of the screen at the window's frame.
#   scripts/screenshot.sh [OUTPUT.png]
# Builds the 64-bit program (same sources and resources as the 32-bit one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The build, the display and Wine run in a fresh Wine session, in the
# sandbox as an ordinary user (python3 rig session), which may write into
# build/ alone: the picture is made there and copied out by the caller.
if [ "${1:-}" != --in-session ]; then
  output=$(realpath -m "${1:-$root/docs/screenshot.png}")
  bash scripts/setup.sh
  python3 -B rig session bash scripts/screenshot.sh --in-session
  mkdir -p "$(dirname "$output")"
  # build/ is the sandbox's user's (it was given to that user): the caller
  # takes from it only that user's own picture, never what a link there
  # points to.
  python3 scripts/copy_out.py build screenshot.png "$(stat -c %u build)" "$output"
  echo "screenshot: $output"
  exit
fi
output=$root/build/screenshot.png
cmake --preset win64 >/dev/null && cmake --build --preset win64 --target Tavo ScreenshotPose >/dev/null

run_dir=$(mktemp -d /tmp/tavo-screenshot.XXXXXX)
trap 'rm -rf "$run_dir"' EXIT

# The pose program prints the frame once Tavo shows the texts, and keeps Tavo
# open until it reads a line.
coproc POSE { exec wine build/win64/bin/ScreenshotPose.exe 2>/dev/null; }
read -r -t 60 left top width height <&"${POSE[0]}" || { echo "screenshot: Tavo did not come up" >&2; exit 1; }
height=${height%$'\r'}
# The Wine desktop window's place on the X screen.
# Wine 10 names it in the prefix's language ("Wine デスクトップ").
desktop=$(xwininfo -root -tree | grep -m1 -E 'Wine (desktop|デスクトップ)')
read -r dx dy < <(sed -E 's/.* [0-9]+x[0-9]+\+(-?[0-9]+)\+(-?[0-9]+) +\+.*/\1 \2/' <<<"$desktop")

capture() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut "$((left + dx))" "$((top + dy))" "$width" "$height"; }
# Drawing reaches the X server a little after the window is posed: take the
# picture once two captures in a row agree.
previous=$(capture | sha256sum)
for _ in $(seq 50); do
  capture >"$run_dir/window.pnm"
  current=$(sha256sum <"$run_dir/window.pnm")
  [ "$current" = "$previous" ] && break
  previous=$current
done
[ "$current" = "$previous" ] || { echo "screenshot: the window kept changing" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
pnmtopng -compression 9 "$run_dir/window.pnm" >"$output"
echo >&"${POSE[1]}"
wait "$POSE_PID" || true
echo "screenshot: $output (${width}x${height})"
