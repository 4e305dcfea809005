#!/usr/bin/env bash
# Checks the test rig: that its sandbox (rig/sandbox.sh) holds, seen from
# outside. Run by scripts/test.sh:
#   scripts/check-rig.sh watch DIR TOP   samples the process table until
#       stopped (SIGTERM) or TOP ends: every process under TOP (the test
#       command), with its user; writes DIR/seen
#   scripts/check-rig.sh report DIR      fails when one of them ran as root
#       (other than the set-up's few), or when the sample missed the X
#       servers, Wine, the window manager, the web server or the browser, or
#       when root made a file in a userland
#   scripts/check-rig.sh inside          (in the sandbox) the 32-bit probe's
#       decision table and runner
#   scripts/check-rig.sh scenarios [NAME...]   (root) another user (uid 65534)
#       against a live run: no display, page, process, cache or folder of it
#       to reach; runs stopped by SIGINT and by SIGKILL in the full-disk test
#       and in the 32-bit tests; two runs of two users at once, one held
#       until the other has passed; each leaves nothing behind
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source rig/second-wine-root.sh # and rig/i386-root.sh
source rig/identity.sh

# One short end-to-end test for the runs of the scenarios.
ONE_TEST=TavoTest.MakeWritesTheShortcutAndSaysSo
STRANGER=65534

fail() {
  echo "check-rig: FAILED: $*" >&2
  exit 1
}

# --- The process table while the test command runs.

watch() {
  exec python3 - "$1" "$2" <<'PYTHON'
import collections, os, signal, sys, time
out, top = sys.argv[1], int(sys.argv[2])
me, host_users = os.getpid(), os.readlink("/proc/self/ns/user")
seen = collections.Counter()
stopped = False
def stop(*_):
    global stopped
    stopped = True
signal.signal(signal.SIGTERM, stop)
def read(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    comm, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
    with open(f"/proc/{pid}/status") as f:
        uids = next(line for line in f if line.startswith("Uid:")).split()[1:3]
    inside = os.readlink(f"/proc/{pid}/ns/user") != host_users
    return int(rest[1]), comm, "0" if "0" in uids else uids[1], inside
# Also ends with the command when that is killed too hard to stop it.
while not stopped and os.path.exists(f"/proc/{top}"):
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                table[int(name)] = read(name)
            except (OSError, StopIteration, ValueError):
                pass
    children = collections.defaultdict(list)
    for pid, (ppid, *_) in table.items():
        children[ppid].append(pid)
    pending = [top]
    while pending:
        for child in children[pending.pop()]:
            if child != me:
                _, comm, uid, inside = table[child]
                seen[(uid, "sandbox" if inside else "machine", comm)] += 1
                pending.append(child)
    time.sleep(0.5)
with open(os.path.join(out, "seen"), "w") as f:
    for (uid, where, comm), count in sorted(seen.items()):
        f.write(f"{uid}\t{where}\t{comm}\t{count}\n")
PYTHON
}

# Root's own part of the command: the shell that starts the sandbox and what
# it calls before it drops to the ordinary user, and, where the emulator is
# registered machine-wide around the 32-bit part, what takes its lock and
# removes it after.
ROOT_SET_UP='^(bash|find|chown|mkdir|getent|cut|id|setpriv|unshare|env|dirname|mount|test|flock|chmod|umount|rm)$'

report() {
  local seen=$1/seen kind
  [ -s "$seen" ] || fail "the process table was not sampled"
  local root_work
  root_work=$(awk -F'\t' -v allowed="$ROOT_SET_UP" '$1 == 0 && ($2 == "sandbox" || $3 !~ allowed)' "$seen")
  [ -z "$root_work" ] || fail "processes of the test command ran as root: $root_work"
  # What the sample must have caught, as the ordinary user, for the above to
  # mean anything.
  for kind in Xvfb Xorg 'wineserver(64)?' openbox websockify 'chrom(e|ium)' ctest; do
    awk -F'\t' -v kind="^$kind\$" '$1 != 0 && $3 ~ kind { found = 1 } END { exit !found }' "$seen" ||
      fail "the sample of the process table never caught $kind"
  done
  # Made without root: a file of root's in a userland would show otherwise.
  local userland
  for userland in "$I386_ROOT" "$SECOND_ROOT"; do
    [ -d "$userland" ] || continue
    [ -z "$(find "$userland" -xdev -user 0 -print -quit)" ] || fail "root made files in $userland"
  done
  echo "-- the userlands hold no file of root's: made by $(stat -c %U "$TAVO_CACHE") in its user namespaces"
  echo "-- the test command's processes, sampled twice a second: none ran as root but the set-up's shell;" \
    "users seen: $(cut -f1 "$seen" | sort -u | tr '\n' ' ')"
  awk -F'\t' '$1 != 0 && $3 ~ /^(Xvfb|Xorg|wineserver|openbox|websockify|chrom|ctest|cmake|qemu-i386|Tavo.exe)/ { print "   uid " $1 " (" $2 "): " $3 }' "$seen" | sort -u
}

# --- The 32-bit probe (pure functions; run in the sandbox).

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

  # The mirrors the userlands are made from, over a table of apt sources.
  python3 rig/test_debian_sources.py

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
  check_parts
  check_uid_choice
}

