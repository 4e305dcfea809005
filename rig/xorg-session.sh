# shellcheck shell=bash
# Sourced by scripts/with-wine.sh for the two-monitor tests: an X server with
# two monitors (Xorg's dummy video driver, two of its outputs switched on with
# xrandr; needs root); the prefix made for it has no virtual desktop
# (rig/wine-prefix-monitors.reg), so that Wine sees both.
#   xorg_start DIR   starts it; sets DISPLAY and XAUTHORITY
#   xorg_stop        stops it
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"

# The layout every two-monitor test starts from: a 1024x768 primary monitor
# and a 1280x1024 one to its right.
xorg_two_monitors() {
  # A query after the change makes the server probe its outputs; only then
  # does Wine see the change.
  xrandr --output DUMMY0 --primary --mode 1024x768 --pos 0x0 --output DUMMY1 --mode 1280x1024 --pos 1024x0 &&
    xrandr >/dev/null
}

# Starts Xorg on a display number of its own choosing; sets DISPLAY. It runs
# on the dummy driver alone, reads no input device, and shares the console's
# virtual terminal without switching to it.
xorg_start() {
  local dir=$1 root pipe display
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  pipe="$dir/xorg.display"
  rm -f "$pipe" && mkfifo -m 600 "$pipe"
  x_authority "$dir"
  # Xorg writes its display number to the pipe once it accepts clients.
  Xorg -displayfd 3 -auth "$XAUTHORITY" -noreset -nolisten tcp -novtswitch -sharevts -config "$root/rig/xorg-dummy.conf" \
    -logfile "$dir/xorg.log" 3>"$pipe" >"$dir/xorg.out" 2>&1 &
  XORG_SESSION_PID=$!
  read -r -t 30 display <"$pipe" || { echo "Xorg did not start; see $dir/xorg.log" >&2; return 1; }
  export DISPLAY=":$display"
  xrandr --addmode DUMMY1 1280x1024 && xorg_two_monitors
}

xorg_stop() {
  if [ -n "${XORG_SESSION_PID:-}" ]; then
    kill "$XORG_SESSION_PID" 2>/dev/null || true
    wait "$XORG_SESSION_PID" 2>/dev/null || true
    XORG_SESSION_PID=
  fi
}
