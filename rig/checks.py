"""The rig's check from outside the sandbox (root):

    python3 rig check watch DIR PID     the processes under PID, sampled twice a second into DIR/seen until
                                        SIGTERM or PID's end
    python3 rig check report DIR        fails on a process of it run as root but the set-up's, or on a kind of
                                        process the sample missed
    python3 rig check scenarios [NAME...]
                                        copy-out, maker-proxy, stranger, full-disk, two-users, 32-bit, sandbox
                                        (all by default); TAVO_RIG_KEEP_LOGS=1 keeps their logs"""

import collections
import contextlib
import difflib
import fcntl
import grp
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import common
import identity
import userlands

# The entry points the scenarios start, run from a work tree's top (the second user's copy too).
COMMANDS = {name: ("python3", "-B", "rig", name) for name in ("sandbox", "session", "maker")}
COMMANDS["run"] = ("sh", "scripts/run.sh")

BINFMT = "/proc/sys/fs/binfmt_misc"
ONE_TEST = "TavoTest.MakeWritesTheShortcutAndSaysSo"
STRANGER = 65534
STOPS = (signal.SIGINT, signal.SIGKILL)  # Ctrl+C, and a stop too hard to catch
CLEAN = ["env", "-i", "PATH=/usr/bin:/bin", "HOME=/nonexistent"]  # none of root's environment

# Root's own part of the test command: the program and what it calls before the drop to the ordinary user (a mount
# namespace for the run's /tmp and the way to a closed work tree, the drop itself, the emulator's registration).
ROOT_SET_UP = {"python3", "unshare", "mount", "umount", "setpriv"}
# What the sample must catch as the ordinary user for the above to mean anything: the X servers, Wine, the window
# manager, the web server, the browser and CTest.
KINDS = (("Xvfb",), ("Xorg",), ("wineserver", "wineserver64"), ("openbox",), ("websockify",), ("chrome", "chromium"),
         ("ctest",))
SHOWN = ("Xvfb", "Xorg", "wineserver", "openbox", "websockify", "chrom", "ctest", "cmake", "qemu-i386", "Tavo.exe")


class Failed(Exception):
    """A check that did not hold; its text says what was seen."""


# --- The process table while the test command runs.


def below(table, top, me):
    """The pids of table (pid -> Process) under top, but me and its own."""
    children = collections.defaultdict(list)
    for process in table.values():
        children[process.ppid].append(process.pid)
    pending, found = [top], []
    while pending:
        for child in children[pending.pop()]:
            if child != me:
                found.append(child)
                pending.append(child)
    return found


def watch(folder, top):
    host_users, me, seen = os.readlink("/proc/self/ns/user"), os.getpid(), collections.Counter()
    try:
        # Also ends with the command when that is killed too hard to stop it.
        while os.path.exists(f"/proc/{top}"):
            table = {process.pid: process for process in common.processes()}
            for process in (table[pid] for pid in below(table, top, me)):
                if process.user_namespace:  # else gone while read
                    where = "machine" if process.user_namespace == host_users else "sandbox"
                    seen[(process.uid, where, process.comm)] += 1
            time.sleep(0.5)
    except SystemExit:
        pass
    finally:
        with open(os.path.join(folder, "seen"), "w", encoding="utf-8") as file:
            file.writelines(f"{uid}\t{where}\t{comm}\t{count}\n" for (uid, where, comm), count in sorted(seen.items()))
    return 0


def read_seen(table):
    """(uid, where, comm) of each row of a seen table."""
    return [(int(row[0]), row[1], row[2]) for row in (line.split("\t") for line in table.splitlines() if line)]


def verdict(rows, allowed):
    """What is wrong with the seen rows: root in the sandbox or outside allowed, a kind never caught as a user."""
    if not rows:
        return ["the process table was not sampled"]
    problems = [f"{comm} ran as root ({where})" for uid, where, comm in rows
                if uid == 0 and (where == "sandbox" or comm not in allowed)]
    users = {comm for uid, _, comm in rows if uid != 0}
    return problems + [f"the sample never caught {'|'.join(kind)}" for kind in KINDS if not users & set(kind)]


