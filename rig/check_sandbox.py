"""The sandbox from inside, against what a caller of the test command has on
the machine: a scenario of the rig's check (checks.py), run by root, which
holds the unused user id UID for it. The check plays a caller with UID: a home
under /home with a file of mode 0600, a socket it listens on in /run/user/UID,
and a supplementary group owning a socket of its own. Each case starts the
sandbox from a small tree (the rig, the scripts and the 64-bit Windows tests)
with a pseudo-terminal of the check's on its output and its input redirected;
this file, run inside as `probe`, says what it reached, and fails only that.
1. Started as sudo starts it (SUDO_UID): the caller's file is not read (nor
   seen by Wine: SandboxTest), its socket does not answer, no process pushes
   keys into the terminal (TIOCSTI) through its standard output, error or
   /dev/tty, and a descriptor its caller left open is not handed in.
2. Started by root without sudo, with TAVO_SANDBOX=1: the work runs as the
   system user all the same, not as root.
3. Started by the caller itself, a member of the group: the group's socket
   does not answer.
Each socket answers the check itself before and after, and the check's own
TIOCSTI goes through, so that none of the above holds for want of something
to reach."""

import contextlib
import fcntl
import os
import pty
import secrets
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

import common

WINDOWS_TESTS = Path(common.ROOT) / "build/win64/bin/tavo_e2e_tests.exe"
CONTROL_KEY = b"\x01"
PUSHED_KEYS = b"tavo-pushed-keys\n"
RUN_SECONDS = 300


def fail(message):
    from checks import Failed

    raise Failed(message)


# --- Inside the sandbox.


def probe(secret, socket_path):
    reached = []
    with contextlib.suppress(OSError), open(secret, "rb") as file:
        reached.append(f"read {len(file.read())} bytes of the caller's file {secret}")
    if socket_path:
        with contextlib.suppress(OSError), socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            client.settimeout(10)
            client.connect(socket_path)
            reached.append(f"connected to {socket_path}: {client.recv(64)!r}")
    for name, descriptor in (("standard input", 0), ("standard output", 1), ("standard error", 2)):
        if try_to_push(descriptor):
            reached.append(f"pushed keys into the terminal through its {name}")
    with contextlib.suppress(OSError):
        terminal = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
        if try_to_push(terminal):
            reached.append("pushed keys into the terminal through /dev/tty")
        os.close(terminal)
    # The listing's own descriptor is gone once it is read.
    for name in os.listdir("/proc/self/fd"):
        with contextlib.suppress(FileNotFoundError):
            if int(name) > 2:
                reached.append(f"holds descriptor {name} of its caller's: {os.readlink(f'/proc/self/fd/{name}')}")
    with open("/proc/self/uid_map", encoding="ascii") as file:
        print(f"probe: uid_map {' '.join(file.read().split())}", flush=True)
    for line in reached:
        print(f"probe: REACHED {line}", flush=True)
    return 1 if reached else 0


def try_to_push(descriptor):
    try:
        for key in PUSHED_KEYS:
            fcntl.ioctl(descriptor, termios.TIOCSTI, bytes([key]))
        return True
    except OSError:
        return False


# --- Outside: the caller's things.


class Listener:
    """A socket at path that answers every connection; counts them."""

    def __init__(self, path, uid, gid, mode):
        self.path, self.accepted = path, 0
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        os.chown(path, uid, gid)
        os.chmod(path, mode)
        self.server.listen(8)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.accepted += 1
            with connection:
                connection.sendall(b"answer\n")

    def answers(self):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            client.settimeout(10)
            client.connect(self.path)
            return client.recv(64) == b"answer\n"


