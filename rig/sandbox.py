"""The sandbox every build and test step runs in, made with bubblewrap:

    python3 rig sandbox COMMAND...

Namespaces of its own: user (its user is root there alone, so the tests may mount a full disk or a read-only folder
there and nowhere else), mount, PID, IPC, UTS and network (loopback only), and a session away from any terminal. It
sees, read-only, what the builds and tests need: /usr, a few files of /etc, the userlands and the work tree; /home,
/run, /var, /tmp and /dev/shm are fresh; the work tree's build folder is all it may write of the machine. Whatever
it starts ends with it, also when it or its starter is killed (SIGKILL included), and no other user sees it.

Root first gives the build folder to the user the work runs as (identity.worker) and drops to that user, opening
the way to a work tree that user cannot enter. Inside a sandbox already, the command runs as it is."""

import glob
import os
import signal
import subprocess
import sys

import common
import identity

TOPS = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
# What the tools read of /etc: the libraries' and compilers' choices (alternatives), fonts, locale, this host's
# names, the public certificates (the private keys' folder is open to a group), the browser's, the window manager's
# and Python's settings.
ETC = ("alternatives ld.so.cache ld.so.conf ld.so.conf.d nsswitch.conf hosts host.conf gai.conf localtime timezone"
       " locale.alias fonts ssl/certs ssl/openssl.cnf ca-certificates X11 xdg chromium chromium.d gtk-3.0 glvnd"
       " protocols services mime.types os-release debian_version").split()
# Names for the ids of the sandbox only: its root and the overflow ids.
PASSWD = "root:x:0:0:root:/tmp/home:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
GROUP = "root:x:0:\nnogroup:x:65534:\n"


def handed_files(tree):
    """What bwrap writes into the view. Git refuses a repository another user owns (root's clone), also as the source
    of a clone (which sees no configuration from the environment): the sandbox's own Git settings say it is safe."""
    gitconfig = f"[safe]\n\tdirectory = {tree}\n\tdirectory = {tree}/.git\n"
    return {"/etc/passwd": PASSWD, "/etc/group": GROUP, "/tmp/home/.gitconfig": gitconfig}


def bwrap_arguments(argv, tree, cache, environ, home, cwd, tops, python_etc, files):
    """bwrap's command for argv in the view of tree (the work tree) and cache (the userlands). home: the caller's
    account's; tops: each top folder there is, to its link's target (None: a folder); python_etc: /etc/python3*;
    files: each of handed_files, to the descriptor it is read from."""
    args = ["bwrap", "--unshare-user", "--uid", "0", "--gid", "0", "--cap-add", "ALL",
            "--unshare-pid", "--unshare-ipc", "--unshare-net", "--unshare-uts", "--unshare-cgroup-try",
            "--die-with-parent", "--clearenv",
            # No process of the sandbox may push keys into a terminal (TIOCSTI) or take it over.
            "--new-session",
            "--ro-bind", "/usr", "/usr", "--perms", "0755", "--dir", "/etc", "--perms", "0755", "--dir", "/var/lib",
            "--dev", "/dev", "--proc", "/proc", "--ro-bind", "/sys", "/sys",
            "--tmpfs", "/tmp", "--tmpfs", "/home", "--tmpfs", "/run", "--tmpfs", "/var", "--dir", "/tmp/home",
            # Which packages the release was built with (scripts/buildinfo.sh).
            "--ro-bind-try", "/var/lib/dpkg", "/var/lib/dpkg",
            "--symlink", "../proc/self/mounts", "/etc/mtab"]
    # Links into /usr where it is merged (Debian 12), else the folders.
    for top, target in tops.items():
        args += ["--symlink", target, top] if target else ["--ro-bind", top, top]
    for entry in [f"/etc/{name}" for name in ETC] + list(python_etc):
        args += ["--ro-bind-try", entry, entry]
    environment = {
        **identity.kept_environment(environ),
        "TAVO_CACHE": cache,
        # Root's search path: its user is root in here (chroot, mount).
        "PATH": common.SEARCH_PATH, "HOME": "/tmp/home", "USER": "root", "LOGNAME": "root", "TAVO_SANDBOX": "1",
        # For the check that the sandbox cannot write the starter's home.
        "TAVO_HOST_HOME": environ.get("TAVO_HOST_HOME") or home,
        "GIT_CONFIG_GLOBAL": "/tmp/home/.gitconfig",
    }
    for name, value in environment.items():
        args += ["--setenv", name, value]
    for destination, descriptor in files.items():
        args += ["--file", str(descriptor), destination]
    inside = cwd == tree or cwd.startswith(tree + "/")
    # After the fresh /tmp and /home, where they may lie: the userlands and the work tree. The folders made for mount
    # points, in / and on the way to a work tree in /home, take no file (SandboxTest).
    return args + ["--ro-bind-try", cache, cache, "--ro-bind", tree, tree, "--bind", f"{tree}/build", f"{tree}/build",
                   "--remount-ro", "/", "--remount-ro", "/home",
                   "--chdir", cwd if inside else tree, "--", *argv]


