#!/usr/bin/env bash
# The i386 Debian userland with 32-bit Wine in which the 32-bit Tavo.exe is
# tested, and the means of running its programs for one run: natively where
# the machine can, else through QEMU's user-mode emulator (10.x from
# bookworm-backports; bookworm's 7.2 cannot run Wine's GUI) registered with
# binfmt_misc in the run's own user namespace (Linux 6.7 and later), else
# under a name of the run's own, machine-wide, only while the run lasts.
#
#   rig/i386-root.sh        makes the userland once (kept in the cache
#                               folder); exit 3 when this machine cannot run
#                               32-bit code (no root; no binfmt_misc where an
#                               emulator is needed)
# Sourced, it only defines the functions (lock, probe, mounting, paths).
#
# TAVO_CACHE (default /var/cache/tavo, root's; readable) holds i386-root/,
# qemu/ and the lock that lets one run at a time prepare them.

TAVO_CACHE=${TAVO_CACHE:-/var/cache/tavo}
I386_SCRIPT=$(realpath "${BASH_SOURCE[0]}")
I386_ROOT=$TAVO_CACHE/i386-root
I386_QEMU=$TAVO_CACHE/qemu/usr/bin/qemu-i386
I386_STAMP=$I386_ROOT/.tavo-complete
I386_PACKAGES=(wine wine32 wine32-preloader locales x11-utils fonts-wine
  fonts-liberation fonts-ipafont-gothic libxcursor1)
BINFMT=${BINFMT:-/proc/sys/fs/binfmt_misc}

i386_log() { echo "[i386-root] $*" >&2; }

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
# the host's apt set-up. apt runs as root in a folder only root can write
# (its usual _apt user could not write there), checks the Release signature
# with Debian's keyring and the package's hash against it; the package is
# unpacked beside its final place and moved there whole.
i386_fetch_qemu() {
  [ -x "$I386_QEMU" ] && return 0
  # A process of its own: called as `i386_ensure || ...`, a function would run
  # with errexit off, and a failed step would go on to the next.
  bash "$I386_SCRIPT" --fetch-qemu || return 1
  [ -x "$I386_QEMU" ]
}

i386_fetch_qemu_now() {
  local mirror
  mirror=$(i386_mirror bookworm)
  [ -n "$mirror" ] || { i386_log "no Debian bookworm mirror in the host's apt sources"; return 1; }
  (
    umask 077
    work=$(mktemp -d /tmp/tavo-qemu.XXXXXX)
    trap 'rm -rf --one-file-system "$work"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/deb"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" >"$work/sources.list"
    apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
    "${apt[@]}" update >&2
    (cd "$work/deb" && "${apt[@]}" download qemu-user/bookworm-backports >&2)
    umask 022
    rm -rf --one-file-system "$TAVO_CACHE/qemu.new"
    dpkg-deb -x "$work"/deb/qemu-user_*.deb "$TAVO_CACHE/qemu.new"
    rm -rf --one-file-system "$TAVO_CACHE/qemu"
    mv "$TAVO_CACHE/qemu.new" "$TAVO_CACHE/qemu"
  )
}