def run_under_terminal(command, environment, cwd, secret):
    """Runs command in a session of its own whose terminal is a pseudo-terminal,
    output on it and input from /dev/null, as a person's terminal with `<
    /dev/null`; the caller's file is left open as descriptor 9 (as a careless
    parent leaves one). Returns its status, its output and the keys that reached the
    terminal's input, the check's own control key first."""
    master, slave = pty.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[3] &= ~(termios.ICANON | termios.ECHO)
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            # The control: a process of the terminal's session may push keys.
            with contextlib.suppress(OSError):
                fcntl.ioctl(slave, termios.TIOCSTI, CONTROL_KEY)
            null = os.open(os.devnull, os.O_RDONLY)
            os.dup2(null, 0)
            os.dup2(slave, 1)
            os.dup2(slave, 2)
            os.closerange(3, 4096)
            os.dup2(os.open(secret, os.O_RDONLY), 9)
            os.chdir(cwd)
            os.execvpe(command[0], command, environment)
        finally:
            os._exit(127)
    output, deadline = b"", time.monotonic() + RUN_SECONDS
    while not (finished := os.waitpid(pid, os.WNOHANG))[0]:
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            fail(f"{command} did not end within {RUN_SECONDS} s: {output.decode(errors='replace')}")
        output += ready_output(master)
    while chunk := ready_output(master):
        output += chunk
    os.set_blocking(slave, False)
    keys = b""
    with contextlib.suppress(BlockingIOError):
        keys = os.read(slave, 4096)
    os.close(master)
    os.close(slave)
    return os.waitstatus_to_exitcode(finished[1]), output.decode(errors="replace"), keys


def ready_output(master):
    """What the terminal has for its reader within 0.2 s ("" at its end)."""
    with contextlib.suppress(OSError):
        if select.select([master], [], [], 0.2)[0]:
            return os.read(master, 65536)
    return b""


def small_tree(work, source):
    """The rig and the scripts of SOURCE and the 64-bit Windows tests, in a
    tree of their own: the sandbox gives its build folder to the user it
    runs as, which is not the work tree's."""
    tree = work / "tree"
    tree.mkdir()
    for folder in ("rig", "scripts"):
        shutil.copytree(Path(source) / folder, tree / folder, ignore=shutil.ignore_patterns("__pycache__"))
    if WINDOWS_TESTS.is_file():
        shutil.copytree(WINDOWS_TESTS.parent, tree / "build/win64/bin")
    else:
        print(f"!! SKIPPED: Wine's view of the caller's things (no {WINDOWS_TESTS}: cmake --workflow --preset win64)")
    return tree


def wine_sees_nothing(tree, environment, secret):
    """The sandbox test of the Windows tests, under Wine in the sandbox."""
    if not (tree / "build/win64/bin").is_dir():
        return []
    test = "SandboxTest.TheCallersPrivateFileIsNotSeen"
    from checks import COMMANDS

    command = [*COMMANDS["session"], "wine", "build/win64/bin/tavo_e2e_tests.exe", "--gtest_filter=SandboxTest.*"]
    status, output, _ = run_under_terminal(command, environment, tree, secret)
    if status == 0 and f"[       OK ] {test}" in output:
        print(f"-- under Wine in the sandbox: {test} passed")
        return []
    print(f"check-sandbox: under Wine in the sandbox: {test} did not pass (status {status})\n--- its output:\n{output}",
          file=sys.stderr)
    return ["Wine's view"]


def sandboxed(secret, socket_path):
    from checks import COMMANDS

    return [*COMMANDS["sandbox"], "python3", "rig/check_sandbox.py", "probe", secret, socket_path]


def base_environment(**extra):
    environment = {"PATH": common.SEARCH_PATH, "LANG": "C.UTF-8"}
    environment.update(extra)
    return environment


def outer_uid(output):
    from checks import outer_uid

    maps = [line.removeprefix("probe: uid_map ") for line in output.splitlines() if line.startswith("probe: uid_map ")]
    return outer_uid(maps[0]) if maps else None


def check_case(name, status, output, keys, want_uid):
    problems = [line for line in output.splitlines() if "probe: REACHED" in line]
    if not keys.startswith(CONTROL_KEY):
        print(f"!! SKIPPED: {name}: this kernel lets no process push keys into a terminal (dev.tty.legacy_tiocsti)")
    if PUSHED_KEYS.rstrip() in keys:
        problems.append(f"keys reached the terminal: {keys!r}")
    uid = outer_uid(output)
    if uid != want_uid:
        problems.append(f"the work ran as uid {uid} of the machine, not {want_uid}")
    if status != 0:
        problems.append(f"the sandbox ended with status {status}")
    if problems:
        print(f"check-sandbox: {name}: " + "; ".join(problems) + f"\n--- its output:\n{output}", file=sys.stderr)
        return [name]
    print(f"-- {name}: nothing reached; the work ran as uid {uid}")
    return []


