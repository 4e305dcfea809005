#!/usr/bin/env bash
# shellcheck disable=SC2034 # the paths are for the scripts that source it
# Interim, until the old shell callers are gone: what of the old shell they
# still use (sourced), over rig/userlands.py, which makes the second Wine's
# userland.
#
#   rig/second-wine-root.sh    the same as python3 rig userlands second

source "$(dirname "${BASH_SOURCE[0]}")/i386-root.sh" # TAVO_CACHE, the release table (rig/debian-release.sh)

SECOND_ROOT=$TAVO_CACHE/wine$SECOND_WINE-root
SECOND_LOCK=$TAVO_CACHE/wine$SECOND_WINE.lock

second_wine_log() { echo "[second-wine-root] $*" >&2; }
second_wine_ready() { python3 "$I386_RIG" userlands --ready second; }

# In the sandbox, where it is too late to make it: says so when it is not.
second_wine_ready_in_sandbox() {
  second_wine_ready || { second_wine_log "the userland is not made (python3 rig userlands second, before the sandbox)"; return 1; }
}

# Exit 3: this machine cannot make it.
second_wine_ensure() { python3 "$I386_RIG" userlands second; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  exec python3 "$I386_RIG" userlands second
fi
