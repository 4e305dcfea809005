#!/bin/sh
# Installs what building and testing Tavo needs on Debian, once:
#   scripts/setup.sh [--tests]   (--tests: also the system user the tests need)
# The rig is a Python program: a fresh Debian may not have Python yet.
set -eu
if ! command -v python3 >/dev/null; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends python3
fi
exec python3 -B "$(dirname "$0")/../rig" setup "$@"