def report(folder):
    # The userlands are not scanned for root's files: mmdebstrap's unshare mode makes none, and root never writes there.
    rows = read_seen(common.text(os.path.join(folder, "seen")))
    problems = verdict(rows, ROOT_SET_UP)
    if problems:
        raise Failed("; ".join(problems))
    print("-- the test command's processes, sampled twice a second: none ran as root but the set-up's; users seen:",
          " ".join(sorted({str(uid) for uid, _, _ in rows})))
    for uid, where, comm in sorted(set(rows)):
        if uid != 0 and comm.startswith(SHOWN):
            print(f"   uid {uid} ({where}): {comm}")
    return 0


# --- What the machine shows of a run.


def view(uids, tag, owners, mounts, tmp, x_files, unix, tcp, handlers):
    """What the machine shows that a run of uids tagged tag could have made, so that the machine's other work may come
    and go beside it: mount points; the /tmp entries and X sockets of those users (root keeps nothing there for a
    run); abstract X sockets and listening ports their processes hold (owners: socket inode -> uid); binfmt_misc
    handlers named after the tag. tmp, x_files: (name, uid); unix, tcp: /proc/net's rows."""
    ours = lambda inode: owners.get(inode) in uids  # noqa: E731
    sockets = {name for name, uid in x_files if uid in uids}
    sockets |= {fields[7] for fields in map(str.split, unix)
                if len(fields) == 8 and fields[7].startswith("@/tmp/.X11-unix/X") and ours(int(fields[6]))}
    ports = {fields[1] for fields in map(str.split, tcp)
             if len(fields) > 9 and fields[3] == "0A" and ours(int(fields[9]))}
    parts = {
        "mounts": sorted(mounts),
        "/tmp": sorted(f"{name} {uid}" for name, uid in tmp if uid in uids),
        "X sockets": sorted(sockets),
        "listening": sorted(ports),
        "handlers": sorted(name for name in handlers if name.startswith(f"tavo-i386-{tag}-")),
    }
    return "".join(f"## {name}\n" + "".join(f"{item}\n" for item in items) for name, items in parts.items())


def entries(folder):
    """(name, owner) of each entry of folder."""
    found = []
    with contextlib.suppress(OSError):
        for name in os.listdir(folder):
            with contextlib.suppress(OSError):
                found.append((name, os.lstat(os.path.join(folder, name)).st_uid))
    return found


def machine_view(tag, uids):
    # The holders first: a socket made after this has none and is no run's (whose leftovers live on in its
    # processes, checked apart).
    owners = {}
    for process in common.processes():
        with contextlib.suppress(OSError):
            for fd in os.listdir(f"/proc/{process.pid}/fd"):
                with contextlib.suppress(OSError):
                    target = os.readlink(f"/proc/{process.pid}/fd/{fd}")
                    if target.startswith("socket:["):
                        owners.setdefault(int(target[8:-1]), process.uid)
    mounts = [line.split()[4] for line in common.text("/proc/self/mountinfo").splitlines()]
    net = {name: common.text(f"/proc/net/{name}").splitlines()[1:] for name in ("unix", "tcp", "tcp6")}
    return view(uids, tag, owners, mounts, entries("/tmp"), entries("/tmp/.X11-unix"), net["unix"],
                net["tcp"] + net["tcp6"], [name for name, _ in entries(BINFMT)])


# --- Runs seen from outside.


def tagged(tag):
    """{pid: command line} of the run tagged tag (root reads every environment; the sandbox keeps TAVO_*)."""
    found, mark = {}, f"TAVO_RIG_TAG={tag}".encode()
    for process in common.processes():
        with contextlib.suppress(OSError):
            with open(f"/proc/{process.pid}/environ", "rb") as file:
                if mark in file.read().split(b"\0"):
                    with open(f"/proc/{process.pid}/cmdline", "rb") as file:
                        found[process.pid] = file.read().replace(b"\0", b" ").decode(errors="replace")[:80]
    return found


