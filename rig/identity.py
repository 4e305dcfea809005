"""Who the work runs as, who makes the userlands, and the one drop of
privilege to either (or, for scripts/run.sh, to the user who called sudo).

Started by root, the work runs as the user who called sudo (SUDO_UID), else
as the system user _tavo, made once by the set-up (--tests) with no login and
no home, as apt has _apt; started by anyone else, as that user. The
userlands are made by an ordinary user with subordinate ids (mmdebstrap's
unshare mode) and kept in its cache: _tavo's, /var/cache/tavo/userlands,
when root starts the work (readable by the user the work runs as, written by
_tavo alone), else the caller's own.

Commands of the shell scripts (not for a person to type):
    maker COMMAND...             COMMAND as the userlands' maker (as_maker)
    as-caller COMMAND...         (root, started by sudo) COMMAND as the user
                                 who called sudo, with its groups and home
    open-way UID GID COMMAND...  (root, in a mount namespace of its own)
                                 COMMAND as UID:GID, with this environment,
                                 the work tree made reachable first"""

import ctypes
import os
import signal
import stat
import subprocess
import sys
from dataclasses import dataclass

import common

KEPT_NAMES = {"CI", "TERM", "LANG", "NO_COLOR"}
KEPT_PREFIXES = ("TAVO_", "LC_", "CTEST_")
# As apt (mmdebstrap's downloads) reads them: behind a proxy the making
# reaches the mirrors only so.
PROXIES = [f"{name}_proxy" for name in ("http", "https", "ftp", "all", "no")]
PROXIES += [name.upper() for name in PROXIES]
OWN_MOUNTS = ("--mount", "--propagation", "private")
# Whatever the maker starts ends with these namespaces, also when its caller
# is killed.
MAKER_NAMESPACES = (*OWN_MOUNTS, "--pid", "--fork", "--kill-child", "--mount-proc")


@dataclass(frozen=True)
class Person:
    name: str
    uid: int
    gid: int
    home: str


def in_sandbox(environ=None, uid_map="/proc/self/uid_map"):
    """Whether this runs in the sandbox: it maps one id alone, its user's, to
    root of its user namespace (and so do the namespaces made inside it);
    root of the machine has them all, or a container's range. TAVO_SANDBOX=1
    alone proves nothing: anyone may set it."""
    environ = os.environ if environ is None else environ
    if environ.get("TAVO_SANDBOX") != "1":
        return False
    with open(uid_map, encoding="ascii") as file:
        rows = [line.split() for line in file if line.strip()]
    return len(rows) == 1 and rows[0][0] == "0" and rows[0][2] == "1"


def caller(ids, account):
    """The process's own user, named as its account names it (if any)."""
    entry = account(ids[0])
    return Person(entry.pw_name if entry else str(ids[0]), *ids, entry.pw_dir if entry else "")


def sudo_caller(environ, uid, account=common.user_entry):
    """The user who called sudo, when root was started by it for another
    user; else None."""
    sudo_uid = environ.get("SUDO_UID", "")
    if uid != 0 or sudo_uid in ("", "0"):
        return None
    entry = account(int(sudo_uid))
    gid = int(environ.get("SUDO_GID") or sudo_uid)
    return Person(environ.get("SUDO_USER") or sudo_uid, int(sudo_uid), gid, entry.pw_dir if entry else "")


def system_user(to, account):
    entry = account(common.SYSTEM_USER)
    if entry is None:
        raise common.Refused(f"no user {common.SYSTEM_USER} to {to} (the test command's set-up makes it:"
                             " scripts/setup.sh --tests)")
    return Person(entry.pw_name, entry.pw_uid, entry.pw_gid, entry.pw_dir)


def worker(environ=None, ids=None, account=common.user_entry):
    """Who the work runs as: sudo's caller, else _tavo for root, else the
    caller; never root."""
    environ = os.environ if environ is None else environ
    ids = ids or (os.getuid(), os.getgid())
    if ids[0] != 0:
        person = caller(ids, account)
    else:
        person = sudo_caller(environ, 0, account) or system_user("run as", account)
    if person.uid == 0:
        raise common.Refused("refusing to run the work as root")
    return person


