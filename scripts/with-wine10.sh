#!/usr/bin/env bash
# Runs one command inside a fresh Wine session, as scripts/with-wine.sh does,
# but under Wine 10 in the Debian 13 userland (rig/wine10-root.sh; made
# the first time):
#   scripts/with-wine10.sh ctest --preset win64 -R Names
# The userland is entered read-only with bubblewrap, in a sandbox as an
# ordinary user (rig/sandbox.sh), with a /tmp and home of this run alone.
# This repository, and so its build tree, is seen at the same path.
# Exit 3: this machine cannot make the userland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/rig/wine10-root.sh"
if ! identity_in_sandbox; then
  wine10_ensure || exit
  exec bash "$root/rig/sandbox.sh" bash "$root/scripts/with-wine10.sh" "$@"
fi
wine10_ready_in_sandbox || exit 3
exec bash "$root/rig/wine10-sandbox.sh" bash "$root/scripts/with-wine.sh" "$@"
