#!/usr/bin/env bash
# Runs one command inside a fresh Wine session, as scripts/with-wine.sh does,
# under the second Wine, in its userland (made the first time; exit 3: this
# machine cannot make it):
#   scripts/with-second-wine.sh ctest --preset win64 -R Names
exec python3 "$(dirname "$0")/../rig" session --wine second "$@"
