"""Who the work runs as, who makes the userlands, and the one drop of privilege to either or to sudo's caller.
The maker is an ordinary user with subordinate ids, for mmdebstrap's unshare mode: for root, the system user _tavo,
made by the set-up with no login and no home, as apt has _apt.

Commands for the rig's own use: maker COMMAND... (as_maker); open-way UID GID COMMAND... (root, in a mount namespace
of its own: COMMAND as UID:GID, the work tree made reachable first)."""

import ctypes
import os
import signal
import stat
import subprocess
from collections import namedtuple
from pathlib import Path

import common

KEPT_NAMES = {"CI", "TERM", "LANG", "NO_COLOR"}
KEPT_PREFIXES = ("TAVO_", "LC_", "CTEST_")
# As apt (mmdebstrap's downloads) reads them: behind a proxy the making reaches the mirrors only so.
PROXIES = [f"{name}_proxy" for name in ("http", "https", "ftp", "all", "no")]
PROXIES += [name.upper() for name in PROXIES]
OWN_MOUNTS = ("--mount", "--propagation", "private")
# Whatever the maker starts ends with these namespaces, also when its caller is killed.
MAKER_NAMESPACES = (*OWN_MOUNTS, "--pid", "--fork", "--kill-child", "--mount-proc")

Person = namedtuple("Person", "name uid gid home")


def in_sandbox(environ=None, uid_map="/proc/self/uid_map"):
    """The sandbox maps one id alone, its user's, to root (and so do the namespaces made inside it); root of the
    machine has them all, or a container's range. TAVO_SANDBOX=1 alone proves nothing: anyone may set it."""
    if (os.environ if environ is None else environ).get("TAVO_SANDBOX") != "1":
        return False
    with open(uid_map, encoding="ascii") as file:
        rows = [line.split() for line in file if line.strip()]
    return len(rows) == 1 and rows[0][0] == "0" and rows[0][2] == "1"


def person_of(uid, gid, account, name=None):
    """uid:gid, named as given, else as its account (if any) names it."""
    entry = account(uid)
    return Person(name or (entry.pw_name if entry else str(uid)), uid, gid, entry.pw_dir if entry else "")


def system_user(to, account):
    entry = account(common.SYSTEM_USER)
    if entry is None:
        raise common.Refused(f"no user {common.SYSTEM_USER} to {to} (the test command's set-up makes it:"
                             " scripts/setup.sh --tests)")
    return Person(entry.pw_name, entry.pw_uid, entry.pw_gid, entry.pw_dir)


def sudo_caller(environ, uid, account=common.user_entry):
    """The user who called sudo, when root was started by it for another user; else None."""
    sudo_uid = environ.get("SUDO_UID", "")
    if uid != 0 or sudo_uid in ("", "0"):
        return None
    gid = int(environ.get("SUDO_GID") or sudo_uid)
    return person_of(int(sudo_uid), gid, account, environ.get("SUDO_USER") or sudo_uid)


def worker(environ=os.environ, ids=None, account=common.user_entry):
    """Who the work runs as: sudo's caller, else _tavo for root, else the caller; never root."""
    uid, gid = ids or (os.getuid(), os.getgid())
    found = person_of(uid, gid, account) if uid else sudo_caller(environ, 0, account) or system_user("run as", account)
    if found.uid == 0:
        raise common.Refused("refusing to run the work as root")
    return found


def maker(environ=os.environ, ids=None, account=common.user_entry):
    """Who makes the userlands (_tavo for root, else the caller), and the cache folder it keeps them in."""
    uid, gid = ids or (os.getuid(), os.getgid())
    if uid == 0:
        return system_user("make the userlands", account), common.SYSTEM_CACHE
    found = person_of(uid, gid, account)
    caches = environ.get("XDG_CACHE_HOME") or os.path.join(environ.get("HOME") or found.home, ".cache")
    return found, os.path.join(caches, "tavo")


def has_subids(name, files=("/etc/subuid", "/etc/subgid")):
    """Whether name has ranges of subordinate user and group ids."""
    lines = [Path(path).read_text("utf-8").splitlines() if os.path.exists(path) else [] for path in files]
    return all(name in {line.split(":")[0] for line in listed} for listed in lines)


