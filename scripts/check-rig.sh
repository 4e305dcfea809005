#!/usr/bin/env bash
# Checks that the test rig leaves the machine as it found it. Run by
# scripts/test.sh:
#   scripts/check-rig.sh snapshot FILE   writes the machine's state to FILE:
#       binfmt_misc's handlers and their contents, the mount table, and the
#       paths other users may write under /tmp and the cache folder
#   scripts/check-rig.sh compare FILE    fails when the state now differs
#   scripts/check-rig.sh scenarios       the probe's decision table, the exit
#       trap's undo list, a run stopped during the full-disk test and one
#       during the 32-bit tests, by SIGINT to its process group (as Ctrl+C
#       sends) and by SIGKILL followed by `scripts/test.sh --undo`, and two
#       32-bit runs started together; each must leave no mount, no handler,
#       no process and no folder behind
# The 32-bit scenarios need build/win32/bin/Tavo.exe and the win32-tests
# build; the full-disk one the win64 build. TAVO_SKIP_32=1 leaves out the
# 32-bit ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/i386-root.sh
source scripts/wine-session.sh

# One short end-to-end test for the 32-bit runs.
ONE_TEST=TavoTest.MakeWritesTheShortcutAndSaysSo

fail() {
  echo "check-rig: FAILED: $*" >&2
  exit 1
}

state() {
  echo "## binfmt_misc"
  if [ -e "$BINFMT/register" ]; then
    local entry
    for entry in "$BINFMT"/*; do
      echo "# ${entry##*/}"
      [ "${entry##*/}" = register ] || cat "$entry"
    done
  else
    echo "(not mounted)"
  fi
  echo "## mounts: point, type, source"
  awk '{ split(substr($0, index($0, " - ") + 3), fs, " "); print $5, fs[1], fs[2] }' /proc/self/mountinfo | sort
  echo "## writable by others"
  # The cache does not exist before a machine's first run; a file that goes
  # away while find walks /tmp is no finding either.
  local places=(/tmp)
  [ ! -d "$TAVO_CACHE" ] || places+=("$TAVO_CACHE")
  { find "${places[@]}" -xdev -perm -0002 ! -type l ! -type s ! -type c 2>/dev/null || true; } | sort
}

# The processes of the run tagged TAG: those that carry the tag, and any whose
# root is the userland (only runs of the rig enter it).
leftovers() {
  local tag=$1 dir pid userland
  userland=$(realpath -m "$I386_ROOT")
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    if [ "$(readlink "$dir/root" 2>/dev/null)" = "$userland" ] ||
      grep -qzx "TAVO_RIG_TAG=$tag" "$dir/environ" 2>/dev/null; then
      echo "$pid $(tr '\0' ' ' 2>/dev/null <"$dir/cmdline" | cut -c1-80)"
    fi
  done
}

# Waits until CONDITION (a shell command) holds, at most SECONDS, looking
# again every WAIT_STEP seconds (default 0.2).
wait_until() {
  local seconds=$1 condition=$2 deadline
  deadline=$(($(date +%s) + seconds))
  until eval "$condition"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep "${WAIT_STEP:-0.2}"
  done
}

# Starts CMD... as a run of its own, tagged TAG; sets RUN_PID. Job control
# gives it a process group of its own, for a signal to reach all of it as
# Ctrl+C would, and keeps SIGINT as it is (a background job of a shell
# without job control would ignore it). SIGINT is also set back to its
# default for the run: this check may itself have been started with it
# ignored (a background job, as CI may start the test command), which the run
# would inherit and no trap of a shell could undo.
start_run() {
  local tag=$1 log=$2
  shift 2
  set -m
  env --default-signal=INT TAVO_RIG_TAG="$tag" "$@" >"$log" 2>&1 &
  RUN_PID=$!
  set +m
}

# Waits at most SECONDS for the run RUN_PID to end; sets RUN_STATUS.
end_of_run() {
  local pid=$1 seconds=$2
  wait_until "$seconds" "! kill -0 $pid 2>/dev/null" || {
    kill -KILL -- "-$pid" 2>/dev/null || true
    fail "run $pid did not end within $seconds s"
  }
  RUN_STATUS=0
  wait "$pid" 2>/dev/null || RUN_STATUS=$?
}

