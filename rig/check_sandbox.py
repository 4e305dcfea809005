"""The sandbox from inside, against what a caller of the test command has on the machine (README.md, the rig
itself): a scenario of the rig's check, run by root with an unused uid held for the caller it plays. Each case starts
the sandbox in a small tree with a pseudo-terminal on its output and its input redirected; this file, run inside as
`probe`, says what it reached. The caller's sockets answer the check before and after, and the check's own TIOCSTI
goes through, so that nothing is out of reach for want of something to reach."""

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

import checks
import common

WINDOWS_TESTS = Path(common.ROOT) / "build/win64/bin/tavo_e2e_tests.exe"
CONTROL_KEY = b"\x01"
PUSHED_KEYS = b"tavo-pushed-keys\n"
RUN_SECONDS = 300


# --- Inside the sandbox.


def probe(secret, socket_path):
    reached = []
    with contextlib.suppress(OSError), open(secret, "rb") as file:
        reached.append(f"read {len(file.read())} bytes of the caller's file {secret}")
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
    for name in os.listdir("/proc/self/fd"):
        with contextlib.suppress(FileNotFoundError):  # the listing's own descriptor, gone once it is read
            if int(name) > 2:
                reached.append(f"holds descriptor {name} of its caller's: {os.readlink(f'/proc/self/fd/{name}')}")
    print(f"probe: uid_map {' '.join(common.text('/proc/self/uid_map').split())}", flush=True)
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
    """Runs command in a session of its own on a pseudo-terminal, output on it and input from /dev/null, as a
    person's terminal with `< /dev/null`, with the caller's file left open as descriptor 9 (as a careless parent
    leaves one). Returns its status, its output and the keys that reached the terminal's input, the check's own
    control key first."""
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
            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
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
            raise checks.Failed(f"{command} did not end within {RUN_SECONDS} s: {output.decode(errors='replace')}")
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


def small_tree(work, uid):
    """The rig, the scripts and the 64-bit Windows tests in a tree of their own, its build folder the caller's: the
    sandbox gives that folder to the user it runs as."""
    tree = work / "tree"
    for folder in ("rig", "scripts"):
        shutil.copytree(Path(common.ROOT) / folder, tree / folder, ignore=shutil.ignore_patterns("__pycache__"))
    if WINDOWS_TESTS.is_file():
        shutil.copytree(WINDOWS_TESTS.parent, tree / "build/win64/bin")
    else:
        print(f"!! SKIPPED: Wine's view of the caller's things (no {WINDOWS_TESTS}: cmake --workflow --preset win64)")
    (tree / "build").mkdir(exist_ok=True)
    subprocess.run(["chown", "-R", f"{uid}:{uid}", str(tree / "build")], check=True)
    return tree


def wine_sees_nothing(tree, environment, secret):
    """The sandbox test of the Windows tests, under Wine in the sandbox."""
    if not (tree / "build/win64/bin").is_dir():
        return []
    test = "SandboxTest.TheCallersPrivateFileIsNotSeen"
    argv = ["wine", "build/win64/bin/tavo_e2e_tests.exe", "--gtest_filter=SandboxTest.*"]
    status, output, _ = run_under_terminal([*checks.COMMANDS["session"], *argv], environment, tree, secret)
    if status == 0 and f"[       OK ] {test}" in output:
        print(f"-- under Wine in the sandbox: {test} passed")
        return []
    print(f"check-sandbox: under Wine in the sandbox: {test} did not pass (status {status})\n--- its output:\n{output}",
          file=sys.stderr)
    return ["Wine's view"]


def probed_uid(output):
    """The machine's uid the probe ran as, from its uid_map line."""
    maps = [line.removeprefix("probe: uid_map ") for line in output.splitlines() if line.startswith("probe: uid_map ")]
    return checks.outer_uid(maps[0]) if maps else None


def check_case(name, status, output, keys, want_uid):
    problems = [line for line in output.splitlines() if "probe: REACHED" in line]
    if not keys.startswith(CONTROL_KEY):
        print(f"!! SKIPPED: {name}: this kernel lets no process push keys into a terminal (dev.tty.legacy_tiocsti)")
    if PUSHED_KEYS.rstrip() in keys:
        problems.append(f"keys reached the terminal: {keys!r}")
    uid = probed_uid(output)
    if uid != want_uid:
        problems.append(f"the work ran as uid {uid} of the machine, not {want_uid}")
    if status != 0:
        problems.append(f"the sandbox ended with status {status}")
    if problems:
        print(f"check-sandbox: {name}: " + "; ".join(problems) + f"\n--- its output:\n{output}", file=sys.stderr)
        return [name]
    print(f"-- {name}: nothing reached; the work ran as uid {uid}")
    return []