def kept_environment(environ):
    """The settings of this project's scripts and of CI, the terminal and the language."""
    return {name: value for name, value in environ.items() if name in KEPT_NAMES or name.startswith(KEPT_PREFIXES)}


def base_environment(person):
    return {"PATH": common.SEARCH_PATH, "USER": person.name, "LOGNAME": person.name}


def maker_environment(person, cache, environ):
    """The kept environment and the host's proxy settings, no home, TAVO_CACHE the maker's cache."""
    proxies = {name: environ[name] for name in PROXIES if name in environ}
    return {**base_environment(person), "HOME": "/nonexistent", **kept_environment(environ), **proxies,
            "TAVO_CACHE": cache}


def caller_environment(person, environ):
    """sudo's caller's, for scripts/run.sh: its home, the terminal, and the desktop and prefix the caller names."""
    shown = {name: environ[name] for name in ("DISPLAY", "XAUTHORITY", "WINEPREFIX") if environ.get(name)}
    return {**base_environment(person), "HOME": person.home, "TERM": environ.get("TERM") or "dumb", **shown}


def drop_command(person, argv, init_groups=False):
    """argv as person, handing on no capability, with no groups or (sudo's caller) its own."""
    groups = "--init-groups" if init_groups else "--clear-groups"
    return ["setpriv", f"--reuid={person.uid}", f"--regid={person.gid}", groups, "--inh-caps=-all", "--", *argv]


def drop(person, argv, environment, init_groups=False):
    """The one drop of privilege: execs argv as person with environment alone."""
    os.execvpe("setpriv", drop_command(person, argv, init_groups), environment)


def reaching_command(person, argv, namespaces):
    """argv as person in namespaces of root's own (unshare's options), the way to the work tree opened first."""
    return ["unshare", *namespaces, *common.PROGRAM, "open-way", str(person.uid), str(person.gid), *argv]


def drop_reaching(person, argv, environment):
    """drop, in a mount namespace of root's own where person cannot enter the work tree (a clone in /root)."""
    if first_closed_folder(common.ROOT, person.uid, person.gid):
        os.execvpe("unshare", reaching_command(person, argv, OWN_MOUNTS), environment)
    drop(person, argv, environment)


def first_closed_folder(tree, uid, gid):
    """The topmost folder on the way to tree that uid:gid, without groups, may not enter, or None."""
    parts = tree.strip("/").split("/")
    for count in range(1, len(parts) + 1):
        path = "/" + "/".join(parts[:count])
        if subprocess.run(["test", "-x", path], user=uid, group=gid, extra_groups=[]).returncode:
            return path
    return None


def open_way(closed, tree, stash="/dev/shm"):
    """Hides the closed folder under an empty one and puts the work tree back at its own path, so that the user
    reaches it and nothing else that was there; in root's own mount namespace, which alone sees these mounts."""
    if (tree + "/").startswith(stash + "/"):
        raise common.Refused(f"cannot open the way to a work tree in {stash}")
    for arguments in (("-t", "tmpfs", "-o", "mode=0700,size=64k", "tavo-stash", stash),
                      ("--mkdir", "--rbind", tree, f"{stash}/tree"),
                      ("-t", "tmpfs", "-o", "mode=0755,size=64k", "tavo-way", closed),
                      ("--mkdir", "--move", f"{stash}/tree", tree)):
        subprocess.run(["mount", *arguments], check=True)


def give_build(tree, person):
    """Gives build/ (made if missing) to person, where any of it is someone else's (an earlier run as root)."""
    build, ids = os.path.join(tree, "build"), [str(person.uid), str(person.gid)]
    os.makedirs(build, exist_ok=True)
    others = ["find", build, "(", "!", "-user", ids[0], "-o", "!", "-group", ids[1], ")", "-print", "-quit"]
    if subprocess.run(others, capture_output=True, check=True).stdout:
        subprocess.run(["chown", "-R", "--no-dereference", ":".join(ids), build], check=True)