# What a run leaves must be nothing: no process, no handler of the rig, no
# mount in or under DIR (when given), DIR itself gone.
assert_nothing_left() {
  local what=$1 tag=$2 dir=${3:-} left
  left=$(leftovers "$tag")
  [ -z "$left" ] || fail "$what left processes: $left"
  left=$(find "$BINFMT" -maxdepth 1 -name 'tavo-i386-*' 2>/dev/null)
  [ -z "$left" ] || fail "$what left binfmt_misc handlers: $left"
  [ ! -e "$I386_BINFMT_MARK" ] || fail "$what left binfmt_misc mounted"
  left=$(awk -v d="$I386_ROOT" 'index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo)
  [ -z "$left" ] || fail "$what left mounts in the userland: $left"
  if [ -n "$dir" ]; then
    left=$(awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo)
    [ -z "$left" ] || fail "$what left mounts: $left"
    [ ! -e "$dir" ] || fail "$what left its folder $dir"
  fi
  echo "-- $what: nothing left behind"
}

check_decisions() {
  # handlers status error version flags -> decision
  local rows=(
    "0|42|-|-|-|native"
    "0|126|Exec format error|-|-|emulate"
    "1|42|-|qemu-i386 version 10.0.2 (Debian 1:10.0.2+ds-1~bpo12+1)|F|existing"
    "1|42|-|qemu-i386 version 7.2.19 (Debian 1:7.2+dfsg-7+deb12u16)|OCF|emulate"
    "1|42|-|qemu-i386 version 10.0.2|OC|emulate"
    "1|126|No such file or directory|qemu-i386 version 10.0.2|F|emulate"
    "1|42|-|box86 v0.3.6|F|emulate"
    "2|42|-|qemu-i386 version 10.0.2|F|emulate"
    "0|126|Permission denied|-|-|(fails)"
    "0|139|-|-|-|(fails)"
  )
  local row handlers status error version flags want got
  for row in "${rows[@]}"; do
    IFS='|' read -r handlers status error version flags want <<<"$row"
    got=$(i386_decide "$handlers" "$status" "$error" "$version" "$flags" 2>/dev/null) || got="(fails)"
    [ "$got" = "$want" ] || fail "decision for [$row]: $got"
  done
  echo "-- the probe's decisions: ${#rows[@]} cases"

  # Which of the machine's handlers would take the probe: a folder laid out
  # as binfmt_misc shows its entries.
  local work fake probe
  work=$(mktemp -d /tmp/tavo-rig-binfmt.XXXXXX)
  fake=$work/binfmt_misc probe=$work/probe
  mkdir "$fake"
  printf 'enabled\ninterpreter /usr/libexec/qemu-binfmt/i386-binfmt-P\nflags: POCF\noffset 0\nmagic 7f454c4601010100000000000000000002000300\nmask fffffffffffefe00fffffffffffffffffeffffff\n' >"$fake/qemu-i386"
  printf 'disabled\ninterpreter /x\nflags: \noffset 0\nmagic 7f454c4601010100000000000000000002000300\n' >"$fake/off-i386"
  printf 'enabled\ninterpreter /x\nflags: F\noffset 0\nmagic 7f454c460101010000000000000000000200b700\nmask ffffffffffffff00fffffffffffffffffeffffff\n' >"$fake/qemu-aarch64"
  printf 'enabled\ninterpreter /x\nflags: \nextension .exe\n' >"$fake/wine-ext"
  printf 'enabled\n' >"$fake/status"
  i386_write_probe "$probe"
  got=$(BINFMT=$fake i386_handlers_for "$probe" | tr '\n' ' ')
  rm -rf --one-file-system "$work"
  [ "$got" = "qemu-i386 " ] || fail "handlers taking an i386 program: [$got], not [qemu-i386]"
  echo "-- the handlers that take an i386 program: found"
  check_probe_runner
}

# The probe's outcome as the decision reads it, from real executions: a
# program that runs gives its status; one the kernel refuses (an ELF file for
# a machine no one has) gives 126 and "Exec format error", not what a shell
# makes of it when taking it for a script.
check_probe_runner() {
  local dir out ran=0 status=0
  dir=$(mktemp -d /tmp/tavo-rig-runner.XXXXXX)
  printf '#!/bin/sh\nexit 42\n' >"$dir/runs"
  i386_write_probe "$dir/foreign"
  printf '\xff\xff' | dd of="$dir/foreign" bs=1 seek=18 conv=notrunc status=none
  chmod 0700 "$dir/runs" "$dir/foreign"
  i386_run_probe "$dir/runs" >/dev/null 2>&1 || ran=$?
  out=$(i386_run_probe "$dir/foreign" 2>&1) || status=$?
  rm -rf --one-file-system "$dir"
  [ "$ran" = 42 ] || fail "a program that runs: status $ran, not 42"
  if [ "$status" != 126 ] || [ "$out" != "Exec format error" ]; then
    fail "a program the kernel refuses: status $status, \"$out\", not 126, \"Exec format error\""
  fi
  [ "$(i386_decide 0 "$status" "$out" - -)" = emulate ] || fail "a refused program does not lead to the emulator"
  echo "-- the probe's runner: a program's status, the kernel's refusal"
}

# The exit trap's undo list: a mount and links, some already undone.
check_undo_list() {
  local dir
  dir=$(mktemp -d /tmp/tavo-rig-undo.XXXXXX)
  mkdir "$dir/drive" "$dir/devices"
  mount -t tmpfs -o size=16k tmpfs "$dir/drive" || fail "cannot mount a tmpfs to check the undo list"
  ln -s "$dir/drive" "$dir/devices/t:"
  ln -s "$dir/drive" "$dir/devices/u:"
  ln -s /elsewhere "$dir/devices/v:"
  printf 'link\t%s\t%s\nmount\t%s\nlink\t%s\t\nlink\t%s\t/elsewhere\nmount\t%s\n' \
    "$dir/devices/t:" /former "$dir/drive" "$dir/devices/u:" "$dir/devices/v:" "$dir/gone" >"$dir/undo"
  rig_undo "$dir/undo"
  local problem=
  ! mountpoint -q "$dir/drive" || { umount -l "$dir/drive"; problem="the tmpfs is still mounted"; }
  [ "$(readlink "$dir/devices/t:")" = /former ] || problem+=" t: does not point to its former place"
  [ ! -L "$dir/devices/u:" ] || problem+=" u: (no former link) is still there"
  [ "$(readlink "$dir/devices/v:")" = /elsewhere ] || problem+=" v: changed"
  rm -rf --one-file-system "$dir"
  [ -z "$problem" ] || fail "the undo list: $problem"
  echo "-- the exit trap's undo list: mount and links undone"
}

# A T: link the prefix had is the same after the full-disk tests.
check_former_drive_link() {
  local log=$1/former-link.log
  # shellcheck disable=SC2016
  bash scripts/with-wine.sh bash -c 'ln -s /tmp/elsewhere "$WINEPREFIX/dosdevices/t:" &&
    ctest --preset win64 -R DiskFull && echo "t: -> $(readlink "$WINEPREFIX/dosdevices/t:")"' >"$log" 2>&1 ||
    fail "the full-disk tests with a T: link failed: $(tail -20 "$log")"
  grep -qx 't: -> /tmp/elsewhere' "$log" || fail "the prefix's T: link was not put back: $(grep '^t: ' "$log")"
  echo "-- the full-disk tests put back the prefix's own T: link"
}

# The X servers the rig starts let in only the clients given their authority:
# the tests' Wine runs as root.
check_closed_displays() {
  local dir=$1/displays kind
  mkdir "$dir"
  for kind in xvfb xorg; do
    bash -c '
      source scripts/xorg-session.sh
      if [ "$1" = xvfb ]; then xvfb_start "$2"; trap xvfb_stop EXIT; else xorg_start "$2"; trap xorg_stop EXIT; fi
      xdpyinfo >/dev/null || { echo "the client with the authority was refused"; exit 1; }
      if XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1; then echo "a client without the authority got in"; exit 1; fi
      if setpriv --reuid=nobody --regid=nogroup --clear-groups xdpyinfo >/dev/null 2>&1; then echo "another user got in"; exit 1; fi' \
      check "$kind" "$dir" >"$dir/$kind.log" 2>&1 || fail "$kind's display: $(tail -5 "$dir/$kind.log")"
  done
  echo "-- the displays of the Wine sessions let in no other user"
}

# After SIGKILL nothing runs the exit traps: the README's one command must
# undo what is left, once the run has ended. The kernel ends the processes of
# the run's namespaces after the run's own: until the last is gone, its folder
# counts as a live run's.
undo_if_killed() {
  local signal=$1 tag=$2
  [ "$signal" = KILL ] || return 0
  wait_until 60 "[ -z \"\$(leftovers '$tag')\" ]" || fail "the run killed by SIGKILL still has processes: $(leftovers "$tag")"
  bash scripts/test.sh --undo
}

# Ctrl+C (SIGINT) or SIGKILL, sent to the whole run while a full-disk test
# holds its tmpfs, which only the run's own mount namespace sees.
check_stopped_full_disk() {
  local signal=$1 log=$2/full-disk-$1.log tag=full-disk-$1-$$ dir
  start_run "$tag" "$log" bash scripts/with-wine.sh ctest --preset win64 -R DiskFull
  local pid=$RUN_PID
  wait_until 120 "grep -q '^-- run folder ' '$log'" || fail "the full-disk run did not start its session: $(tail -5 "$log")"
  dir=$(sed -n 's/^-- run folder //p' "$log")
  # The test records its tmpfs just before mounting it and holds it for about
  # a second: look often.
  local inside
  wait_until 120 "inside=\$(pgrep -f -- '--inside $dir' | head -n 1) && [ -n \"\$inside\" ]" ||
    fail "the full-disk run did not enter its namespaces: $(tail -5 "$log")"
  tmpfs_mounted() {
    local point
    point=$(sed -n 's/^mount\t//p' "$dir/undo" 2>/dev/null | tail -n 1)
    [ -n "$point" ] || return 1
    # The mount table names the folder by its real path (drive C: is a link).
    point=$(realpath -m "$point")
    P=$point awk '$5 == ENVIRON["P"] { found = 1 } END { exit !found }' "/proc/$inside/mountinfo" 2>/dev/null
  }
  WAIT_STEP=0.02 wait_until 300 tmpfs_mounted ||
    fail "the full-disk test mounted nothing under $dir: $(tail -5 "$log")"
  kill "-$signal" -- "-$pid"
  end_of_run "$pid" 120
  [ "$RUN_STATUS" -ne 0 ] || fail "the full-disk run stopped by SIG$signal ended as if it had passed"
  undo_if_killed "$signal" "$tag"
  assert_nothing_left "a run stopped by SIG$signal in the full-disk test" "$tag" "$dir"
}

# A run folder is cleared only when its run has ended: the undo command keeps
# the folder of a run that goes on.
check_live_folder_kept() {
  local logs=$1 holder dir
  # shellcheck disable=SC2016
  bash -c 'source scripts/wine-session.sh; run_folder_new live; echo "$RUN_DIR" >"$1"; exec sleep 300' \
    check "$logs/live-folder" &
  holder=$!
  wait_until 30 "[ -s '$logs/live-folder' ]" || fail "no run folder was made"
  dir=$(cat "$logs/live-folder")
  bash scripts/test.sh --undo >"$logs/undo-live.log" 2>&1
  [ -d "$dir" ] || fail "the undo command removed the folder of a run that goes on"
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  bash scripts/test.sh --undo >>"$logs/undo-live.log" 2>&1
  [ ! -e "$dir" ] || fail "the undo command left the folder of a run that has ended"
  echo "-- the undo command: a live run's folder kept, an ended one's removed"
}

# Ctrl+C (SIGINT) or SIGKILL, sent to the whole run while the 32-bit tests run.
check_stopped_32() {
  local signal=$1 log=$2/stopped-32-$1.log tag=stopped-32-$1-$$ dir
  # Emulated even where the machine runs 32-bit code: the handler is what
  # most needs undoing.
  start_run "$tag" "$log" env TAVO_32_EMULATE=1 TAVO_32_BUILT=1 TAVO_CTEST_ARGS="-R $ONE_TEST" bash scripts/test32.sh
  local pid=$RUN_PID
  wait_until 900 "grep -q 'Start *[0-9]*: ' '$log'" ||
    { kill -KILL -- "-$pid"; fail "the 32-bit run did not reach its tests: $(tail -5 "$log")"; }
  dir=$(sed -n 's/^-- run folder //p' "$log")
  [ -n "$(leftovers "$tag")" ] || fail "the 32-bit run's processes cannot be seen"
  local machine inside
  machine=$(find "$BINFMT" -maxdepth 1 -name 'tavo-i386-*' 2>/dev/null)
  if grep -q "registered in the run's own binfmt_misc" "$log"; then
    # Where the kernel allows it, the handler is the run's alone.
    [ -z "$machine" ] || fail "a run with a binfmt_misc of its own registered a handler for the machine: $machine"
    inside=$(pgrep -f -- "--inside $dir" | head -n 1)
    if [ -z "$inside" ] || [ ! -e "/proc/$inside/root/proc/sys/fs/binfmt_misc/tavo-i386" ]; then
      fail "the emulated run has no handler in its own binfmt_misc"
    fi
  else
    [ -n "$machine" ] || fail "the emulated run registered no handler"
  fi
  kill "-$signal" -- "-$pid"
  end_of_run "$pid" 120
  [ "$RUN_STATUS" -ne 0 ] || fail "the 32-bit run stopped by SIG$signal ended as if it had passed"
  undo_if_killed "$signal" "$tag"
  assert_nothing_left "a run stopped by SIG$signal in the 32-bit tests" "$tag" "$dir"
}

# Two 32-bit runs together: the first is held while it has the lock, the
# second is started then and must wait for it; both pass.
check_concurrent_32() {
  local logs=$1 first second hold=$1/hold
  mkfifo "$hold"
  start_run "together-1-$$" "$logs/together-1.log" env TAVO_RIG_HOLD="$hold" TAVO_32_BUILT=1 TAVO_CTEST_ARGS="-R $ONE_TEST" bash scripts/test32.sh
  first=$RUN_PID
  wait_until 900 "grep -q 'holding the lock' '$logs/together-1.log'" ||
    { kill -KILL -- "-$first"; fail "the first run never held the lock: $(tail -5 "$logs/together-1.log")"; }
  start_run "together-2-$$" "$logs/together-2.log" env TAVO_32_BUILT=1 TAVO_CTEST_ARGS="-R $ONE_TEST" bash scripts/test32.sh
  second=$RUN_PID
  wait_until 120 "grep -q 'waiting for it to end' '$logs/together-2.log'" ||
    { kill -KILL -- "-$first" "-$second"; fail "the second run did not wait for the first: $(tail -5 "$logs/together-2.log")"; }
  echo go >"$hold"
  end_of_run "$first" 900
  [ "$RUN_STATUS" = 0 ] || fail "the first of two runs together failed: $(tail -20 "$logs/together-1.log")"
  end_of_run "$second" 900
  [ "$RUN_STATUS" = 0 ] || fail "the second of two runs together failed: $(tail -20 "$logs/together-2.log")"
  local log
  for log in "$logs"/together-*.log; do
    if grep -q -- '-> native$' "$log" && grep -q 'QEMU registered' "$log"; then
      fail "a run that found 32-bit code running natively registered the emulator all the same"
    fi
  done
  assert_nothing_left "two 32-bit runs together" "together-1-$$"
  assert_nothing_left "two 32-bit runs together" "together-2-$$"
  echo "-- two 32-bit runs together: both passed, one waited for the other"
}

scenarios() {
  local logs
  logs=$(mktemp -d /tmp/tavo-rig.XXXXXX)
  # shellcheck disable=SC2064
  trap "rm -rf --one-file-system '$logs'" EXIT
  check_decisions
  check_undo_list
  check_closed_displays "$logs"
  check_former_drive_link "$logs"
  check_stopped_full_disk INT "$logs"
  check_stopped_full_disk KILL "$logs"
  check_live_folder_kept "$logs"
  if [ "${TAVO_SKIP_32:-}" = 1 ] || [ "$(id -u)" -ne 0 ]; then
    echo "!! SKIPPED: the 32-bit runs of the rig check (TAVO_SKIP_32=1 or not root)" >&2
    return 0
  fi
  check_stopped_32 INT "$logs"
  check_stopped_32 KILL "$logs"
  check_concurrent_32 "$logs"
}

case "${1:-}" in
  snapshot) state >"$2" ;;
  compare)
    now=$(state)
    if ! diff -u "$2" - <<<"$now" >&2; then fail "the machine is not as the test command found it (above: - before, + after)"; fi
    echo "-- the machine is as the test command found it: binfmt_misc, mounts, paths others may write"
    ;;
  scenarios) scenarios ;;
  *)
    echo "usage: scripts/check-rig.sh snapshot FILE | compare FILE | scenarios" >&2
    exit 2
    ;;
esac