def maker(environ=None, ids=None, account=common.user_entry):
    """Who makes the userlands (_tavo for root, else the caller), and the
    cache folder it keeps them in."""
    environ = os.environ if environ is None else environ
    ids = ids or (os.getuid(), os.getgid())
    if ids[0] == 0:
        return system_user("make the userlands", account), common.SYSTEM_CACHE
    person = caller(ids, account)
    caches = environ.get("XDG_CACHE_HOME") or os.path.join(environ.get("HOME") or person.home, ".cache")
    return person, os.path.join(caches, "tavo")


def has_subids(name, files=("/etc/subuid", "/etc/subgid")):
    """Whether name has ranges of subordinate user and group ids."""

    def listed(path):
        try:
            with open(path, encoding="utf-8") as file:
                return any(line.rstrip("\n").split(":", 1)[0] == name for line in file)
        except FileNotFoundError:
            return False

    return all(listed(path) for path in files)


def kept_environment(environ):
    """What of the caller's environment the work keeps: the settings of this
    project's scripts and of CI, the terminal and the language. Nothing else
    of the caller's."""
    return {name: value for name, value in environ.items() if name in KEPT_NAMES or name.startswith(KEPT_PREFIXES)}


def base_environment(person):
    return {"PATH": common.SEARCH_PATH, "USER": person.name, "LOGNAME": person.name}


def maker_environment(person, cache, environ):
    """The maker's: the kept environment and the host's proxy settings, no
    home, TAVO_CACHE its cache."""
    proxies = {name: environ[name] for name in PROXIES if name in environ}
    return {**base_environment(person), "HOME": "/nonexistent", **kept_environment(environ), **proxies,
            "TAVO_CACHE": cache}


def caller_environment(person, environ):
    """For scripts/run.sh as sudo's caller: that user's home, the terminal,
    the desktop and the prefix it names."""
    shown = {name: environ[name] for name in ("DISPLAY", "XAUTHORITY", "WINEPREFIX") if environ.get(name)}
    return {**base_environment(person), "HOME": person.home, "TERM": environ.get("TERM") or "dumb", **shown}


def drop_command(person, argv, init_groups=False):
    """setpriv's command for argv as person, handing on no capability, with no
    groups or (sudo's caller) the person's own."""
    groups = "--init-groups" if init_groups else "--clear-groups"
    return ["setpriv", f"--reuid={person.uid}", f"--regid={person.gid}", groups, "--inh-caps=-all", "--", *argv]


def drop(person, argv, environment, init_groups=False):
    """The one drop of privilege: execs argv as person with environment alone."""
    os.execvpe("setpriv", drop_command(person, argv, init_groups), environment)


def reaching_command(person, argv, namespaces):
    """argv as person in namespaces of root's own (unshare's options), where
    the way to a work tree in a closed folder is opened first."""
    return ["unshare", *namespaces, sys.executable, common.RIG, "open-way", str(person.uid), str(person.gid), *argv]


def drop_reaching(person, argv, environment):
    """drop, where person cannot enter the work tree's folders in a mount
    namespace of root's own that opens the way."""
    if first_closed_folder(common.ROOT, person.uid, person.gid):
        os.execvpe("unshare", reaching_command(person, argv, OWN_MOUNTS), environment)
    drop(person, argv, environment)


def open_way_and_drop(uid, gid, argv):
    closed = first_closed_folder(common.ROOT, uid, gid)
    if closed:
        open_way(closed, common.ROOT)
    drop(Person(os.environ.get("USER", ""), uid, gid, ""), argv, os.environ)


def first_closed_folder(tree, uid, gid):
    """The topmost folder on the way to tree that uid:gid, without groups,
    may not enter; None when it may enter them all."""
    parts = tree.strip("/").split("/")
    for count in range(1, len(parts) + 1):
        path = "/" + "/".join(parts[:count])
        if subprocess.run(["test", "-x", path], user=uid, group=gid, extra_groups=[]).returncode:
            return path
    return None