def own_folder(path):
    """A folder of the caller's that no one else may write into, or open a lock file in (and so stall every run).
    It stays readable: the sandboxed runs, maybe as another user, use the userland and the emulator from there."""
    os.makedirs(path, exist_ok=True)
    info = os.lstat(path)  # a link's own mode is 0777
    if info.st_uid != os.getuid() or info.st_mode & 0o022:
        name = person_of(os.getuid(), os.getgid(), common.user_entry).name
        raise common.Refused(f"{path} must belong to {name} and be writable by it alone"
                             f" (uid {info.st_uid}, mode {stat.S_IMODE(info.st_mode):o})")
    if stat.S_IMODE(info.st_mode) != 0o755:
        os.chmod(path, 0o755)


def ending_with_this():
    """(In a child) killed when this process ends, SIGKILL included."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def as_maker(argv):
    """Runs argv as the userlands' maker, TAVO_CACHE its cache; its return code. Root runs it as _tavo in mount and
    PID namespaces of root's own, with the host's proxy settings, and makes the cache folder readable by all (another
    user's sandbox uses the userlands) in a folder no one else may write (so its owner cannot change under it),
    writing nothing in it. Anyone else runs argv as it is."""
    found, cache = maker()
    if os.getuid() != 0:
        environment = {**os.environ, "TAVO_CACHE": os.environ.get("TAVO_CACHE") or cache}
        return subprocess.run(argv, env=environment, preexec_fn=ending_with_this).returncode
    own_folder(os.path.dirname(cache))
    if os.path.islink(cache) or not os.path.isdir(cache):
        subprocess.run(["rm", "-f", cache], check=True)
        os.mkdir(cache)
    os.chown(cache, found.uid, found.gid, follow_symlinks=False)
    os.chmod(cache, 0o755)
    command, environment = reaching_command(found, argv, MAKER_NAMESPACES), maker_environment(found, cache, os.environ)
    return subprocess.run(command, env=environment, preexec_fn=ending_with_this).returncode


def make_system_user():
    """(Root, the set-up's --tests) the system user _tavo, with the subordinate ids mmdebstrap's unshare mode needs."""
    if os.getuid() != 0:
        return
    if common.user_entry(common.SYSTEM_USER) is None:
        common.log("identity", f"making the system user {common.SYSTEM_USER}, which makes the userlands the Windows"
                   " tests run in, and runs the builds and tests when root starts them without sudo")
        for path in ("/etc/subuid", "/etc/subgid"):
            open(path, "a", encoding="utf-8").close()
        subprocess.run(["useradd", "--system", "--add-subids-for-system", "--user-group", "--no-create-home",
                        "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", "--comment",
                        "Tavo's builds and tests", common.SYSTEM_USER], check=True)
    if not has_subids(common.SYSTEM_USER):
        raise common.Refused(f"{common.SYSTEM_USER} has no subordinate ids in /etc/subuid and /etc/subgid, which"
                             f" mmdebstrap's unshare mode needs: remove it (userdel {common.SYSTEM_USER}) and run"
                             " the set-up again")


def main(command, arguments):
    try:
        if command == "maker":
            return as_maker(arguments)
        dropped = Person("", int(arguments[0]), int(arguments[1]), "")  # open-way
        closed = first_closed_folder(common.ROOT, dropped.uid, dropped.gid)
        if closed:
            open_way(closed, common.ROOT)
        if os.getpid() == 1:
            # The maker's: its /tmp (mmdebstrap's key folders) goes with it, out of the sight of a run's check.
            common.own_tmp(["mount", "-t", "tmpfs", "-o", "mode=1777", "tavo-maker-tmp", "/tmp"])
            # PID 1 of the maker's namespace is killed when unshare ends (--kill-child), which a change of user
            # would undo: the command runs as its child, and so ends with the namespace.
            return subprocess.run(drop_command(dropped, arguments[2:]), env=os.environ).returncode
        drop(dropped, arguments[2:], os.environ)
    except common.Refused as why:
        common.log(command, str(why))
        return 1
