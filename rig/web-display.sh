# shellcheck shell=bash
# Sourced by run.sh on a machine without a desktop: a virtual X display with a
# window manager (so windows get their frame and title bar), shown in a web
# browser through its VNC server, websockify and noVNC.
#   web_display_start DIR [ADDRESS]  sets DISPLAY, WEB_DISPLAY_URL, _PORT,
#                                    WEB_DISPLAY_PASSWORD and, with ADDRESS,
#                                    WEB_DISPLAY_FINGERPRINT
#   web_display_stop                 ends every process web_display_start began
# The VNC server always asks for a password made for the run, kept in DIR
# (its owner's alone). Without ADDRESS the page is served on the loopback
# interface only, the address carries the password (so only whoever reads the
# terminal can open it), and the web server takes connections only from the
# page's own origin, not from another page open in a local browser. With
# ADDRESS (e.g. 0.0.0.0) it is served there over TLS alone, with a certificate
# made for the run (its SHA-256 fingerprint for the user to compare with what
# the browser shows), and the page asks for the password.

source "$(dirname "${BASH_SOURCE[0]}")/x-authority.sh"

WEB_DISPLAY_FIRST_PORT=6080
WEB_DISPLAY_PIDS=()
WEB_DISPLAY_GROUP=

# Polls for CONDITION (a command) every 50 ms for at most SECONDS.
web_display_wait() {
  local seconds=$1 what=$2
  shift 2
  local tries=$((seconds * 20))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { echo "run: $what did not start" >&2; return 1; }
    sleep 0.05
  done
}

web_display_has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

web_display_start() {
  local dir=$1 address=${2:-} display port
  mkfifo "$dir/display" "$dir/port"

  # An X server that is its own VNC server (clipboard included), listening on
  # a socket in this run's private folder only; the web server in front of it
  # is the one port the user sees.
  # VNC passwords are 8 characters at most; letters and digits only, so that
  # the address needs no escaping.
  WEB_DISPLAY_PASSWORD=$(python3 -c 'import secrets, string; print("".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(8)))')
  (umask 077 && printf '%s\n' "$WEB_DISPLAY_PASSWORD" | tigervncpasswd -f >"$dir/password")
  local auth=(-SecurityTypes VncAuth -PasswordFile "$dir/password")
  x_authority "$dir"
  Xtigervnc -displayfd 3 -auth "$XAUTHORITY" -geometry 1024x768 -depth 24 -nolisten tcp -rfbport -1 -rfbunixpath "$dir/vnc" \
    "${auth[@]}" -desktop Tavo 3>"$dir/display" >"$dir/xvnc.log" 2>&1 &
  WEB_DISPLAY_PIDS+=($!)
  read -r -t 30 display <"$dir/display" || { echo "run: the virtual display did not start" >&2; return 1; }
  export DISPLAY=":$display"

  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  WEB_DISPLAY_PIDS+=($!)
  web_display_wait 30 "the window manager" web_display_has_wm || return 1

  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local origin=() tls=() scheme=http
  if [ -z "$address" ]; then
    origin=(--auth-plugin websockify.auth_plugins.ExpectOrigin
      --auth-source "http://127.0.0.1:{port} http://localhost:{port}")
  else
    # Not signed by anyone the browser knows: the user compares its fingerprint.
    (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Tavo run.sh" \
      -keyout "$dir/tls.key" -out "$dir/tls.crt" 2>/dev/null) || { echo "run: no certificate could be made" >&2; return 1; }
    # shellcheck disable=SC2034  # read by run.sh
    WEB_DISPLAY_FINGERPRINT=$(openssl x509 -in "$dir/tls.crt" -noout -fingerprint -sha256 | cut -d= -f2)
    tls=(--cert "$dir/tls.crt" --key "$dir/tls.key" --ssl-only)
    scheme=https
  fi
  /usr/bin/python3 "$root/rig/serve-port.py" "${address:-127.0.0.1}" "$WEB_DISPLAY_FIRST_PORT" \
    websockify --inetd --web /usr/share/novnc "${origin[@]}" "${tls[@]}" --unix-target "$dir/vnc" \
    3>"$dir/port" >"$dir/websockify.log" 2>&1 &
  WEB_DISPLAY_GROUP=$!
  read -r -t 30 port <"$dir/port" || { echo "run: the web server did not start" >&2; return 1; }

  local host=${address:-127.0.0.1}
  [ "$host" != 0.0.0.0 ] || host=$(hostname)
  # shellcheck disable=SC2034  # read by run.sh
  WEB_DISPLAY_PORT=$port WEB_DISPLAY_URL="$scheme://$host:$port/vnc.html?autoconnect=1"
  [ -n "$address" ] || WEB_DISPLAY_URL+="&password=$WEB_DISPLAY_PASSWORD"
}

web_display_stop() {
  # The web server forks one process per connection: end its whole group.
  if [ -n "$WEB_DISPLAY_GROUP" ]; then
    kill -TERM -- "-$WEB_DISPLAY_GROUP" 2>/dev/null || true
    wait "$WEB_DISPLAY_GROUP" 2>/dev/null || true
    WEB_DISPLAY_GROUP=
  fi
  local index
  for ((index = ${#WEB_DISPLAY_PIDS[@]} - 1; index >= 0; index--)); do
    kill "${WEB_DISPLAY_PIDS[index]}" 2>/dev/null || true
    wait "${WEB_DISPLAY_PIDS[index]}" 2>/dev/null || true
  done
  WEB_DISPLAY_PIDS=()
}