def open_way(closed, tree, stash="/dev/shm"):
    """In root's own mount namespace: hides the closed folder under an empty
    one and puts the work tree back at its own path, so that the user reaches
    it and nothing else that was there."""
    if (tree + "/").startswith(stash + "/"):
        raise common.Refused(f"cannot open the way to a work tree in {stash}")

    def mount(*arguments):
        subprocess.run(["mount", *arguments], check=True)

    # Seen by this namespace alone, like every mount below.
    mount("-t", "tmpfs", "-o", "mode=0700,size=64k", "tavo-stash", stash)
    os.mkdir(f"{stash}/tree")
    mount("--rbind", tree, f"{stash}/tree")
    mount("-t", "tmpfs", "-o", "mode=0755,size=64k", "tavo-way", closed)
    os.makedirs(tree, exist_ok=True)
    mount("--move", f"{stash}/tree", tree)


def give_build(tree, person):
    """Gives the work tree's build folder (made if missing) to person, when any
    of it is someone else's (an earlier run as root)."""
    build = os.path.join(tree, "build")
    os.makedirs(build, exist_ok=True)
    ids = [str(person.uid), str(person.gid)]
    other = ["find", build, "(", "!", "-user", ids[0], "-o", "!", "-group", ids[1], ")", "-print", "-quit"]
    if subprocess.run(other, capture_output=True, check=True).stdout:
        subprocess.run(["chown", "-R", "--no-dereference", ":".join(ids), build], check=True)


def own_folder(path):
    """A folder of the caller's that no one else may write into, or open a
    lock file in (and so hold the lock and stall every run). It may be read:
    the sandboxed runs use the userland and the emulator from there, as
    another user where root started the work."""
    os.makedirs(path, exist_ok=True)
    # A link's own mode is 0777: refused with the rest.
    info = os.lstat(path)
    if info.st_uid != os.getuid() or info.st_mode & 0o022:
        name = caller((os.getuid(), os.getgid()), common.user_entry).name
        raise common.Refused(f"{path} must belong to {name} and be writable by it alone"
                             f" (uid {info.st_uid}, mode {stat.S_IMODE(info.st_mode):o})")
    if stat.S_IMODE(info.st_mode) != 0o755:
        os.chmod(path, 0o755)


def own_cache(person, cache):
    """The maker's cache folder, in a folder of root's that no one else may
    write, so that its owner cannot be changed under it; readable by all, as
    the sandboxed runs of another user (sudo) use the userlands. Root writes
    nothing in it."""
    own_folder(os.path.dirname(cache))
    if os.path.islink(cache) or not os.path.isdir(cache):
        if os.path.lexists(cache):
            os.unlink(cache)
        os.mkdir(cache)
    os.chown(cache, person.uid, person.gid, follow_symlinks=False)
    os.chmod(cache, 0o755)


def ending_with_this():
    """(In the child) killed when this process ends, SIGKILL included."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def as_maker(argv):
    """Runs argv as the userlands' maker, TAVO_CACHE naming its cache; its
    return code. Started by root, that is _tavo, in mount and PID namespaces
    of root's own (a work tree _tavo cannot enter made reachable there
    alone), with the host's proxy settings; started by anyone else, argv runs
    as it is."""
    person, cache = maker()
    if os.getuid() != 0:
        environment = {**os.environ, "TAVO_CACHE": os.environ.get("TAVO_CACHE") or cache}
        return subprocess.run(argv, env=environment, preexec_fn=ending_with_this).returncode
    own_cache(person, cache)
    environment = maker_environment(person, cache, os.environ)
    command = reaching_command(person, argv, MAKER_NAMESPACES)
    return subprocess.run(command, env=environment, preexec_fn=ending_with_this).returncode


def as_caller(argv):
    """scripts/run.sh as the user who called sudo: build/ theirs, with their
    groups, home and display."""
    person = sudo_caller(os.environ, os.getuid())
    if person is None:
        raise common.Refused("as-caller: not started by sudo for another user")
    give_build(common.ROOT, person)
    drop(person, argv, caller_environment(person, os.environ), init_groups=True)


def make_system_user():
    """(Root, the set-up's --tests) the system user _tavo, with the
    subordinate ids mmdebstrap's unshare mode needs."""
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
        if command == "as-caller":
            return as_caller(arguments)
        return open_way_and_drop(int(arguments[0]), int(arguments[1]), arguments[2:])
    except common.Refused as why:
        common.log(command, str(why))
        return 1
