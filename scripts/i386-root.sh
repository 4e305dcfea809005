#!/usr/bin/env bash
# The i386 Debian userland with 32-bit Wine in which the 32-bit Tavo.exe is
# tested. This machine runs no 32-bit x86 code itself, so QEMU's user-mode
# emulator (10.x from bookworm-backports; bookworm's 7.2 cannot run Wine's
# GUI) runs it through binfmt_misc.
#
#   scripts/i386-root.sh          makes the userland once (kept in the cache
#                                 folder), fetches QEMU, registers it; exit 3
#                                 when this machine cannot (no root, no
#                                 binfmt_misc)
# Sourced, it only defines the functions (mounting, paths).
#
# TAVO_CACHE (default /var/cache/tavo) holds i386-root/ and qemu/.

TAVO_CACHE=${TAVO_CACHE:-/var/cache/tavo}
I386_ROOT=$TAVO_CACHE/i386-root
I386_QEMU=$TAVO_CACHE/qemu/usr/bin/qemu-i386
I386_STAMP=$I386_ROOT/.tavo-complete
I386_PACKAGES=(wine wine32 wine32-preloader locales x11-utils fonts-wine
  fonts-liberation fonts-ipafont-gothic libxcursor1)
BINFMT=/proc/sys/fs/binfmt_misc

i386_log() { echo "[i386-root] $*" >&2; }

# Why this machine cannot run the 32-bit step; empty when it can.
i386_unavailable_reason() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root (chroot, mounts, binfmt_misc)"
  elif [ ! -d "$BINFMT" ]; then
    echo "no $BINFMT in this kernel"
  elif [ ! -e "$BINFMT/register" ] && ! mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null; then
    echo "binfmt_misc cannot be mounted here"
  fi
}

# The mirror the host's apt already uses for SUITE/main, e.g. bookworm or
# bookworm-security: read from apt's own view of its sources.
i386_mirror_for() {
  local suite=$1
  apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 2>/dev/null |
    awk -v s="$suite" '$2 == s && $3 == "main" { print $1; exit }'
}

i386_mirror_from_sources() {
  local suite=$1
  python3 - "$suite" <<'EOF'
import glob, sys
suite = sys.argv[1]
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    for stanza in open(path).read().split('\n\n'):
        fields = {}
        for line in stanza.splitlines():
            if ':' in line and not line.startswith('#'):
                key, value = line.split(':', 1)
                fields[key.strip()] = value.split()
        if 'deb' in fields.get('Types', []) and suite in fields.get('Suites', []):
            print(fields['URIs'][0]); sys.exit()
for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = [w for w in line.split('#')[0].split() if not w.startswith('[')]
        if len(words) >= 3 and words[0] == 'deb' and words[2] == suite:
            print(words[1]); sys.exit()
EOF
}

i386_mirror() {
  local suite=$1 mirror
  mirror=$(i386_mirror_for "$suite")
  [ -n "$mirror" ] || mirror=$(i386_mirror_from_sources "$suite")
  echo "${mirror%/}"
}

# QEMU 10 from bookworm-backports, unpacked into the cache without touching
# the host's apt set-up.
i386_fetch_qemu() {
  [ -x "$I386_QEMU" ] && return 0
  local mirror work
  mirror=$(i386_mirror bookworm)
  [ -n "$mirror" ] || { i386_log "no Debian bookworm mirror in the host's apt sources"; return 1; }
  work=$(mktemp -d /tmp/tavo-qemu.XXXXXX)
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" >"$work/sources.list"
  chmod -R a+rwx "$work"
  local apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  "${apt[@]}" update >&2
  (cd "$work" && "${apt[@]}" download qemu-user/bookworm-backports >&2)
  rm -rf "$TAVO_CACHE/qemu"
  dpkg-deb -x "$work"/qemu-user_*.deb "$TAVO_CACHE/qemu"
  rm -rf "$work"
  [ -x "$I386_QEMU" ]
}