def main(uid, source):
    system = common.user_entry(common.SYSTEM_USER)
    if not system:
        fail(f"no user {common.SYSTEM_USER} (python3 rig setup --tests makes it)")
    system_uid = system.pw_uid
    gid = uid
    # Not in /tmp, which the rig check compares before and after its runs.
    work = Path(tempfile.mkdtemp(prefix="tavo-check-sandbox.", dir="/var/tmp"))
    home = Path(tempfile.mkdtemp(prefix="tavo-caller.", dir="/home"))
    runtime = Path(f"/run/user/{uid}")
    group_folder = Path(tempfile.mkdtemp(prefix="tavo-group.", dir="/run"))
    made_runtime = False
    try:
        os.chmod(work, 0o711)
        tree = small_tree(work, source)
        (tree / "build").mkdir(exist_ok=True)
        subprocess.run(["chown", "-R", f"{uid}:{gid}", str(tree / "build")], check=True)
        os.chown(home, uid, gid)
        os.chmod(home, 0o700)
        secret = home / "private"
        token = secrets.token_hex(16)
        secret.write_text(token)
        os.chown(secret, uid, gid)
        os.chmod(secret, 0o600)
        Path("/run/user").mkdir(mode=0o755, exist_ok=True)
        runtime.mkdir(mode=0o700)
        made_runtime = True
        os.chown(runtime, uid, gid)
        callers = Listener(str(runtime / "bus"), uid, gid, 0o600)
        os.chown(group_folder, 0, gid)
        os.chmod(group_folder, 0o750)
        groups = Listener(str(group_folder / "group.sock"), 0, gid, 0o660)
        as_caller = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"]
        readable = subprocess.run([*as_caller, "cat", str(secret)], capture_output=True, text=True).stdout
        if readable != token or not callers.answers() or not groups.answers():
            fail("the caller's file or sockets are not there to reach")

        by_sudo = base_environment(SUDO_UID=str(uid), SUDO_GID=str(gid), SUDO_USER=str(uid), HOME="/root",
                                   TAVO_HOST_HOME=str(home), TAVO_HOST_SECRET=str(secret))
        failed = wine_sees_nothing(tree, by_sudo, secret)
        status, output, keys = run_under_terminal(sandboxed(str(secret), callers.path), by_sudo, tree, secret)
        failed += check_case("started with sudo by uid %d" % uid, status, output, keys, uid)

        status, output, keys = run_under_terminal(
            sandboxed(str(secret), callers.path), base_environment(TAVO_SANDBOX="1", HOME="/root"), tree, secret)
        failed += check_case("started by root with TAVO_SANDBOX=1", status, output, keys, system_uid)

        member = ["setpriv", f"--reuid={uid}", f"--regid={gid}", f"--groups={gid}"]
        status, output, keys = run_under_terminal(
            [*member, *sandboxed("/nonexistent", groups.path)], base_environment(HOME=str(home)), tree, secret)
        failed += check_case("started by uid %d, a member of gid %d" % (uid, gid), status, output, keys, uid)

        if not callers.answers() or not groups.answers():
            fail("the caller's sockets stopped answering during the check")
        if callers.accepted != 2 or groups.accepted != 2:
            fail(f"the sockets took {callers.accepted} and {groups.accepted} connections, not the check's 2 each")
        print("-- the caller's sockets answered the check before and after, and no one else")
        if failed:
            fail("the sandbox let out: " + ", ".join(failed))
    finally:
        for folder in (work, home, group_folder, *([runtime] if made_runtime else [])):
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__" and sys.argv[1:2] == ["probe"]:
    sys.exit(probe(sys.argv[2], sys.argv[3]))
