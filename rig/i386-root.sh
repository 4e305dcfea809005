#!/usr/bin/env bash
# shellcheck disable=SC2034 # the paths are for the scripts that source it
# Interim, until the old shell callers are gone: what of the old shell they
# still use (sourced), over rig/i386.py and rig/userlands.py, which decide
# how 32-bit code runs and make the i386 userland.
#
#   rig/i386-root.sh        the same as python3 rig userlands i386

source "$(dirname "${BASH_SOURCE[0]}")/identity.sh"
source "$(dirname "${BASH_SOURCE[0]}")/debian-release.sh"
if [ -z "${TAVO_CACHE:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then TAVO_CACHE=$TAVO_SYSTEM_CACHE; else TAVO_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tavo; fi
fi
# The sandboxed runs find the userlands where their maker keeps them.
export TAVO_CACHE
TAVO_ROOT_STATE=/var/cache/tavo
I386_RIG=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
I386_ROOT=$TAVO_CACHE/i386-root
BINFMT=${BINFMT:-/proc/sys/fs/binfmt_misc}

i386_log() { echo "[i386-root] $*" >&2; }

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
  # own; without one, the machine's is shown.
  mount -t sysfs sys "$I386_ROOT/sys" 2>/dev/null || mount --rbind /sys "$I386_ROOT/sys"
  # With its mounts (pts, shm): a user namespace may not bind /dev alone, as
  # that would uncover what they hide.
  mount --rbind /dev "$I386_ROOT/dev"
}

# The parts of the test command (scripts/test.sh), in order, for how 32-bit
# code runs (MODE: i386_prepare's decision): all cells in one sandbox, side
# by side; or, where root registers the emulator machine-wide (machine), the
# cells that run no 32-bit code (main), then the emulator's registration, the
# 32-bit cell alone in a sandbox of its own (32-bit), and the emulator's
# removal right after. One a line: all, or main, register, 32-bit, release.
i386_parts() {
  if [ "$1" != machine ]; then
    echo all
    return
  fi
  printf '%s\n' main register 32-bit release
}

# In the sandbox: whether the prepared userland can run here; sets
# I386_PRIVATE_BINFMT=1 when the run registers QEMU itself. Returns 3 when
# it cannot.
i386_ensure() {
  if ! i386_ready; then
    i386_log "no i386 userland in $TAVO_CACHE: it is made before the sandbox (python3 rig userlands i386)"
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

# How 32-bit code runs, prepared with the i386 userland (TAVO_I386_MODE) by
# a process that holds what the run changed on the machine until
# i386_release or this shell's end. I386_DEFER_MACHINE=1: a machine-wide
# emulator is registered by i386_register_machine_wide. Returns 3 when this
# machine cannot run 32-bit code.
i386_prepare() {
  local defer=()
  [ "${I386_DEFER_MACHINE:-}" != 1 ] || defer=(--defer)
  coproc I386_HOLDER { exec python3 "$I386_RIG" userlands --hold "${defer[@]}"; }
  I386_HOLD_PID=$I386_HOLDER_PID I386_HOLD_OUT=${I386_HOLDER[0]} I386_HOLD_IN=${I386_HOLDER[1]}
  if ! read -r TAVO_I386_MODE <&"$I386_HOLD_OUT"; then
    local status=0
    wait "$I386_HOLD_PID" || status=$?
    I386_HOLD_PID=
    return $((status ? status : 1))
  fi
  export TAVO_I386_MODE
}

i386_register_machine_wide() {
  local answer
  echo register >&"$I386_HOLD_IN"
  read -r answer <&"$I386_HOLD_OUT" && [ "$answer" = registered ]
}

i386_release() {
  [ -n "${I386_HOLD_PID:-}" ] || return 0
  # Once it has ended, bash has closed its descriptors itself.
  if [ -n "${I386_HOLDER_PID:-}" ]; then
    local fd=$I386_HOLD_IN
    exec {fd}>&-
  fi
  wait "$I386_HOLD_PID" 2>/dev/null || true
  I386_HOLD_PID=
}
i386_unlock() { :; }

i386_ready() { python3 "$I386_RIG" userlands --ready i386; }

# Registers the cache's QEMU in the binfmt_misc mounted at DIR (the run's
# private one): for the run's namespace, where it ends with the run.
i386_register_qemu_in() { python3 "$I386_RIG" userlands --registration >"$1/register"; }

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  exec python3 "$I386_RIG" userlands i386
fi