# Registers the emulator for every i386 ELF; F opens it now, so it also runs
# inside the chroot. Lost at reboot, so checked on every run.
i386_register_qemu() {
  local handler=$BINFMT/qemu-i386
  if [ -e "$handler" ]; then
    if grep -qx enabled "$handler" && grep -q "^interpreter $I386_QEMU\$" "$handler" &&
      grep -q '^flags: .*F' "$handler"; then
      return 0
    fi
    echo -1 >"$handler"
  fi
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:$I386_QEMU:F" >"$BINFMT/register"
}

# Mount points at or below DIR, deepest first.
i386_mounts_under() {
  local dir
  dir=$(realpath -m "$1")
  awk '{ print $5 }' /proc/self/mountinfo | while read -r point; do
    point=$(printf '%b' "$point")
    case "$point" in "$dir" | "$dir"/*) echo "$point" ;; esac
  done | sort -r
}

i386_unmount_all() {
  local point
  while read -r point; do
    [ -n "$point" ] || continue
    umount "$point" 2>/dev/null || umount -l "$point"
  done < <(i386_mounts_under "$I386_ROOT")
  [ -z "$(i386_mounts_under "$I386_ROOT")" ]
}

# Bind-mounts HOST_DIR at the same path inside the userland.
i386_share() {
  local dir=$1
  mkdir -p "$I386_ROOT$dir"
  mount --bind "$dir" "$I386_ROOT$dir"
}

i386_mount_system() {
  mount -t proc proc "$I386_ROOT/proc"
  mount -t sysfs sys "$I386_ROOT/sys"
  local dir
  for dir in /dev /dev/pts /dev/shm; do
    mount --bind "$dir" "$I386_ROOT$dir"
  done
}

i386_chroot() {
  chroot "$I386_ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive "$@"
}

i386_write_apt_sources() {
  local main security
  main=$(i386_mirror bookworm)
  security=$(i386_mirror bookworm-security)
  {
    echo "deb $main bookworm main"
    echo "deb $main bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
  } >"$I386_ROOT/etc/apt/sources.list"
}

i386_build_root() {
  local mirror
  mirror=$(i386_mirror bookworm)
  [ -n "$mirror" ] || { i386_log "no Debian bookworm mirror in the host's apt sources"; return 1; }
  i386_unmount_all
  rm -rf "$I386_ROOT"
  i386_log "debootstrap (a few minutes)"
  debootstrap --arch=i386 --variant=minbase bookworm "$I386_ROOT" "$mirror" >&2
  i386_write_apt_sources
  cp /etc/resolv.conf "$I386_ROOT/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$I386_ROOT/usr/sbin/policy-rc.d"
  chmod +x "$I386_ROOT/usr/sbin/policy-rc.d"
  i386_mount_system
  i386_log "installing Wine inside (a few minutes)"
  i386_chroot apt-get -q update >&2
  i386_chroot apt-get -q install -y --no-install-recommends "${I386_PACKAGES[@]}" >&2
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' "$I386_ROOT/etc/locale.gen"
  grep -q '^ja_JP.UTF-8 UTF-8' "$I386_ROOT/etc/locale.gen" || echo 'ja_JP.UTF-8 UTF-8' >>"$I386_ROOT/etc/locale.gen"
  i386_chroot locale-gen >&2
  i386_chroot apt-get clean
  i386_unmount_all
  # Written last: a root without it is half-built and made again.
  date -u +%FT%TZ >"$I386_STAMP"
}

# Makes everything ready; returns 3 when this machine cannot run the step.
i386_ensure() {
  local reason
  reason=$(i386_unavailable_reason)
  if [ -n "$reason" ]; then
    i386_log "cannot run 32-bit code here: $reason"
    return 3
  fi
  command -v debootstrap >/dev/null || { i386_log "debootstrap is missing (scripts/setup.sh installs it)"; return 1; }
  mkdir -p "$TAVO_CACHE"
  i386_fetch_qemu
  i386_register_qemu
  if [ ! -e "$I386_STAMP" ]; then
    i386_build_root
  fi
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  trap 'i386_unmount_all' EXIT
  i386_ensure
fi
