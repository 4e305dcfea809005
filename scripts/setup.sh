#!/usr/bin/env bash
# Installs what building and testing Tavo needs on Debian, once:
#   scripts/setup.sh [--tests]
# --tests (the test command): also the system user the tests need.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine wine64 xvfb x11-utils locales fonts-ipafont-gothic python3 e2fsprogs
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  git osslsigncode openssl mmdebstrap bubblewrap uidmap
  tigervnc-standalone-server tigervnc-tools openbox websockify novnc
  chromium x11-apps netpbm xclip iproute2 procps
)
# shellcheck source=../rig/debian-release.sh
source "$(dirname "$0")/../rig/debian-release.sh"
packages+=("${HOST_PACKAGES[@]}")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page (932) from a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi

# Started by root (with sudo or not), a system user of the rig's own makes the
# userlands the Windows tests run in, and, without sudo (as CI starts it),
# runs the builds and tests (rig/identity.sh).
if [ "${1:-}" = --tests ]; then
  source "$(dirname "$0")/../rig/identity.sh"
  identity_make
fi