# Whether PLAN (the test command's parts, separated by spaces) keeps a
# machine-wide emulator to the 32-bit part alone, for MODE: registered right
# before it and removed right after, after every other part has run without
# it; where MODE needs none, none is registered.
plan_is_right() {
  local mode=$1 plan=$2
  if [ "$mode" = machine ]; then
    [[ " $plan " == *" register 32-bit release "* ]] && [ "$(grep -o register <<<"$plan" | wc -l)" = 1 ] &&
      [[ "$plan" == main* ]]
  else
    [ "$plan" = all ]
  fi
}

# The test command's parts for each way of running 32-bit code.
check_parts() {
  local rows=(
    "machine|register main 32-bit release|no"
    "machine|main register 32-bit release register|no"
    "native|main register 32-bit release|no"
    "native|main 32-bit|no"
    "native|all|yes"
    "machine|all|no"
    "machine|main register 32-bit release|yes"
  )
  local row mode plan want got
  for row in "${rows[@]}"; do
    IFS='|' read -r mode plan want <<<"$row"
    got=no
    ! plan_is_right "$mode" "$plan" || got=yes
    [ "$got" = "$want" ] || fail "the parts [$plan] under $mode judged $got"
  done
  for mode in native existing private machine; do
    plan=$(i386_parts "$mode" | tr '\n' ' ')
    plan_is_right "$mode" "${plan% }" || fail "the test command's parts under $mode: [$plan]"
  done
  echo "-- the test command's parts: a machine-wide emulator only around the 32-bit part"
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

# --- Runs seen from outside (root).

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

# The processes of the run tagged TAG (root reads every environment; the
# sandbox keeps the TAVO_ settings), one "PID COMMAND" a line.
tagged() {
  local tag=$1 dir
  for dir in /proc/[0-9]*; do
    if grep -qzx "TAVO_RIG_TAG=$tag" "$dir/environ" 2>/dev/null; then
      echo "${dir#/proc/} $(tr '\0' ' ' 2>/dev/null <"$dir/cmdline" | cut -c1-80)"
    fi
  done
}

# Starts CMD... as a run of its own, tagged TAG; sets RUN_PID. Job control
# gives it a process group of its own, for a signal to reach all of it as
# Ctrl+C would, and keeps SIGINT as it is (a background job of a shell
# without job control would ignore it). SIGINT is also set back to its
# default for the run: this check may itself have been started with it
# ignored (a background job, as CI may start the test command), which the run
# would inherit and no trap of a shell could undo. Standard input: IN.
start_run() {
  local tag=$1 log=$2 in=$3
  shift 3
  set -m
  env --default-signal=INT TAVO_RIG_TAG="$tag" "$@" <"$in" >"$log" 2>&1 &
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

# What the machine shows of the run tagged TAG, as far as a run could have
# made it (scripts/machine_view.py): for the users the runs run as
# (RUN_OWNERS: the sandbox's, the userlands' maker, the second user).
machine_view() {
  # shellcheck disable=SC2086
  python3 scripts/machine_view.py "$BINFMT" "$1" $RUN_OWNERS
}

# Nothing of the run tagged TAG is left: no process, and the machine shows
# what it showed before it (BEFORE: machine_view's output).
assert_nothing_left() {
  local what=$1 tag=$2 before=$3 left
  wait_until 60 "[ -z \"\$(tagged '$tag')\" ]" || fail "$what left processes: $(tagged "$tag")"
  if ! left=$(diff <(echo "$before") <(machine_view "$tag")); then
    fail "$what changed the machine (< before, > after): $left"
  fi
  echo "-- $what: nothing left behind"
}

stranger() { setpriv --reuid="$STRANGER" --regid="$STRANGER" --clear-groups "$@"; }

# Another user against a live run (scripts/run.sh in the sandbox: a display,
# a VNC server, a web page, Wine and Tavo), stopped once the checks are done.
check_stranger() {
  local logs=$1 log=$1/live.log tag=live-$$ before pid port display now
  before=$(machine_view "$tag")
  start_run "$tag" "$log" /dev/null bash rig/sandbox.sh bash scripts/run.sh
  pid=$RUN_PID
  wait_until 300 "grep -q '^ *http://127.0.0.1:[0-9]*/' '$log'" ||
    { kill -KILL -- "-$pid"; fail "the live run printed no address: $(tail -5 "$log")"; }
  port=$(sed -n 's|^ *http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log" | head -n 1)
  display=$(sed -n 's/.*virtual display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$display" ] || { kill -KILL -- "-$pid"; fail "the live run named no display: $(tail -5 "$log")"; }
  wait_until 300 "[[ \"\$(tagged '$tag')\" == *Tavo.exe* ]]" || { kill -KILL -- "-$pid"; fail "the live run's Tavo did not start"; }

  now=$(machine_view "$tag")
  [ "$now" = "$before" ] || { kill -KILL -- "-$pid"; fail "the live run shows on the machine: $(diff <(echo "$before") <(echo "$now"))"; }
  local problems=()
  stranger xdpyinfo -display "$display" >/dev/null 2>&1 && problems+=("connected to display $display")
  stranger python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)' "$port" 2>/dev/null &&
    problems+=("connected to the page's port $port")
  local process signalled=0 count=0
  while read -r process _; do
    count=$((count + 1))
    if stranger kill -0 "$process" 2>/dev/null; then signalled=$((signalled + 1)); fi
    if stranger ls "/proc/$process/root/tmp" >/dev/null 2>&1; then problems+=("looked into the run's /tmp through process $process"); fi
  done < <(tagged "$tag")
  [ "$signalled" = 0 ] || problems+=("signalled $signalled of the run's $count processes")
  local place
  for place in "$TAVO_ROOT_STATE" "$TAVO_CACHE" "$I386_ROOT" "$SECOND_ROOT" "$root/build" "$root/build/win64"; do
    [ -d "$place" ] || continue
    if stranger touch "$place/tavo-stranger" 2>/dev/null; then problems+=("wrote into $place"); rm -f "$place/tavo-stranger"; fi
  done
  for place in "$TAVO_ROOT_STATE/lock" "$TAVO_CACHE/i386.lock" "$SECOND_LOCK"; do
    [ -e "$place" ] || continue
    if stranger flock -n -s "$place" true 2>/dev/null; then problems+=("held a lock on $place"); fi
  done
  kill -INT -- "-$pid"
  end_of_run "$pid" 60
  [ ${#problems[@]} = 0 ] || fail "another user (uid $STRANGER) against a live run: ${problems[*]}"
  echo "-- another user (uid $STRANGER) against a live run ($count processes): no display, page or process" \
    "of it to reach, no cache or folder to write or lock"
  assert_nothing_left "the live run, stopped by SIGINT" "$tag" "$before"
}

# Ctrl+C (SIGINT) or SIGKILL, sent to the whole run while a full-disk test
# holds its tmpfs, which only the run's own mount namespace sees.
check_stopped_full_disk() {
  local signal=$1 log=$2/full-disk-$1.log tag=full-disk-$1-$$ before pid
  before=$(machine_view "$tag")
  start_run "$tag" "$log" /dev/null bash scripts/with-wine.sh ctest --preset win64 -R DiskFull
  pid=$RUN_PID
  # The test holds its tmpfs for about a second: look often.
  full_disk_mounted() {
    local process
    while read -r process _; do
      grep -q ' - tmpfs tmpfs .*size=96k' "/proc/$process/mountinfo" 2>/dev/null && return 0
    done < <(tagged "$tag")
    return 1
  }
  WAIT_STEP=0.02 wait_until 300 full_disk_mounted ||
    { kill -KILL -- "-$pid"; fail "the full-disk test mounted nothing: $(tail -5 "$log")"; }
  kill "-$signal" -- "-$pid"
  end_of_run "$pid" 120
  [ "$RUN_STATUS" -ne 0 ] || fail "the full-disk run stopped by SIG$signal ended as if it had passed"
  assert_nothing_left "a run stopped by SIG$signal in the full-disk test" "$tag" "$before"
}

# Ctrl+C (SIGINT) or SIGKILL, sent to the whole run while the 32-bit tests
# run, emulated even where the machine runs 32-bit code: the emulator's
# handler must be the run's alone.
check_stopped_32() {
  local signal=$1 log=$2/stopped-32-$1.log tag=stopped-32-$1-$$ before pid dir inside
  before=$(machine_view "$tag")
  start_run "$tag" "$log" /dev/null env TAVO_32_EMULATE=1 TAVO_32_BUILT=1 TAVO_CTEST_ARGS="-R $ONE_TEST" bash scripts/test32.sh
  pid=$RUN_PID
  wait_until 900 "grep -q 'Start *[0-9]*: ' '$log'" ||
    { kill -KILL -- "-$pid"; fail "the 32-bit run did not reach its tests: $(tail -5 "$log")"; }
  dir=$(sed -n 's/^-- run folder //p' "$log")
  if grep -q "registered in the run's own binfmt_misc" "$log"; then
    inside=$(pgrep -f -- "--inside $dir" | head -n 1)
    if [ -z "$inside" ] || [ ! -e "/proc/$inside/root/proc/sys/fs/binfmt_misc/tavo-i386" ]; then
      kill -KILL -- "-$pid"
      fail "the emulated run has no handler in its own binfmt_misc"
    fi
  elif [ -z "$(find "$BINFMT" -maxdepth 1 -name 'tavo-i386-*')" ]; then
    kill -KILL -- "-$pid"
    fail "the emulated run registered no handler"
  fi
  kill "-$signal" -- "-$pid"
  end_of_run "$pid" 120
  [ "$RUN_STATUS" -ne 0 ] || fail "the 32-bit run stopped by SIG$signal ended as if it had passed"
  assert_nothing_left "a run stopped by SIG$signal in the 32-bit tests" "$tag" "$before"
}

# Ids a second user may take, in order: none of an account, a group or a
# range of subordinate ids in the files PASSWD GROUP SUBUID SUBGID, and left
# by Debian to local use: above 65535 (Debian Policy 9.2.2 "UID and GID
# classes": 60000-64999 are allocated globally by base-passwd, 65000-65533
# reserved, 65534 is nobody) and below the first subordinate id useradd hands
# out (SUB_UID_MIN and SUB_GID_MIN in LOGIN_DEFS, default 100000).
uid_candidates() {
  awk -F'[:[:space:]]+' '
    FILENAME == ARGV[1] || FILENAME == ARGV[2] { taken[$3] = 1; next }
    FILENAME == ARGV[3] || FILENAME == ARGV[4] { if ($2 ~ /^[0-9]+$/) { first[++ranges] = $2; last[ranges] = $2 + $3 - 1 }; next }
    $1 == "SUB_UID_MIN" || $1 == "SUB_GID_MIN" { if ($2 + 0 < top) top = $2 + 0 }
    BEGIN { top = 100000 }
    END {
      for (uid = 65536; uid < top; uid++) {
        if (uid in taken) continue
        free = 1
        for (r = 1; r <= ranges; r++) if (uid >= first[r] && uid <= last[r]) { free = 0; break }
        if (free) print uid
      }
    }' "$@"
}

# The ids the second user of the two runs may take: candidates that no
# account of the name service (getent) and no process has either. FILES:
# uid_candidates' (the machine's by default).
unused_uids() {
  local uid files=("$@")
  [ ${#files[@]} -gt 0 ] || files=(/etc/passwd /etc/group /etc/subuid /etc/subgid /etc/login.defs)
  while read -r uid; do
    getent passwd "$uid" >/dev/null && continue
    getent group "$uid" >/dev/null && continue
    [ -z "$(ps -o pid= -u "$uid" 2>/dev/null)" ] || continue
    echo "$uid"
  done < <(uid_candidates "${files[@]}")
}

unused_uid() {
  local uid
  read -r uid < <(unused_uids "$@") && echo "$uid"
}

# Sets SECOND_USER to an unused id held for this check by a lock of root's
# (in its own folder): the check of another test command beside this one
# takes the next.
take_second_user() {
  local uid
  identity_own_folder "$TAVO_ROOT_STATE"
  while read -r uid; do
    exec {SECOND_USER_FD}>>"$TAVO_ROOT_STATE/second-user-$uid.lock"
    if flock -n "$SECOND_USER_FD"; then
      SECOND_USER=$uid
      return
    fi
    exec {SECOND_USER_FD}>&-
  done < <(unused_uids)
  return 1
}

# Where the second user's id comes from, over made-up account files.
check_uid_choice() {
  local dir rows row passwd subuid defs want got
  dir=$(mktemp -d /tmp/tavo-rig-uids.XXXXXX)
  # passwd lines|subuid lines|login.defs line|the id wanted ("-": none)
  rows=(
    "||SUB_UID_MIN 100000|65536"
    "u:x:65536:65536::/:/bin/sh|x:65537:2|SUB_UID_MIN 100000|65539"
    "u:x:64000:64000::/:/bin/sh|x:100000:65536|SUB_UID_MIN 100000|65536"
    "||SUB_UID_MIN 65536|-"
    "||SUB_GID_MIN 65538|65536"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r passwd subuid defs want <<<"$row"
    printf '%s\n' "$passwd" >"$dir/passwd"
    printf 'g:x:65537:\n' >"$dir/group"
    printf '%s\n' "${subuid:+s$subuid}" >"$dir/subuid"
    : >"$dir/subgid"
    printf '%s\n' "$defs" >"$dir/login.defs"
    got=$(unused_uid "$dir/passwd" "$dir/group" "$dir/subuid" "$dir/subgid" "$dir/login.defs" 2>/dev/null) || got=-
    [ "$got" = "$want" ] || { rm -rf --one-file-system "$dir"; fail "the second user's id for [$row]: $got, not $want"; }
  done
  rm -rf --one-file-system "$dir"
  echo "-- the second user's id: above Debian's reserved ids, below the subordinate ones, no one's: ${#rows[@]} cases"
}

# Runs CMD... as the owner of PATH (in the work tree), without groups or
# root's environment: what root reads of a folder another user controls,
# that user could read. A work tree that user cannot enter (a clone in
# /root) is made reachable in a mount namespace of its own first, as the
# sandbox does.
as_owner_of() {
  local path=$1 owner group closed
  shift
  owner=$(stat -c %u "$path") group=$(stat -c %g "$path")
  [ "$owner" != 0 ] || { "$@"; return; }
  local drop=(setpriv --reuid="$owner" --regid="$group" --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent "$@")
  closed=$(identity_first_closed_folder "$root" "$owner" "$group")
  [ -n "$closed" ] || { "${drop[@]}"; return; }
  # shellcheck disable=SC2016
  unshare --mount --propagation private bash -c 'source "$1/rig/identity.sh" && identity_open_way "$2" "$1" && shift 2 && exec "$@"' \
    open-way "$root" "$closed" "${drop[@]}"
}

# A copy of the work tree for the user UID, in a folder of its own that only
# it may enter (removed with the check's folder): the files Git tracks, and
# the 64-bit build. Each side is read as its owner and written as UID; the
# folder's path is printed.
copy_for_user() {
  local uid=$1 tree
  tree=$(mktemp -d /var/tmp/tavo-rig-tree.XXXXXX)
  echo "$tree" >>"$TREES"
  chown "$uid:$uid" "$tree"
  as_user() { setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent "$@"; }
  # shellcheck disable=SC2016
  as_owner_of "$root" bash -c 'cd "$1" && git ls-files -z | tar --null -T - -cf -' tracked "$root" |
    as_user tar -C "$tree" -xf - || return 1
  as_user mkdir "$tree/build" || return 1
  as_owner_of "$root/build" tar -C "$root/build" -cf - win64 | as_user tar -C "$tree/build" -xf - || return 1
  echo "$tree"
}

# Two runs at once by two users, each in a work tree of its own (the second a
# copy with the Windows build), on the same end-to-end test (run by its
# program: the copy's CTest files name the first tree): the first passes and
# is held there until the second has passed too.
check_two_users() {
  local logs=$1 other tree hold=$1/two.hold before_first before_second first second
  take_second_user || fail "no unused user id for a second user"
  other=$SECOND_USER
  RUN_OWNERS="$RUN_OWNERS $other"
  before_first=$(machine_view "two-1-$$") before_second=$(machine_view "two-2-$$")
  tree=$(copy_for_user "$other") || fail "the work tree was not copied for uid $other"
  mkfifo "$hold"
  # shellcheck disable=SC2016
  start_run "two-1-$$" "$logs/two-1.log" "$hold" bash scripts/with-wine.sh bash -c \
    'wine build/win64/bin/tavo_e2e_tests.exe --gtest_filter="$1" && echo "-- passed; held" && read -r _' check "$ONE_TEST"
  first=$RUN_PID
  # The fifo opens for the first run once it is written to: keep it open.
  exec {hold_fd}>"$hold"
  wait_until 300 "grep -q '^-- passed; held' '$logs/two-1.log'" ||
    { kill -KILL -- "-$first"; fail "the first of two runs did not pass: $(tail -20 "$logs/two-1.log")"; }
  # shellcheck disable=SC2016
  start_run "two-2-$$" "$logs/two-2.log" /dev/null setpriv --reuid="$other" --regid="$other" --clear-groups \
    env -i TAVO_RIG_TAG="two-2-$$" PATH=/usr/bin:/bin HOME=/nonexistent bash -c 'cd "$1" &&
      exec bash scripts/with-wine.sh wine build/win64/bin/tavo_e2e_tests.exe --gtest_filter="$2"' check "$tree" "$ONE_TEST"
  second=$RUN_PID
  end_of_run "$second" 300
  [ "$RUN_STATUS" = 0 ] || { kill -KILL -- "-$first"; fail "the second user's run failed beside the first: $(tail -20 "$logs/two-2.log")"; }
  kill -0 "$first" 2>/dev/null || fail "the first run did not wait for the second"
  echo go >&"$hold_fd"
  exec {hold_fd}>&-
  end_of_run "$first" 120
  [ "$RUN_STATUS" = 0 ] || fail "the first of two runs failed: $(tail -20 "$logs/two-1.log")"
  echo "-- two runs of two users at once (the second as uid $other): both passed, the first held until the second had"
  assert_nothing_left "the first user's run" "two-1-$$" "$before_first"
  assert_nothing_left "the second user's run" "two-2-$$" "$before_second"
}

# Root copying a file out of a folder another user controls (uid 65534), as
# scripts/screenshot.sh does with build/screenshot.png (scripts/copy_out.py):
# that user's own regular file is copied; a link, a hard link to a file only
# root may read, a pipe, or a folder that is a link, is refused and the
# output stays as it was.
check_copy_out() {
  local dir=$1/copy-out row kind want got
  mkdir -m 0755 "$dir" "$dir/place"
  echo secret >"$dir/secret"
  chmod 0600 "$dir/secret"
  chown "$STRANGER:$STRANGER" "$dir/place"
  local rows=("file|copied" "link|refused" "hard link|refused" "pipe|refused" "folder link|refused")
  for row in "${rows[@]}"; do
    IFS='|' read -r kind want <<<"$row"
    rm -rf --one-file-system "$dir/place/picture" "$dir/link-to-place"
    local folder=$dir/place
    case $kind in
      file) echo picture >"$dir/place/picture" ;;
      link) ln -s "$dir/secret" "$dir/place/picture" ;;
      # The kernel lets no one else make it (protected_hardlinks): root does.
      "hard link") ln "$dir/secret" "$dir/place/picture" ;;
      pipe) mkfifo "$dir/place/picture" ;;
      "folder link")
        # A folder of root's holding the secret under the picture's name.
        mkdir -p "$dir/root-folder"
        cp "$dir/secret" "$dir/root-folder/picture"
        chown "$STRANGER" "$dir/root-folder/picture"
        ln -s "$dir/root-folder" "$dir/link-to-place"
        folder=$dir/link-to-place
        ;;
    esac
    # Planted by that user: what it could make there is its own.
    [ "$kind" = "hard link" ] || [ "$kind" = "folder link" ] || chown -h "$STRANGER:$STRANGER" "$dir/place/picture"
    echo before >"$dir/output"
    got=refused
    timeout 10 python3 scripts/copy_out.py "$folder" picture "$STRANGER" "$dir/output" 2>/dev/null && got=copied
    [ "$got" = "$want" ] || fail "copying out a $kind: $got, not $want"
    case $got in
      copied) [ "$(cat "$dir/output")" = picture ] || fail "copying out a $kind: $(cat "$dir/output")" ;;
      refused) [ "$(cat "$dir/output")" = before ] || fail "a refused $kind changed the output: $(cat "$dir/output")" ;;
    esac
  done
  echo "-- root copying out of another user's folder: that user's regular file only (${#rows[@]} cases)"
}

# The userlands' maker (rig/maker.sh) behind a proxy: the host's proxy
# settings reach the commands it runs as its user, which apt reads them from;
# the rest of root's environment does not.
check_maker_proxy() {
  local out setting
  local settings=(http_proxy=http://127.0.0.1:3142/ https_proxy=http://127.0.0.1:3143/ "no_proxy=localhost,127.0.0.1"
    HTTP_PROXY=http://127.0.0.1:3144/ HTTPS_PROXY=http://127.0.0.1:3145/ ALL_PROXY=socks5://127.0.0.1:1080)
  out=$(env "${settings[@]}" SSH_AUTH_SOCK=/nonexistent/agent bash rig/maker.sh env) || fail "the maker did not run: $out"
  for setting in "${settings[@]}"; do
    grep -qxF -- "$setting" <<<"$out" || fail "the maker's command lacks $setting: $(grep -i proxy <<<"$out" | tr '\n' ' ')"
  done
  ! grep -q '^SSH_AUTH_SOCK=' <<<"$out" || fail "the maker's command got SSH_AUTH_SOCK"
  grep -qx "USER=$TAVO_SYSTEM_USER" <<<"$out" || fail "the maker's command did not run as $TAVO_SYSTEM_USER"
  echo "-- the userlands' maker keeps the host's proxy settings (${#settings[@]}), and nothing else of root's"
  check_maker_apt_proxy "$1"
}

# apt, run by the maker with http_proxy naming a one-shot proxy on loopback
# that logs the request it gets, asks that proxy for a mirror's index. The
# mirror is a loopback address too (refused), should apt go there itself.
check_maker_apt_proxy() {
  local dir=$1/proxy proxy port
  mkdir -m 0700 "$dir"
  python3 scripts/one_shot_proxy.py "$dir/port" "$dir/request" &
  proxy=$!
  wait_until 30 "[ -s '$dir/port' ]" || fail "the one-shot proxy did not start"
  port=$(cat "$dir/port")
  # shellcheck disable=SC2016
  env http_proxy="http://127.0.0.1:$port/" bash rig/maker.sh bash -c 'work=$(mktemp -d "$TAVO_CACHE/proxy-check.XXXXXX")
    trap "rm -rf --one-file-system "$work"" EXIT
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
    echo "deb [trusted=yes] http://127.0.0.2:9/debian bookworm main" >"$work/sources.list"
    apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=$(id -un)"       -o Acquire::Retries=0 update' >"$dir/apt.log" 2>&1 || true
  kill "$proxy" 2>/dev/null || true
  wait "$proxy" 2>/dev/null || true
  grep -q '^GET http://127\.0\.0\.2:9/debian/dists/bookworm/' "$dir/request" 2>/dev/null ||
    fail "apt, run by the maker, did not ask the proxy: $(tail -3 "$dir/apt.log")"
  echo "-- apt, run by the userlands' maker, asks the host's proxy: $(head -n 1 "$dir/request" | tr -d '\r')"
}

# The scenarios named (stranger, full-disk, two-users, 32-bit, copy-out,
# maker-proxy, sandbox), or all.
scenarios() {
  [ "$(id -u)" -eq 0 ] || {
    echo "!! SKIPPED: the rig's scenarios play another user, which needs root" >&2
    return 0
  }
  local logs names=("$@")
  identity_resolve
  identity_maker
  RUN_OWNERS="$RUN_UID $MAKER_UID"
  [ ${#names[@]} -gt 0 ] || names=(copy-out maker-proxy stranger full-disk two-users 32-bit sandbox)
  # The check's folder, root's alone, outside the machine's /tmp: another
  # run's check compares what that shows.
  logs=$(mktemp -d /var/tmp/tavo-rig.XXXXXX)
  # The folders of the work tree's copies, listed there (copy_for_user).
  TREES=$logs/trees
  : >"$TREES"
  # TAVO_RIG_KEEP_LOGS=1 keeps the runs' logs.
  if [ -n "${TAVO_RIG_KEEP_LOGS:-}" ]; then
    echo "-- logs in $logs" >&2
  else
    # shellcheck disable=SC2064
    trap "xargs -r -d '\\n' rm -rf --one-file-system <'$TREES'; rm -rf --one-file-system '$logs'" EXIT
  fi
  for name in "${names[@]}"; do
    case $name in
      stranger) check_stranger "$logs" ;;
      full-disk) check_stopped_full_disk INT "$logs" && check_stopped_full_disk KILL "$logs" ;;
      two-users) check_two_users "$logs" ;;
      copy-out) check_copy_out "$logs" ;;
      maker-proxy) check_maker_proxy "$logs" ;;
      sandbox)
        # The sandbox from inside, for a caller played by an id held as the
        # second user's is.
        take_second_user || fail "no unused user id for the sandbox's caller"
        python3 scripts/check_sandbox.py "$SECOND_USER"
        ;;
      32-bit)
        if [ "${TAVO_SKIP_32:-}" = 1 ]; then
          echo "!! SKIPPED: the 32-bit runs of the rig check (TAVO_SKIP_32=1)" >&2
        else
          check_stopped_32 INT "$logs" && check_stopped_32 KILL "$logs"
        fi
        ;;
      *) fail "no scenario $name" ;;
    esac
  done
}

case "${1:-}" in
  watch) watch "$2" "$3" ;;
  report) report "$2" ;;
  inside) check_decisions ;;
  scenarios) scenarios "${@:2}" ;;
  *)
    echo "usage: scripts/check-rig.sh watch DIR TOP | report DIR | inside | scenarios [NAME...]" >&2
    exit 2
    ;;
esac