class Run(subprocess.Popen):
    """A run tagged tag, its output in log, in a process group of its own for a signal to reach all of it as Ctrl+C
    would (SIGINT at its default: exec undoes exit_on_signals(), and this check may run with it ignored); killed at
    the end of its with block."""

    def __init__(self, tag, log, argv, stdin=subprocess.DEVNULL, cwd=common.ROOT, env=None):
        self.tag, self.log = tag, log
        with open(log, "wb") as output:
            super().__init__(argv, stdin=stdin, stdout=output, stderr=subprocess.STDOUT, cwd=cwd, process_group=0,
                             env=dict(os.environ if env is None else env, TAVO_RIG_TAG=tag))

    def __exit__(self, *exception):
        if self.poll() is None:
            self.signal(signal.SIGKILL)
        super().__exit__(*exception)

    def output(self):
        return common.text(self.log)

    def tail(self, count=20):
        return "\n".join(self.output().splitlines()[-count:])

    def until(self, seconds, condition, step=0.2):
        """condition()'s value once it holds while the run goes on (false if it never did)."""
        return common.wait_until(seconds, condition, step, ended=lambda: self.poll() is not None)

    def line(self, pattern, seconds):
        """The first match of pattern in the output (its group, if it has one), waited for."""
        found = self.until(seconds, lambda: re.search(pattern, self.output(), re.M))
        if not found:
            raise Failed(f"run {self.tag} printed no {pattern!r}: {self.tail()}")
        return found.group(found.re.groups and 1)

    def signal(self, number):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.pid, number)

    def end(self, seconds):
        try:
            return self.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Failed(f"run {self.tag} did not end within {seconds} s") from None


def output(command, *argv, **options):
    done = subprocess.run([*COMMANDS[command], *argv], cwd=common.ROOT, capture_output=True, text=True, **options)
    if done.returncode:
        raise Failed(f"{command} {' '.join(argv)}: status {done.returncode}: {done.stderr[-2000:]}")
    return done.stdout


class Scenarios:
    """The scenarios' shared state: their logs' folder (root's, outside the /tmp that the views compare), the users
    the runs run as, the second users' locks and work trees."""

    def __init__(self, logs):
        self.logs, self.locks, self.trees, self.owners = logs, [], [], set()

    def view(self, tag):
        return machine_view(tag, self.owners)

    def nothing_left(self, what, tag, before):
        """No process of the run tagged tag, and the machine shows what it showed before it."""
        if not common.wait_until(60, lambda: not tagged(tag)):
            raise Failed(f"{what} left processes: {tagged(tag)}")
        after = self.view(tag)
        if after != before:
            raise Failed(f"{what} changed the machine (- before, + after): {changes(before, after)}")
        print(f"-- {what}: nothing left behind")

    def second_user(self):
        """An unused id held by a lock of root's: the check of another test command beside this one takes the next."""
        identity.own_folder(common.ROOT_STATE)
        for uid in unused_ids():
            path = f"{common.ROOT_STATE}/second-user-{uid}.lock"
            lock = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_NOFOLLOW, 0o600)
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                os.close(lock)
                continue
            self.locks.append(lock)
            self.owners.add(uid)
            return uid
        raise Failed("no unused user id for a second user")


def changes(before, after):
    diff = difflib.ndiff(before.splitlines(), after.splitlines())
    return "; ".join(line for line in diff if line[:1] in "+-" or line.startswith("  ##"))


def outer_uid(uid_map):
    """The machine's uid of a uid_map of one row, else None."""
    rows = [line.split() for line in uid_map.splitlines() if line.strip()]
    return int(rows[0][1]) if len(rows) == 1 and len(rows[0]) == 3 else None


