"""What every part of the rig shares: where things are, the host's Debian release, and how a step ends."""

import os
import pwd
import signal
import subprocess
import sys
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RIG = os.path.join(ROOT, "rig")
# The program as a command; -B: root writes no bytecode cache into a tree
# another user owns.
PROGRAM = ("python3", "-B", RIG)

# The system user that makes the userlands (and runs the work root starts without sudo); root's state and the
# userlands it has made, in folders no one else may write.
SYSTEM_USER = "_tavo"
ROOT_STATE = "/var/cache/tavo"
SYSTEM_CACHE = "/var/cache/tavo/userlands"

EXIT_CANNOT_RUN = 3  # a step this machine cannot run says why and exits with this
SKIP_MARK = "SKIPPED:"
SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def log(part, text):
    print(f"[{part}] {text}", file=sys.stderr, flush=True)


class Refused(Exception):
    """A step that cannot go on; its text says why."""


class CannotRun(Refused):
    """This machine cannot run the step (exit EXIT_CANNOT_RUN)."""


def exit_on_signals():
    """SIGINT, SIGTERM and SIGHUP raise SystemExit so that every finally clause runs; once only, so that a second
    signal (Ctrl+C again, or one forwarded by timeout) cannot cut that clean-up short."""
    raised = []

    def leave(number, _frame):
        if not raised:
            raised.append(number)
            raise SystemExit(128 + number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, leave)


def cache():
    """Where the userlands are kept: TAVO_CACHE, else root's (the system user's) or the caller's own cache."""
    if os.environ.get("TAVO_CACHE"):
        return os.environ["TAVO_CACHE"]
    if os.getuid() == 0:
        return SYSTEM_CACHE
    home = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(home, "tavo")


@dataclass(frozen=True)
class Release:
    """The Windows tests run under Wine 8 and Wine 10: the host's own, and the other from a userland of the release
    that has it."""

    codename: str
    host_wine: int
    second_wine: int
    second_suite: str
    host_packages: tuple  # beyond those every host needs
    second_packages: tuple  # the second Wine's userland
    second_backports: str  # the suite some of those come from, or ""
    # Debian 13's Wine 10 aborts every command while TMPDIR is set ("double free or corruption", exit 134).
    host_wine_takes_tmpdir: bool


# The drag from a real Firefox runs under both Wines, wherever each is.
FIREFOX = ("firefox-esr", "xdotool")
SECOND_BASE = ("wine", "wine64", "libwine", "fonts-wine", "fonts-ipafont-gothic", "fonts-liberation", "locales",
               "xvfb", "xauth", "x11-utils", "x11-xserver-utils", "python3")

RELEASES = {
    "bookworm": Release("bookworm", 8, 10, "trixie", FIREFOX, SECOND_BASE + ("cmake",) + FIREFOX + ("procps",),
                        "", True),
    # The userland's ctest reads the host's build tree, whose test lists need CMake 3.30 or later: bookworm-backports
    # has trixie's 3.31.
    "trixie": Release("trixie", 10, 8, "bookworm", FIREFOX,
                      SECOND_BASE + ("cmake/bookworm-backports",) + FIREFOX + ("procps",), "bookworm-backports",
                      False),
}


def codename(os_release="/etc/os-release"):
    with open(os_release, encoding="utf-8") as file:
        for line in file:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    return ""


def release(os_release="/etc/os-release"):
    name = codename(os_release)
    if name not in RELEASES:
        known = ", ".join(sorted(RELEASES))
        raise Refused(f"Debian {name or '(no VERSION_CODENAME)'} is not known here; these are: {known}")
    return RELEASES[name]


def user_entry(uid_or_name):
    """The account of a uid or name, or None."""
    try:
        return pwd.getpwuid(uid_or_name) if isinstance(uid_or_name, int) else pwd.getpwnam(uid_or_name)
    except KeyError:
        return None


@dataclass(frozen=True)
class Process:
    pid: int
    ppid: int
    comm: str
    uid: int  # the real uid, or 0 where any of real and effective is root
    root: str  # where its root folder points ("" when it cannot be read)
    pgid: int = 0
    start: int = 0  # clock ticks after boot: a pid taken again starts later
    user_namespace: str = ""  # as /proc/PID/ns/user names it ("" when unread)


def processes(proc="/proc"):
    """The processes this namespace shows, as far as they can be read: the one walk over /proc of the rig."""
    for name in os.listdir(proc):
        if not name.isdigit():
            continue
        try:
            with open(f"{proc}/{name}/stat", encoding="utf-8", errors="replace") as file:
                stat = file.read()
            with open(f"{proc}/{name}/status", encoding="utf-8", errors="replace") as file:
                uids = next(line for line in file if line.startswith("Uid:")).split()[1:3]
        except (OSError, StopIteration):
            continue
        root, user_namespace = (link(f"{proc}/{name}/{entry}") for entry in ("root", "ns/user"))
        comm = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        uid = 0 if "0" in uids else int(uids[0])
        yield Process(int(name), int(fields[1]), comm, uid, root, int(fields[2]), int(fields[19]), user_namespace)


def link(path):
    try:
        return os.readlink(path)
    except OSError:
        return ""


def own_tmp(mount):
    """In a mount namespace of root's own, a /tmp of its own, which mount
    (a command) puts over the machine's; a work tree there stays at its
    path, bound back from a handle taken before."""
    tree = os.open(ROOT, os.O_PATH) if ROOT.startswith("/tmp/") else None
    subprocess.run(mount, check=True)
    if tree is not None:
        os.makedirs(ROOT, exist_ok=True)
        # Taken as it is (no-canonicalize): resolved by name, it would be the new folder itself.
        subprocess.run(["mount", "--no-canonicalize", "--bind", f"/proc/self/fd/{tree}", ROOT], pass_fds=(tree,),
                       check=True)
        os.close(tree)


def text(path):
    """A file's text; "" where it cannot be read."""
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def wait_until(seconds, condition, step=0.2, ended=lambda: False):
    """condition()'s value once it holds, asked until seconds pass or ended(); false if it never held."""
    deadline = time.monotonic() + seconds
    while not (value := condition()) and not ended() and time.monotonic() < deadline:
        time.sleep(step)
    return value or condition()