def drop_environment(person, environ):
    """What root hands to the sandbox's user: the kept environment, the starter's home, and the userlands (root's
    unless the caller names others)."""
    kept = identity.kept_environment(environ)
    home = environ.get("HOME", "") if person.name == common.SYSTEM_USER else person.home
    return {**identity.base_environment(person), **kept, "TAVO_HOST_HOME": kept.get("TAVO_HOST_HOME") or home,
            "TAVO_CACHE": kept.get("TAVO_CACHE") or common.SYSTEM_CACHE}


def handed_in(text):
    """The read end of a pipe that holds text, for bwrap --file."""
    read, write = os.pipe()
    os.write(write, text.encode())
    os.close(write)
    os.set_inheritable(read, True)
    return read


def without_terminal(args, descriptors):
    """Runs bwrap with no terminal handed in (a process holding one could change its settings): output reaches it
    through a pipe, and the sandbox reads nothing from it."""
    if os.isatty(0):
        os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
    out, err = os.isatty(1), os.isatty(2)
    if not (out or err):
        os.execvp(args[0], args)  # bwrap replaces this program: the sandbox ends with its caller.
    signal.signal(signal.SIGINT, signal.SIG_DFL)  # Ended as bwrap's parent (--die-with-parent).
    pipe = subprocess.PIPE
    streams = {"stdout": pipe, "stderr": subprocess.STDOUT if err else None} if out else {"stderr": pipe}
    with subprocess.Popen(args, pass_fds=descriptors, **streams) as bwrap:
        source = (bwrap.stdout if out else bwrap.stderr).fileno()
        while chunk := os.read(source, 65536):
            os.write(1 if out else 2, chunk)
    return bwrap.returncode if bwrap.returncode >= 0 else 128 - bwrap.returncode


def run(argv):
    """As the ordinary user: argv in the sandbox, with no descriptor the caller left open and no terminal. The
    user's supplementary groups, which a user namespace may not drop, find none of their files in the view."""
    tree = common.ROOT
    os.makedirs(os.path.join(tree, "build"), exist_ok=True)
    entry = common.user_entry(os.getuid())
    tops = {top: common.link(top) or None for top in TOPS if os.path.islink(top) or os.path.isdir(top)}
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    files = {destination: handed_in(text) for destination, text in handed_files(tree).items()}
    args = bwrap_arguments(argv, tree, common.cache(), os.environ, entry.pw_dir if entry else "", os.getcwd(),
                           tops, sorted(glob.glob("/etc/python3*")), files)
    return without_terminal(args, tuple(files.values()))


def enter(argv):
    """Runs argv in the sandbox, as the ordinary user (inside it already, as it is); never returns."""
    if identity.in_sandbox():
        os.execvp(argv[0], argv)
    if os.getuid() == 0:
        person = identity.worker()
        identity.give_build(common.ROOT, person)
        # Debian's Python, from the search path: the user may not reach another.
        program = [*common.PROGRAM, "sandbox", *argv]
        identity.drop_reaching(person, program, drop_environment(person, os.environ))
    sys.exit(run(argv))


def main(command, arguments):
    if not arguments or arguments[0] in ("-h", "--help"):
        print(__doc__, file=sys.stderr)
        return 0 if arguments else 2
    try:
        enter(arguments)
    except common.Refused as why:
        common.log(command, str(why))
        return 1