def as_user(uid, gid=None, clean=True):
    """The command prefix that runs as uid, without groups and (clean) without root's environment."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid if gid is None else gid}", "--clear-groups", *CLEAN * clean]


def stranger_can(*argv):
    return subprocess.run([*as_user(STRANGER), *argv], capture_output=True, timeout=30).returncode == 0


def stranger(scenarios):
    """Another user against a live run (scripts/run.sh in the sandbox: a display, a VNC server, a web page, Wine and
    Tavo), stopped by SIGINT once the checks are done."""
    tag = f"live-{os.getpid()}"
    before = scenarios.view(tag)
    with Run(tag, f"{scenarios.logs}/live.log", [*COMMANDS["sandbox"], *COMMANDS["run"]]) as run:
        port = run.line(r"^ *http://127\.0\.0\.1:(\d+)/", 300)
        display = run.line(r"virtual display (:\d+)", 10)
        if not run.until(300, lambda: any("Tavo.exe" in line for line in tagged(tag).values())):
            raise Failed(f"the live run's Tavo did not start: {run.tail()}")
        now = scenarios.view(tag)
        if now != before:
            raise Failed(f"the live run shows on the machine (- before, + now): {changes(before, now)}")
        problems = [f"connected to display {display}"] * stranger_can("xdpyinfo", "-display", display)
        connect = "import socket, sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=5)"
        problems += [f"connected to the page's port {port}"] * stranger_can("python3", "-c", connect, port)
        processes = tagged(tag)
        signalled = [pid for pid in processes if stranger_can("kill", "-0", str(pid))]
        problems += [f"signalled {len(signalled)} of the run's {len(processes)} processes"] * bool(signalled)
        problems += [f"looked into the run's /tmp through process {pid}" for pid in processes
                     if stranger_can("ls", f"/proc/{pid}/root/tmp")]
        release, cache = common.release(), common.cache()
        places = (common.ROOT_STATE, cache, userlands.i386_root(cache), userlands.second_root(release, cache),
                  f"{common.ROOT}/build", f"{common.ROOT}/build/win64")
        for place in filter(os.path.isdir, places):
            if stranger_can("touch", f"{place}/tavo-stranger"):
                problems.append(f"wrote into {place}")
                os.unlink(f"{place}/tavo-stranger")
        locks = (f"{common.ROOT_STATE}/lock", f"{cache}/i386.lock", f"{cache}/wine{release.second_wine}.lock")
        problems += [f"held a lock on {lock}" for lock in filter(os.path.exists, locks)
                     if stranger_can("flock", "-n", "-s", lock, "true")]
        run.signal(signal.SIGINT)
        run.end(60)
    if problems:
        raise Failed(f"another user (uid {STRANGER}) against a live run: {'; '.join(problems)}")
    print(f"-- another user (uid {STRANGER}) against a live run ({len(processes)} processes): no display, page or"
          " process of it to reach, no cache or folder to write or lock")
    scenarios.nothing_left("the live run, stopped by SIGINT", tag, before)


def stopped(scenarios, number, name, where, argv, reached, env=None):
    """The run of argv, sent number (Ctrl+C's SIGINT, or SIGKILL) as a whole once reached(run) holds, must fail and
    leave nothing behind."""
    signal_name = signal.Signals(number).name
    tag = f"{name}-{signal_name}-{os.getpid()}"
    what = f"a run stopped by {signal_name} in the {where}"
    before = scenarios.view(tag)
    with Run(tag, f"{scenarios.logs}/{name}-{signal_name}.log", argv, env=env) as run:
        reached(run)
        run.signal(number)
        if run.end(120) == 0:
            raise Failed(f"{what} ended as if it had passed")
    scenarios.nothing_left(what, tag, before)


def full_disk(scenarios):
    """Stops while a full-disk test holds its tmpfs, which only the run's own mount namespace sees."""

    def mounted(tag):
        for pid in tagged(tag):
            with contextlib.suppress(OSError), open(f"/proc/{pid}/mountinfo", encoding="utf-8") as file:
                if any(" - tmpfs tmpfs " in line and "size=96k" in line for line in file):
                    return True
        return False

    def reached(run):
        # The test holds its tmpfs for about a second: look often.
        if not run.until(300, lambda: mounted(run.tag), 0.02):
            raise Failed(f"the full-disk test mounted nothing: {run.tail(5)}")

    for number in STOPS:
        argv = [*COMMANDS["session"], "ctest", "--preset", "win64", "-R", "DiskFull"]
        stopped(scenarios, number, "full-disk", "full-disk test", argv, reached)


def thirty_two(scenarios):
    """Stops while the 32-bit tests run, emulated even where the machine runs 32-bit code: the emulator's handler must
    be the run's alone."""
    if os.environ.get("TAVO_SKIP_32") == "1":
        print(f"!! {common.SKIP_MARK} the 32-bit runs of the rig check (TAVO_SKIP_32=1)", file=sys.stderr)
        return

    def reached(run):
        run.line(r"Start +\d+: ", 900)
        if "-- QEMU registered in the run's own binfmt_misc" in run.output():
            if not any(os.path.exists(f"/proc/{pid}/root{BINFMT}/tavo-i386") for pid in tagged(run.tag)):
                raise Failed("the emulated run has no handler in its own binfmt_misc")
        elif not any(handler.startswith(f"tavo-i386-{run.tag}-") for handler, _ in entries(BINFMT)):
            raise Failed("the emulated run registered no handler")

    argv = [*COMMANDS["session"], "--wine", "32", "--exe", "build/win32/bin/Tavo.exe", "ctest", "--preset",
            "win32-tests", "-R", ONE_TEST]
    for number in STOPS:
        stopped(scenarios, number, "stopped-32", "32-bit tests", argv, reached, dict(os.environ, TAVO_32_EMULATE="1"))


def candidate_ids(passwd, group, subuid, subgid, login_defs):
    """Ids a second user may take, in order, from the account files' text: none of an account, a group or a range of
    subordinate ids, and left by Debian to local use: above 65535 (Debian Policy 9.2.2 "UID and GID classes":
    60000-64999 are allocated globally by base-passwd, 65000-65533 reserved, 65534 is nobody) and below the first
    subordinate id useradd hands out (SUB_UID_MIN and SUB_GID_MIN, default 100000)."""
    fields = lambda text: [re.split(r"[:\s]+", line) for line in text.splitlines() if line.strip()]  # noqa: E731
    taken = {row[2] for row in fields(passwd) + fields(group) if len(row) > 2}
    ranges = [range(int(row[1]), int(row[1]) + int(row[2])) for row in fields(subuid) + fields(subgid)
              if len(row) > 2 and row[1].isdigit() and row[2].isdigit()]
    top = min([100000] + [int(row[1]) for row in fields(login_defs)
                          if row[0] in ("SUB_UID_MIN", "SUB_GID_MIN") and len(row) > 1 and row[1].isdigit()])
    return [uid for uid in range(65536, top) if str(uid) not in taken and not any(uid in used for used in ranges)]


def unused_ids():
    """The candidates that no account of the name service (NIS, LDAP too) and no process has."""
    texts = [common.text(f"/etc/{name}") for name in ("passwd", "group", "subuid", "subgid", "login.defs")]
    running = {process.uid for process in common.processes()}
    for uid in candidate_ids(*texts):
        if uid not in running and not common.user_entry(uid) and not group_entry(uid):
            yield uid


def group_entry(gid):
    with contextlib.suppress(KeyError):
        return grp.getgrgid(gid)


def as_owner_of(path):
    """The command prefix that runs as the owner of path, without groups or root's environment: what root reads of a
    folder another user controls, that user could read. A work tree it cannot enter (a clone in /root) is reached in
    a mount namespace of its own, as the sandbox does."""
    info = os.stat(path)
    if info.st_uid == 0:
        return []
    if not identity.first_closed_folder(common.ROOT, info.st_uid, info.st_gid):
        return as_user(info.st_uid, info.st_gid)
    person = identity.Person("", info.st_uid, info.st_gid, "")
    return identity.reaching_command(person, CLEAN, identity.OWN_MOUNTS)


def piped(reader, writer):
    """reader | writer; whether both passed."""
    with subprocess.Popen(reader, stdout=subprocess.PIPE, cwd=common.ROOT) as first:
        second = subprocess.run(writer, stdin=first.stdout)
    return first.returncode == 0 and second.returncode == 0


def copy_for_user(scenarios, uid):
    """A copy of the work tree for uid in a folder only it may enter: the files Git tracks and the 64-bit build, each
    read as its owner and written as uid."""
    tree = tempfile.mkdtemp(prefix="tavo-rig-tree.", dir="/var/tmp")
    scenarios.trees.append(tree)
    os.chown(tree, uid, uid)
    tracked = [*as_owner_of(common.ROOT), "bash", "-c", 'cd "$1" && git ls-files -z | tar --null -T - -cf -', "tracked",
               common.ROOT]
    build = f"{common.ROOT}/build"
    if not (piped(tracked, [*as_user(uid), "tar", "-C", tree, "-xf", "-"])
            and subprocess.run([*as_user(uid), "mkdir", f"{tree}/build"]).returncode == 0
            and piped([*as_owner_of(build), "tar", "-C", build, "-cf", "-", "win64"],
                      [*as_user(uid), "tar", "-C", f"{tree}/build", "-xf", "-"])):
        raise Failed(f"the work tree was not copied for uid {uid}")
    return tree


def two_users(scenarios):
    """Two runs at once by two users, each in a work tree of its own (the second a copy with the Windows build), on
    the same end-to-end test (run by its program: the copy's CTest files name the first tree): the first passes and
    is held there until the second has passed too."""
    other = scenarios.second_user()
    tags = (f"two-1-{os.getpid()}", f"two-2-{os.getpid()}")
    before = [scenarios.view(tag) for tag in tags]
    tree = copy_for_user(scenarios, other)
    test = ["build/win64/bin/tavo_e2e_tests.exe", f"--gtest_filter={ONE_TEST}"]
    held = 'wine "$@" && echo "-- passed; held" && read -r _'
    first_argv = [*COMMANDS["session"], "bash", "-c", held, "check", *test]
    with Run(tags[0], f"{scenarios.logs}/two-1.log", first_argv, stdin=subprocess.PIPE) as first:
        first.line(r"^-- passed; held", 300)
        # Its environment made clean here: env -i would drop the run's tag.
        second_argv = [*as_user(other, clean=False), *COMMANDS["session"], "wine", *test]
        second_env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"}
        with Run(tags[1], f"{scenarios.logs}/two-2.log", second_argv, cwd=tree, env=second_env) as second:
            if second.end(300):
                raise Failed(f"the second user's run failed beside the first: {second.tail()}")
        if first.poll() is not None:
            raise Failed("the first run did not wait for the second")
        first.stdin.write(b"go\n")
        first.stdin.close()
        if first.end(120):
            raise Failed(f"the first of two runs failed: {first.tail()}")
    print(f"-- two runs of two users at once (the second as uid {other}): both passed, the first held until the"
          " second had")
    scenarios.nothing_left("the first user's run", tags[0], before[0])
    scenarios.nothing_left("the second user's run", tags[1], before[1])


# kind -> (how it is made as "picture" in that user's folder from root's secret file, whether root copies it out)
COPY_CASES = {
    "file": (lambda path, secret: write(path, "picture", 0o644), True),
    "link": (lambda path, secret: os.symlink(secret, path), False),
    # The kernel lets no one else make it (protected_hardlinks): root does, and it stays root's.
    "hard link": (lambda path, secret: os.link(secret, path), False),
    "pipe": (lambda path, secret: os.mkfifo(path), False),
    "folder link": (None, False),  # the folder itself a link, to a folder of root's
}


def copy_out(scenarios):
    """Root copying a file out of a folder another user controls (uid 65534), as scripts/screenshot.sh does
    (scripts/copy_out.py): that user's own regular file only; anything else is refused and the output stays."""
    work = f"{scenarios.logs}/copy-out"
    place, secret, output = f"{work}/place", f"{work}/secret", f"{work}/output"
    for folder in (work, place, f"{work}/root-folder"):
        os.mkdir(folder, 0o755)
    os.chown(place, STRANGER, STRANGER)
    write(secret, "secret", 0o600)
    write(f"{work}/root-folder/picture", "secret", 0o600)
    os.chown(f"{work}/root-folder/picture", STRANGER, STRANGER)
    os.symlink(f"{work}/root-folder", f"{work}/link-to-place")
    for kind, (make, copied) in COPY_CASES.items():
        with contextlib.suppress(FileNotFoundError):
            os.unlink(f"{place}/picture")
        if make:
            make(f"{place}/picture", secret)
        if kind in ("file", "link", "pipe"):  # planted by that user: what it could make there is its own
            os.chown(f"{place}/picture", STRANGER, STRANGER, follow_symlinks=False)
        write(output, "before", 0o644)
        argv = [sys.executable, "scripts/copy_out.py", place if make else f"{work}/link-to-place", "picture",
                str(STRANGER), output]
        got = subprocess.run(argv, cwd=common.ROOT, capture_output=True, timeout=10).returncode == 0
        content = common.text(output)
        if (got, content) != (copied, "picture" if copied else "before"):
            raise Failed(f"copying out a {kind}: {'copied' if got else 'refused'}, output {content!r}")
    print(f"-- root copying out of another user's folder: that user's regular file only ({len(COPY_CASES)} cases)")


def write(path, content, mode):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, mode), "w") as file:
        file.write(content)
    os.chmod(path, mode)


