#!/usr/bin/env bash
# Runs a command of the i386 userland's 32-bit Wine (wine by default) with the
# settings of the session that rig/wine32-session.sh started, in the
# current folder: the win32-tests build's test runner.
#   rig/wine32.sh PROGRAM.exe ARGS...
#   WINE32_COMMAND=wineserver rig/wine32.sh -k
set -euo pipefail
source "$(dirname "$0")/i386-root.sh"
if [ ! -e "$I386_ROOT/proc/self" ] || [ ! -d "$I386_ROOT$PWD" ]; then
  echo "wine32.sh: no 32-bit session here; scripts/test32.sh starts one" >&2
  exit 1
fi
vars=(PATH=/usr/bin:/bin HOME=/root)
for name in DISPLAY XAUTHORITY LANG LC_ALL WINEARCH WINEPREFIX WINEDEBUG WINEDLLOVERRIDES TAVO_EXE TAVO_TIMEOUT_SCALE TAVO_WINE_VERSION; do
  [ -z "${!name:-}" ] || vars+=("$name=${!name}")
done
exec chroot "$I386_ROOT" /usr/bin/env -i -C "$PWD" "${vars[@]}" "${WINE32_COMMAND:-wine}" "$@"
