#!/usr/bin/env bash
# Runs one command inside a fresh Wine session, as scripts/with-wine.sh does,
# but under Wine 10 in the Debian 13 userland (scripts/wine10-root.sh; made
# the first time):
#   scripts/with-wine10.sh ctest --preset win64 -R Names
# The userland is entered read-only with bubblewrap, as an unprivileged user
# of a user namespace of its own, with a /tmp and home of this run alone.
# This repository, and so its build tree, is seen at the same path.
# Exit 3: this machine cannot make the userland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/wine10-root.sh"
wine10_ensure || exit
exec bash "$root/scripts/wine10-sandbox.sh" bash "$root/scripts/with-wine.sh" "$@"