PROXY_SETTINGS = {"http_proxy": "http://127.0.0.1:3142/", "https_proxy": "http://127.0.0.1:3143/",
                  "no_proxy": "localhost,127.0.0.1", "HTTP_PROXY": "http://127.0.0.1:3144/",
                  "HTTPS_PROXY": "http://127.0.0.1:3145/", "ALL_PROXY": "socks5://127.0.0.1:1080"}
APT_UPDATE = """work=$(mktemp -d "$TAVO_CACHE/proxy-check.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb [trusted=yes] http://127.0.0.2:9/debian bookworm main" >"$work/sources.list"
apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null \
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=$(id -un)" \
  -o Acquire::Retries=0 update"""


def maker_proxy(scenarios):
    """The userlands' maker keeps the host's proxy settings, which apt reads, and nothing else of root's environment;
    apt run by it asks a one-shot proxy on loopback named in http_proxy for a mirror's index (a loopback mirror,
    refused, should apt go there itself)."""
    environment = dict(os.environ, **PROXY_SETTINGS, SSH_AUTH_SOCK="/nonexistent/agent")
    kept = set(output("maker", "env", env=environment).splitlines())
    wrong = [f"lacks {name}={value}" for name, value in PROXY_SETTINGS.items() if f"{name}={value}" not in kept]
    wrong += ["got SSH_AUTH_SOCK"] * any(line.startswith("SSH_AUTH_SOCK=") for line in kept)
    wrong += [f"did not run as {common.SYSTEM_USER}"] * (f"USER={common.SYSTEM_USER}" not in kept)
    if wrong:
        raise Failed(f"the maker's command {', '.join(wrong)}")
    print(f"-- the userlands' maker keeps the host's proxy settings ({len(PROXY_SETTINGS)}), and nothing else of"
          " root's")
    requests = []
    with socket.create_server(("127.0.0.1", 0)) as server:
        server.settimeout(120)
        proxy = threading.Thread(target=answer_once, args=(server, requests), daemon=True)
        proxy.start()
        environment = dict(os.environ, http_proxy=f"http://127.0.0.1:{server.getsockname()[1]}/")
        apt = subprocess.run([*COMMANDS["maker"], "bash", "-c", APT_UPDATE], cwd=common.ROOT, env=environment,
                             capture_output=True, text=True)
        proxy.join(30)
    if not (requests and requests[0].startswith("GET http://127.0.0.2:9/debian/dists/bookworm/")):
        raise Failed(f"apt, run by the maker, did not ask the proxy: {apt.stdout[-500:]}{apt.stderr[-500:]}")
    print(f"-- apt, run by the userlands' maker, asks the host's proxy: {requests[0].splitlines()[0]}")


