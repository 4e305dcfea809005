#!/usr/bin/env bash
# The i386 Debian userland with 32-bit Wine in which the 32-bit Tavo.exe is
# tested, and the means of running its programs for one run: natively where
# the machine can, else through QEMU's user-mode emulator (10.x from
# bookworm-backports; bookworm's 7.2 cannot run Wine's GUI) registered with
# binfmt_misc in the run's own user namespace (Linux 6.7 and later), else
# under a name of the run's own, machine-wide, only while the run lasts.
#
#   rig/i386-root.sh        decides how 32-bit code runs here and makes
#                               the userland once; exit 3 when this machine
#                               cannot run 32-bit code (an emulator needed
#                               and no binfmt_misc, or only a machine-wide
#                               one and no root)
# Sourced, it only defines the functions (lock, probe, mounting, paths).
#
# The userland is made without root, by the user rig/maker.sh runs as, with
# mmdebstrap's unshare mode, and kept in that user's cache folder TAVO_CACHE
# (i386-root/, qemu/, and the lock that lets one making run at a time). Root,
# where it starts the work, only decides how 32-bit code runs: its lock and
# marks are in /var/cache/tavo, which no one else may write.

source "$(dirname "${BASH_SOURCE[0]}")/identity.sh"
# The host's mirrors (debian_mirror), whatever release the host is.
source "$(dirname "${BASH_SOURCE[0]}")/debian-release.sh"
if [ -z "${TAVO_CACHE:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then TAVO_CACHE=$TAVO_SYSTEM_CACHE; else TAVO_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tavo; fi
fi
# The sandboxed runs find the userlands where their maker keeps them.
export TAVO_CACHE
TAVO_ROOT_STATE=/var/cache/tavo
I386_SCRIPT=$(realpath "${BASH_SOURCE[0]}")
I386_ROOT=$TAVO_CACHE/i386-root
I386_QEMU=$TAVO_CACHE/qemu/usr/bin/qemu-i386
# Root's own copy, for a handler of the machine's: never a file its maker
# could change.
I386_MACHINE_QEMU=$TAVO_ROOT_STATE/qemu/usr/bin/qemu-i386
# Beside the userland: its folder belongs to the namespace's root.
I386_STAMP=$TAVO_CACHE/i386-root.complete
I386_PACKAGES=(wine wine32 wine32-preloader locales x11-utils fonts-wine
  fonts-liberation fonts-ipafont-gothic libxcursor1)
BINFMT=${BINFMT:-/proc/sys/fs/binfmt_misc}

i386_log() { echo "[i386-root] $*" >&2; }

# QEMU 10 from bookworm-backports, unpacked into FOLDER/qemu without touching
# the host's apt set-up. apt runs as the caller in a folder of its own (as
# root, in one only root can write; its usual _apt user could not write
# there), checks the Release signature with Debian's keyring and the
# package's hash against it; the package is unpacked beside its final place
# and moved there whole.
i386_fetch_qemu() {
  local folder=$1
  [ -x "$folder/qemu/usr/bin/qemu-i386" ] && return 0
  # A process of its own: called as `i386_prepare || ...`, a function would
  # run with errexit off, and a failed step would go on to the next.
  bash "$I386_SCRIPT" --fetch-qemu "$folder" || return 1
  [ -x "$folder/qemu/usr/bin/qemu-i386" ]
}

i386_fetch_qemu_now() {
  local folder=$1 mirror
  mirror=$(debian_mirror archive)
  [ -n "$mirror" ] || { i386_log "no Debian mirror in the host's apt sources"; return 1; }
  (
    umask 077
    # Beside the emulator's folder, which its caller alone may write: not
    # in the machine's /tmp, where root keeps nothing for a run.
    work=$(mktemp -d "$folder/qemu-fetch.XXXXXX")
    trap 'rm -rf --one-file-system "$work"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/deb"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" >"$work/sources.list"
    apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=$(id -un)")
    "${apt[@]}" update >&2
    (cd "$work/deb" && "${apt[@]}" download qemu-user/bookworm-backports >&2)
    umask 022
    rm -rf --one-file-system "$folder/qemu.new"
    dpkg-deb -x "$work"/deb/qemu-user_*.deb "$folder/qemu.new"
    rm -rf --one-file-system "$folder/qemu"
    mv "$folder/qemu.new" "$folder/qemu"
  )
}

# Root's state folder; what an earlier version of this rig made there as
# root (the userlands are made without root now) goes.
i386_own_root_state() {
  identity_own_folder "$TAVO_ROOT_STATE" || return 1
  local old
  for old in i386-root wine10-root wine10-root.new wine10-root.complete wine10.lock; do
    [ -e "$TAVO_ROOT_STATE/$old" ] || continue
    i386_log "removing $TAVO_ROOT_STATE/$old, made by root before"
    rm -rf --one-file-system "${TAVO_ROOT_STATE:?}/$old"
  done
}

# One preparation at a time in the folder FOLDER; the lock is dropped when it
# is done (or its shell ends, killed or not). The lock file is its owner's
# alone.
i386_lock() {
  local folder=$1
  exec {I386_LOCK_FD}>>"$folder/lock"
  chmod 0600 "$folder/lock"
  if ! flock -n "$I386_LOCK_FD"; then
    i386_log "another run prepares 32-bit code (lock $folder/lock); waiting for it"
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
  # In the caller's own folder (root's, or the cache), not the machine's
  # /tmp, where root keeps nothing for a run.
  local base=$TAVO_CACHE
  [ "$(id -u)" -ne 0 ] || base=$TAVO_ROOT_STATE
  dir=$(mktemp -d "$base/probe.XXXXXX")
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
I386_BINFMT_MARK=$TAVO_ROOT_STATE/binfmt_misc-mounted-by-a-run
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

# What registers QEMU for i386 ELF files under NAME, with interpreter FILE.
# F opens the interpreter at registration, so it also runs inside the chroot.
i386_registration() {
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$1:M::$magic:$mask:$2:F"
}

# Registers QEMU in the binfmt_misc mounted at DIR (the run's private one):
# for the run's namespace, where it ends with the run.
i386_register_qemu_in() {
  i386_registration tavo-i386 "$I386_QEMU" >"$1/register"
}

# Registers root's QEMU under this run's own name, machine-wide. The kernel
# tries the newest registration first, so this one takes i386 programs even
# where the machine has a handler of its own, which stays as it is. A run of
# the rig's check carries its tag in the name (scripts/check-rig.sh tells
# its own from another run's by it).
i386_register_qemu() {
  local name=tavo-i386-${TAVO_RIG_TAG:+$TAVO_RIG_TAG-}$$
  I386_HANDLER=$name
  i386_registration "$name" "$I386_MACHINE_QEMU" >"$BINFMT/register"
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
  # own; without one, the machine's is shown.
  mount -t sysfs sys "$I386_ROOT/sys" 2>/dev/null || mount --rbind /sys "$I386_ROOT/sys"
  # With its mounts (pts, shm): a user namespace may not bind /dev alone, as
  # that would uncover what they hide.
  mount --rbind /dev "$I386_ROOT/dev"
}

# Whether this user can make the userland; says why not.
i386_can_make() {
  identity_has_subids "$(id -un)" && return 0
  i386_log "user $(id -un) has no range in /etc/subuid and /etc/subgid (needed by mmdebstrap's unshare mode)"
  return 1
}

# The userland, made by the user it belongs to (mmdebstrap's unshare mode),
# under that user's lock. Where QEMU runs 32-bit code for the run alone
# (private), it is registered in mmdebstrap's own user namespace first. The
# work tree's path is made in it, where the sandboxed run mounts the tree
# (the userland is read-only there).
i386_make() {
  local tree=$1
  i386_can_make || return 3
  identity_own_folder "$TAVO_CACHE" || return 1
  exec {I386_MAKE_FD}>>"$TAVO_CACHE/i386.lock"
  chmod 0600 "$TAVO_CACHE/i386.lock"
  flock "$I386_MAKE_FD"
  i386_ready || i386_build_root || return 1
  [ -d "$I386_ROOT$tree" ] || mmdebstrap --unshare-helper mkdir -p "$I386_ROOT$tree"
}

# Removes a userland or a half-made one at FOLDER. Its files belong to the
# namespace's ids, which only that namespace may remove; the folder itself,
# the namespace's root's in a folder of its maker's, only the maker.
userland_remove() {
  local folder=$1
  [ -e "$folder" ] || return 0
  mmdebstrap --unshare-helper find "$folder" -mindepth 1 -delete || return 1
  rmdir "$folder"
}

# A userland as the rig makes each, by mmdebstrap's unshare mode: minimal,
# without recommended packages, with PACKAGES (separated by spaces) and the
# Japanese locale, without apt's downloads. ARGS: mmdebstrap's further
# options, the suite, the target and the sources.
userland_make() {
  local packages=$1
  shift
  mmdebstrap --mode=unshare --variant=minbase --aptopt='APT::Install-Recommends "false"' \
    --include="${packages// /,}" \
    --customize-hook='sed -i "s/^# *\(ja_JP.UTF-8 UTF-8\)/\1/" "$1/etc/locale.gen"' \
    --customize-hook='chroot "$1" locale-gen' \
    --customize-hook='rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*_Packages' \
    "$@"
}

# Ready when made complete with the packages named now.
i386_packages_line() {
  local IFS=' '
  echo "${I386_PACKAGES[*]}"
}
i386_ready() { [ "$(cat "$I386_STAMP" 2>/dev/null)" = "$(i386_packages_line)" ]; }

i386_build_root() {
  local main security new=$TAVO_CACHE/i386-root.new hooks=() folder
  main=$(debian_mirror archive)
  security=$(debian_mirror security)
  [ -n "$main" ] || { i386_log "no Debian mirror in the host's apt sources"; return 1; }
  local sources=("deb $main bookworm main" "deb $main bookworm-updates main")
  [ -z "$security" ] || sources+=("deb $security bookworm-security main")
  if [ "${TAVO_I386_MODE:-}" = private ]; then
    # In the namespace mmdebstrap runs everything in; its programs, and the
    # ones it starts in the chroot, find the handler there.
    export TAVO_I386_REGISTRATION
    TAVO_I386_REGISTRATION=$(i386_registration tavo-i386 "$I386_QEMU")
    hooks+=(--setup-hook='mount -t binfmt_misc tavo-binfmt /proc/sys/fs/binfmt_misc &&
      printf "%s" "$TAVO_I386_REGISTRATION" >/proc/sys/fs/binfmt_misc/register')
  fi
  for folder in "$new" "$I386_ROOT"; do
    userland_remove "$folder" || return 1
  done
  rm -f "$I386_STAMP" || return 1
  i386_log "making the i386 userland in $I386_ROOT (some minutes, longer emulated; about 1 GB)"
  # How 32-bit code runs was decided before (TAVO_I386_MODE), not by
  # mmdebstrap's own test.
  userland_make "${I386_PACKAGES[*]}" --arch=i386 --skip=check/qemu "${hooks[@]}" \
    bookworm "$new" "${sources[@]}" >&2 || return 1
  mv "$new" "$I386_ROOT" || return 1
  # Written last: a userland without it is half-made and made again.
  i386_packages_line >"$I386_STAMP"
}

# Before the sandbox: decides how 32-bit programs run, under the lock, and
# has the userland made (once, by its maker: rig/maker.sh); exports
# TAVO_I386_MODE for the sandboxed run:
#   native    the machine runs 32-bit code
#   existing  a handler of the machine's runs it
#   private   QEMU goes into a binfmt_misc of the run's own user namespace
#   machine   QEMU is registered machine-wide until i386_release (kernels
#             before 6.7 that cannot run 32-bit code; root only)
# Returns 3 when this machine cannot run the step.
i386_prepare() {
  command -v mmdebstrap >/dev/null || { i386_log "mmdebstrap is missing (scripts/setup.sh installs it)"; return 1; }
  if [ "$(id -u)" -eq 0 ]; then
    i386_own_root_state || return 1
    i386_lock "$TAVO_ROOT_STATE"
    i386_clear_killed
    i386_binfmt_mount || i386_log "no binfmt_misc here: 32-bit programs can only run natively"
  else
    i386_can_make || return 3
    identity_own_folder "$TAVO_CACHE" || return 1
    i386_lock "$TAVO_CACHE"
  fi
  local decision=emulate
  if [ "${TAVO_32_EMULATE:-}" = 1 ]; then
    i386_log "TAVO_32_EMULATE=1: emulating without trying"
  else
    decision=$(i386_probe) || return 1
  fi
  TAVO_I386_MODE=$decision
  if [ "$decision" = emulate ]; then
    if i386_private_binfmt_works; then
      TAVO_I386_MODE=private
      i386_log "QEMU goes into a binfmt_misc of the run's own user namespace; the machine's handlers stay as they are"
    elif [ "$(id -u)" -ne 0 ]; then
      i386_log "cannot run 32-bit code here: this kernel keeps one emulator list for the whole machine, which only root may change"
      return 3
    elif [ ! -e "$BINFMT/register" ]; then
      i386_log "cannot run 32-bit code here: it needs an emulator and there is no binfmt_misc"
      return 3
    else
      TAVO_I386_MODE=machine
      i386_fetch_qemu "$TAVO_ROOT_STATE" || return 1
      # I386_DEFER_MACHINE=1: the caller registers it right before its
      # 32-bit step (i386_register_machine_wide).
      [ "${I386_DEFER_MACHINE:-}" = 1 ] || i386_register_qemu
    fi
  fi
  export TAVO_I386_MODE
  # binfmt_misc, mounted for the probe, stays only for a handler of the
  # machine's (the sandbox's own comes with its namespace). What this run
  # changed on the machine is its own until i386_release: it keeps the lock
  # till then.
  if [ -z "$I386_HANDLER" ] && [ "$TAVO_I386_MODE" != existing ]; then
    i386_release
    i386_unlock
  fi
  # The userland's maker holds a lock of its own while it makes it.
  local tree
  tree=$(cd "$(dirname "$I386_SCRIPT")/.." && pwd)
  # A process of its own, for errexit (see i386_fetch_qemu).
  local status=0
  if [ "$(id -u)" -eq 0 ]; then
    bash "$(dirname "$I386_SCRIPT")/maker.sh" bash "$I386_SCRIPT" --make "$tree" || status=$?
  else
    bash "$I386_SCRIPT" --make "$tree" || status=$?
  fi
  [ "$status" = 0 ] || return "$status"
  i386_ready || return 1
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

# Registers root's QEMU machine-wide for the step that follows, under the
# lock, as i386_prepare would have; i386_release and i386_unlock undo it.
i386_register_machine_wide() {
  i386_lock "$TAVO_ROOT_STATE"
  i386_clear_killed
  i386_binfmt_mount || { i386_log "binfmt_misc went away since the probe"; return 1; }
  i386_register_qemu
}

# In the sandbox: whether the prepared userland can run here; sets
# I386_PRIVATE_BINFMT=1 when the run registers QEMU itself. Returns 3 when
# it cannot.
i386_ensure() {
  if ! i386_ready; then
    i386_log "no i386 userland in $TAVO_CACHE: it is made before the sandbox (rig/i386-root.sh)"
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
      i386_fetch_qemu_now "$2"
      exit
      ;;
    --make)
      # As the userland's maker: its own emulator first, where the making
      # needs one.
      if [ "${TAVO_I386_MODE:-}" = private ] && identity_has_subids "$(id -un)"; then i386_fetch_qemu "$TAVO_CACHE"; fi
      i386_make "$2"
      exit
      ;;
  esac
  trap 'i386_unmount_all; i386_release' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  i386_prepare
fi