def owned(stack, path, uid, gid, mode):
    """A folder just made at path, given to uid:gid with mode, removed when stack closes."""
    stack.callback(shutil.rmtree, path, ignore_errors=True)
    os.chown(path, uid, gid)
    os.chmod(path, mode)
    return Path(path)


def caller(stack, uid, gid):
    """The caller's things: a home under /home with a file of mode 0600, a socket it listens on in /run/user/UID, and
    a socket of its supplementary group's; each there to reach."""
    home = owned(stack, tempfile.mkdtemp(prefix="tavo-caller.", dir="/home"), uid, gid, 0o700)
    os.makedirs("/run/user", mode=0o755, exist_ok=True)
    os.mkdir(f"/run/user/{uid}")
    callers = Listener(str(owned(stack, f"/run/user/{uid}", uid, gid, 0o700) / "bus"), uid, gid, 0o600)
    group_folder = owned(stack, tempfile.mkdtemp(prefix="tavo-group.", dir="/run"), 0, gid, 0o750)
    groups = Listener(str(group_folder / "group.sock"), 0, gid, 0o660)
    secret, token = home / "private", secrets.token_hex(16)
    secret.write_text(token)
    os.chown(secret, uid, gid)
    os.chmod(secret, 0o600)
    readable = subprocess.run([*checks.as_user(uid, gid, clean=False), "cat", str(secret)], capture_output=True,
                              text=True).stdout
    if readable != token or not callers.answers() or not groups.answers():
        raise checks.Failed("the caller's file or sockets are not there to reach")
    return home, secret, callers, groups


def main(uid):
    system = common.user_entry(common.SYSTEM_USER)
    if not system:
        raise checks.Failed(f"no user {common.SYSTEM_USER} (python3 rig setup --tests makes it)")
    gid = uid
    with contextlib.ExitStack() as stack:
        # Not in /tmp, which the rig check compares before and after its runs.
        work = tempfile.mkdtemp(prefix="tavo-check-sandbox.", dir="/var/tmp")
        tree = small_tree(owned(stack, work, 0, 0, 0o711), uid)
        home, secret, callers, groups = caller(stack, uid, gid)
        base = {"PATH": common.SEARCH_PATH, "LANG": "C.UTF-8"}
        by_sudo = dict(base, SUDO_UID=str(uid), SUDO_GID=str(gid), SUDO_USER=str(uid), HOME="/root",
                       TAVO_HOST_HOME=str(home), TAVO_HOST_SECRET=str(secret))
        probe_argv = [*checks.COMMANDS["sandbox"], "python3", "rig/check_sandbox.py", "probe"]
        member = ["setpriv", f"--reuid={uid}", f"--regid={gid}", f"--groups={gid}"]
        cases = [  # name, command, environment, the uid the work must run as
            (f"started with sudo by uid {uid}", [*probe_argv, str(secret), callers.path], by_sudo, uid),
            ("started by root with TAVO_SANDBOX=1", [*probe_argv, str(secret), callers.path],
             dict(base, TAVO_SANDBOX="1", HOME="/root"), system.pw_uid),
            (f"started by uid {uid}, a member of gid {gid}", [*member, *probe_argv, "/nonexistent", groups.path],
             dict(base, HOME=str(home)), uid),
        ]
        failed = wine_sees_nothing(tree, by_sudo, secret)
        for name, argv, environment, want_uid in cases:
            failed += check_case(name, *run_under_terminal(argv, environment, tree, secret), want_uid)
        if not callers.answers() or not groups.answers():
            raise checks.Failed("the caller's sockets stopped answering during the check")
        if callers.accepted != 2 or groups.accepted != 2:
            raise checks.Failed(
                f"the sockets took {callers.accepted} and {groups.accepted} connections, not the check's 2 each")
        print("-- the caller's sockets answered the check before and after, and no one else")
        if failed:
            raise checks.Failed("the sandbox let out: " + ", ".join(failed))


if __name__ == "__main__" and sys.argv[1:2] == ["probe"]:
    sys.exit(probe(sys.argv[2], sys.argv[3]))