def answer_once(server, requests):
    """One connection's request head, answered 404; the next is refused."""
    with contextlib.suppress(OSError):
        client, _ = server.accept()
        server.close()
        with client:
            client.settimeout(30)
            request = b""
            while b"\r\n\r\n" not in request and (chunk := client.recv(4096)):
                request += chunk
            requests.append(request.decode(errors="replace"))
            client.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def sandbox(scenarios):
    """The sandbox from inside, for a caller played by an id held as the second user's is."""
    import check_sandbox

    check_sandbox.main(scenarios.second_user())


SCENARIOS = {
    "copy-out": copy_out,
    "maker-proxy": maker_proxy,
    "stranger": stranger,
    "full-disk": full_disk,
    "two-users": two_users,
    "32-bit": thirty_two,
    "sandbox": sandbox,
}


def scenarios(names):
    if os.getuid() != 0:
        print(f"!! {common.SKIP_MARK} the rig's scenarios play another user, which needs root", file=sys.stderr)
        return 0
    unknown = [name for name in names if name not in SCENARIOS]
    if unknown:
        raise Failed(f"no scenario {', '.join(unknown)} (these are: {', '.join(SCENARIOS)})")
    state = Scenarios(tempfile.mkdtemp(prefix="tavo-rig.", dir="/var/tmp"))
    keep = os.environ.get("TAVO_RIG_KEEP_LOGS") == "1"
    if keep:
        print(f"-- logs in {state.logs}", file=sys.stderr)
    try:
        # The users the runs run as (the second users join them), asked of them as the runs see themselves.
        state.owners = {outer_uid(output("sandbox", "cat", "/proc/self/uid_map")), int(output("maker", "id", "-u"))}
        for name in names or SCENARIOS:
            SCENARIOS[name](state)
    finally:
        for lock in state.locks:
            os.close(lock)
        for folder in [] if keep else [*state.trees, state.logs]:
            subprocess.run(["rm", "-rf", "--one-file-system", folder])
    return 0


def main(command, arguments):
    common.exit_on_signals()
    try:
        if arguments[:1] == ["watch"] and len(arguments) == 3:
            return watch(arguments[1], int(arguments[2]))
        if arguments[:1] == ["report"] and len(arguments) == 2:
            return report(arguments[1])
        if arguments[:1] == ["scenarios"]:
            return scenarios(arguments[1:])
    except Failed as failure:
        common.log("check", f"FAILED: {failure}")
        return 1
    print(__doc__, file=sys.stderr)
    return 2