# The cache is root's: no one else may write into it, or open its lock file
# (and so hold the lock and stall every run). Its folders may be read: the
# sandboxed runs (rig/sandbox.sh) use the userland and the emulator from
# there, as an ordinary user.
i386_own_cache() {
  mkdir -p "$TAVO_CACHE"
  local owner mode
  owner=$(stat -c %u "$TAVO_CACHE")
  mode=$(stat -c %a "$TAVO_CACHE")
  if [ "$owner" != 0 ] || [ -L "$TAVO_CACHE" ] || [ $((8#$mode & 8#022)) -ne 0 ]; then
    i386_log "$TAVO_CACHE must belong to root and be writable by root alone (uid $owner, mode $mode)"
    return 1
  fi
  [ "$mode" = 755 ] || chmod 0755 "$TAVO_CACHE"
}

# One preparation at a time; the lock is dropped when it is done (or its shell
# ends, killed or not). The lock file is root's alone.
i386_lock() {
  exec {I386_LOCK_FD}>>"$TAVO_CACHE/lock"
  chmod 0600 "$TAVO_CACHE/lock"
  if ! flock -n "$I386_LOCK_FD"; then
    i386_log "another run prepares $TAVO_CACHE (lock $TAVO_CACHE/lock); waiting for it"
    flock "$I386_LOCK_FD"
    i386_log "the other run is done; going on"
  fi
}

i386_unlock() {
  [ -n "${I386_LOCK_FD:-}" ] || return 0
  exec {I386_LOCK_FD}>&-
  I386_LOCK_FD=
}

# --- Running 32-bit code: natively where the machine can, else through a
# handler the machine has that proves able, else through QEMU registered
# under this run's own name for the run's duration.

# A static i386 program that only exits with status 42: the probe.
i386_write_probe() {
  local file=$1
  {
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'
    printf '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'
    # mov eax, 1 (exit); mov ebx, 42; int 0x80
    printf '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'
  } >"$file"
  chmod 0700 "$file"
}

# The enabled handlers in BINFMT whose magic takes FILE, one name a line.
i386_handlers_for() {
  python3 - "$BINFMT" "$1" <<'PYTHON'
import os, sys
folder, path = sys.argv[1], sys.argv[2]
head = open(path, 'rb').read(256)
for name in sorted(os.listdir(folder)):
    if name in ('register', 'status'):
        continue
    try:
        lines = open(os.path.join(folder, name)).read().splitlines()
    except OSError:
        continue
    fields = dict((line.split(' ', 1) + [''])[:2] for line in lines)
    if 'enabled' not in fields or 'magic' not in fields:
        continue
    offset = int(fields.get('offset') or 0)
    magic = bytes.fromhex(fields['magic'])
    mask = bytes.fromhex(fields['mask']) if fields.get('mask') else b'\xff' * len(magic)
    part = head[offset:offset + len(magic)]
    if len(part) == len(magic) and all(p & m == g & m for p, m, g in zip(part, mask, magic)):
        print(name)
PYTHON
}

# What to do, from what trying showed (a pure function; scripts/check-rig.sh
# runs it over a table):
#   HANDLERS  how many of the machine's enabled handlers take i386 programs
#   STATUS    the probe's exit status (42: it ran)
#   ERROR     what running it printed
#   VERSION   the first line of that handler's interpreter's --version, or -
#   FLAGS     that handler's flags, or -
# Prints native (run as they are), existing (the machine's handler runs them)
# or emulate (register QEMU); fails when a 32-bit program cannot run at all.
# A handler of the machine's counts only when it ran the probe, is QEMU 10 or
# newer (7.2 runs small programs but not Wine's GUI) and opened its
# interpreter at registration (F: else the interpreter is not found inside
# the userland). With several, which one the kernel tries first is not known
# from here; the run's own registration goes before all of them.
i386_decide() {
  local handlers=$1 status=$2 error=$3 version=$4 flags=$5
  if [ "$handlers" = 0 ]; then
    if [ "$status" = 42 ]; then
      echo native
    elif [ "$status" = 126 ] && [[ "$error" == *"Exec format error"* ]]; then
      echo emulate
    else
      i386_log "a 32-bit program neither ran nor was refused as a foreign format (status $status): $error"
      return 1
    fi
    return 0
  fi
  local major=0
  [[ "$version" =~ ^qemu-i386\ version\ ([0-9]+)\. ]] && major=${BASH_REMATCH[1]}
  if [ "$handlers" = 1 ] && [ "$status" = 42 ] && [ "$major" -ge 10 ] && [[ "$flags" == *F* ]]; then
    echo existing
  else
    echo emulate
  fi
}

# Runs FILE by execv itself: a shell, or env through execvp, would take a file
# the kernel refuses ("Exec format error") for a script and report something
# else. Exit 126 and the system's text when the kernel refuses it.
i386_run_probe() {
  python3 - "$1" <<'PYTHON'
import os, sys
try:
    os.execv(sys.argv[1], sys.argv[1:])
except OSError as error:
    print(error.strerror)
    sys.exit(126)
PYTHON
}

# Tries a 32-bit program with nothing of this run's registered; prints the
# decision. A subshell, for the trap that removes its folder.
i386_probe() (
  local dir handlers=() count status=0 error version=- flags=- decision
  dir=$(mktemp -d /tmp/tavo-probe.XXXXXX)
  trap 'rm -rf --one-file-system "$dir"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  i386_write_probe "$dir/probe"
  [ "$(cat "$BINFMT/status" 2>/dev/null)" != enabled ] || mapfile -t handlers < <(i386_handlers_for "$dir/probe")
  error=$(i386_run_probe "$dir/probe" 2>&1) || status=$?
  count=${#handlers[@]}
  if [ "$count" = 1 ]; then
    flags=$(sed -n 's/^flags: //p' "$BINFMT/${handlers[0]}")
    version=$("$(sed -n 's/^interpreter //p' "$BINFMT/${handlers[0]}")" --version 2>/dev/null | head -n 1) || true
  fi
  decision=$(i386_decide "$count" "$status" "$error" "${version:--}" "${flags:--}") || return 1
  i386_log "32-bit probe: ${handlers[*]:-no handler}, status $status -> $decision"
  echo "$decision"
)

# binfmt_misc, mounted for this run when it was not (and unmounted after).
# The mark in the cache tells the next run that a killed run mounted it.
I386_BINFMT_MARK=$TAVO_CACHE/binfmt_misc-mounted-by-a-run
i386_binfmt_mount() {
  [ -e "$BINFMT/register" ] && return 0
  [ -d "$BINFMT" ] || return 1
  : >"$I386_BINFMT_MARK"
  mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || { rm -f "$I386_BINFMT_MARK"; return 1; }
  I386_BINFMT_MOUNTED=1
}

i386_binfmt_unmount() {
  [ -z "$(find "$BINFMT" -mindepth 1 ! -name register ! -name status)" ] || return 0
  umount "$BINFMT" && rm -f "$I386_BINFMT_MARK"
}

I386_HANDLER=

# Whether this kernel gives a user namespace a binfmt_misc of its own (Linux
# 6.7 and later): then QEMU is registered there, for the run's processes
# alone, and the machine's handler list is never written to.
i386_private_binfmt_works() {
  unshare --map-root-user --mount --propagation private \
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null
}

# Registers QEMU for i386 ELF files in the binfmt_misc mounted at DIR (the
# run's private one): for the run's namespace, where it ends with the run.
i386_register_qemu_in() {
  local dir=$1
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":tavo-i386:M::$magic:$mask:$I386_QEMU:F" >"$dir/register"
}

# Registers QEMU for i386 ELF files under this run's own name. F opens the
# interpreter now, so it also runs inside the chroot. The kernel tries the
# newest registration first, so this one takes i386 programs even where the
# machine has a handler of its own, which stays as it is.
i386_register_qemu() {
  local name=tavo-i386-$$
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  I386_HANDLER=$name
  echo ":$name:M::$magic:$mask:$I386_QEMU:F" >"$BINFMT/register"
  i386_log "QEMU registered as $BINFMT/$name until this run ends"
}

# Undoes what this run did to the machine: its handler and its binfmt_misc
# mount. For the exit trap.
i386_release() {
  if [ -n "$I386_HANDLER" ] && [ -e "$BINFMT/$I386_HANDLER" ]; then
    echo -1 >"$BINFMT/$I386_HANDLER"
  fi
  I386_HANDLER=
  if [ "${I386_BINFMT_MOUNTED:-}" = 1 ]; then
    i386_binfmt_unmount && I386_BINFMT_MOUNTED=
  fi
}

# What a run killed too hard for its exit trap (SIGKILL) can leave: handlers
# of the rig's name, binfmt_misc mounted by it. Called with the lock held, so
# no other run owns them: removes the handlers, and takes the mount as this
# run's own, to be unmounted at its end.
i386_clear_killed() {
  local handler
  for handler in "$BINFMT"/tavo-i386-*; do
    [ -e "$handler" ] || continue
    echo -1 >"$handler" && i386_log "removed $handler, left by a killed run"
  done
  if [ -e "$I386_BINFMT_MARK" ]; then
    if [ -e "$BINFMT/register" ]; then I386_BINFMT_MOUNTED=1; else rm -f "$I386_BINFMT_MARK"; fi
  fi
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
    # In a user namespace the mounts under /dev came with it and go only with
    # it (its lazy unmount, below them in this list).
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done < <(i386_mounts_under "$I386_ROOT")
  [ -z "$(i386_mounts_under "$I386_ROOT")" ]
}

# Bind-mounts HOST_DIR at the same path inside the userland.
i386_share() {
  local dir=$1
  mkdir -p "$I386_ROOT$dir"
  # With what is mounted below it (the build folder, in the sandbox): a user
  # namespace may not bind a folder alone over mounts it would uncover.
  mount --rbind "$dir" "$I386_ROOT$dir"
}

i386_mount_system() {
  mount -t proc proc "$I386_ROOT/proc"
  # A user namespace may mount a sysfs only in a network namespace of its
  # own; without one (the userland's making, which fetches packages), the
  # machine's is shown.
  mount -t sysfs sys "$I386_ROOT/sys" 2>/dev/null || mount --rbind /sys "$I386_ROOT/sys"
  # With its mounts (pts, shm): a user namespace may not bind /dev alone, as
  # that would uncover what they hide.
  mount --rbind /dev "$I386_ROOT/dev"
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
  rm -rf --one-file-system "$I386_ROOT"
  if [ "${TAVO_I386_MODE:-}" != private ]; then
    i386_log "debootstrap (a few minutes)"
    debootstrap --arch=i386 --variant=minbase bookworm "$I386_ROOT" "$mirror" >&2
    i386_build_rest
    return
  fi
  # The emulator goes into a binfmt_misc of a user namespace of this making's
  # own, which maps every id to itself: the first stage (unpacking, device
  # nodes) runs here, everything that runs 32-bit code in there.
  i386_log "debootstrap, first stage"
  debootstrap --foreign --arch=i386 --variant=minbase bookworm "$I386_ROOT" "$mirror" >&2
  python3 "$(dirname "$I386_SCRIPT")/own-root.py" bash "$I386_SCRIPT" --build-root-emulated
}

# In the making's own namespaces: the emulator registered there, then
# debootstrap's second stage and the rest.
i386_build_root_emulated() {
  mount -t binfmt_misc binfmt_misc "$BINFMT"
  i386_register_qemu_in "$BINFMT"
  i386_log "debootstrap, second stage, emulated (a few minutes)"
  # As in a container (container=lxc): a user namespace may not make the
  # device node with which debootstrap tests its target's mount.
  chroot "$I386_ROOT" /usr/bin/env container=lxc /debootstrap/debootstrap --second-stage >&2
  i386_build_rest
}

i386_build_rest() {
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

# As root, before the sandbox: makes the userland (once) and decides how its
# programs run, under the lock; exports TAVO_I386_MODE for the sandboxed run:
#   native    the machine runs 32-bit code
#   existing  a handler of the machine's runs it
#   private   QEMU goes into a binfmt_misc of the run's own user namespace
#   machine   QEMU is registered machine-wide until i386_release (kernels
#             before 6.7 that cannot run 32-bit code)
# The work tree's path is made in the userland, where the sandboxed run mounts
# it (the userland is read-only there). Returns 3 when this machine cannot run
# the step.
i386_prepare() {
  if [ "$(id -u)" -ne 0 ]; then
    i386_log "cannot make the i386 userland here: needs root (debootstrap, chroot)"
    return 3
  fi
  command -v debootstrap >/dev/null || { i386_log "debootstrap is missing (scripts/setup.sh installs it)"; return 1; }
  i386_own_cache || return 1
  i386_lock
  i386_clear_killed
  i386_binfmt_mount || i386_log "no binfmt_misc here: 32-bit programs can only run natively"
  local decision=emulate
  if [ "${TAVO_32_EMULATE:-}" = 1 ]; then
    i386_log "TAVO_32_EMULATE=1: emulating without trying"
  else
    decision=$(i386_probe) || return 1
  fi
  TAVO_I386_MODE=$decision
  if [ "$decision" = emulate ]; then
    [ -e "$BINFMT/register" ] || { i386_log "cannot run 32-bit code here: it needs an emulator and there is no binfmt_misc"; return 3; }
    i386_fetch_qemu || return 1
    if i386_private_binfmt_works; then
      TAVO_I386_MODE=private
      i386_log "QEMU goes into a binfmt_misc of the run's own user namespace; the machine's handlers stay as they are"
    else
      TAVO_I386_MODE=machine
      i386_register_qemu
    fi
  fi
  export TAVO_I386_MODE
  if [ ! -e "$I386_STAMP" ]; then
    # A process of its own, for errexit (see i386_fetch_qemu), in a mount
    # namespace of its own: the userland's /proc, /sys and /dev mounts vanish
    # with it, even when it is killed.
    unshare --mount --propagation private bash "$I386_SCRIPT" --build-root || return 1
    [ -e "$I386_STAMP" ] || return 1
  fi
  mkdir -p "$I386_ROOT$(cd "$(dirname "$I386_SCRIPT")/.." && pwd)"
  # binfmt_misc, mounted for the probe, stays only for a handler of the
  # machine's (the sandbox's own comes with its namespace). What this run
  # changed on the machine is its own until i386_release: it keeps the lock
  # till then.
  if [ -z "$I386_HANDLER" ] && [ "$TAVO_I386_MODE" != existing ]; then
    i386_release
    i386_unlock
  fi
}

# In the sandbox: whether the prepared userland can run here; sets
# I386_PRIVATE_BINFMT=1 when the run registers QEMU itself. Returns 3 when
# it cannot.
i386_ensure() {
  if [ ! -e "$I386_STAMP" ]; then
    i386_log "no i386 userland in $TAVO_CACHE: root makes it before the sandbox (run the test command with sudo)"
    return 3
  fi
  case "${TAVO_I386_MODE:-}" in
    native | existing | machine) ;;
    private) export I386_PRIVATE_BINFMT=1 ;;
    *)
      i386_log "no decision how to run 32-bit code here (TAVO_I386_MODE, set by root before the sandbox)"
      return 3
      ;;
  esac
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  case "${1:-}" in
    --fetch-qemu)
      i386_fetch_qemu_now
      exit
      ;;
    --build-root)
      trap 'i386_unmount_all' EXIT
      i386_build_root
      exit
      ;;
    --build-root-emulated)
      trap 'i386_unmount_all' EXIT
      i386_build_root_emulated
      exit
      ;;
  esac
  trap 'i386_unmount_all; i386_release' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  i386_prepare
fi
