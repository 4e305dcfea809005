"""Wine sessions: COMMAND with an X server and a fresh Wine prefix of its own, under the host's Wine, the second
Wine (in its userland) or the 32-bit one (in the i386 userland).

    python3 rig session [--wine host|second|32] [--x xvfb|xorg] [--desktop none] [--exe TAVO.EXE] COMMAND...
    python3 rig wine32 PROGRAM ARGS...   (the win32-tests preset's test runner)

Outside the sandbox a session readies its userland and how 32-bit code runs, then enters the sandbox. There the X
server runs beside mount, PID and network namespaces holding the prefix and COMMAND: what the tests mount or start
ends with the session even when killed, and reaches no network. --x xorg: two monitors on Xorg's dummy driver.
--desktop none: Wine's windows those of the X screen, as on a Linux desktop (the drag from a real Firefox).
--wine 32: TAVO_SKIP_32=1 skips it, TAVO_REQUIRE_32=1 (CI) fails it where this machine cannot run it,
TAVO_TIMEOUT_SCALE (default 4) stretches the tests' waits, --exe names the Tavo.exe they drive.
"""

import argparse
import contextlib
import glob
import hashlib
import os
import select
import struct
import subprocess
import sys
import tempfile

import common
import i386
import identity
import sandbox
import userlands

I386_MODES = ("native", "existing", "private", "machine")
# PID 1 of these is the session's inside half.
NAMESPACES = ("--mount", "--propagation", "private", "--pid", "--fork", "--kill-child", "--mount-proc", "--net")
# All a program of the i386 userland sees of the session (chroot's env -i).
CHROOT_VARIABLES = ("DISPLAY", "XAUTHORITY", "LANG", "LC_ALL", "WINEARCH", "WINEPREFIX", "WINEDEBUG",
                    "WINEDLLOVERRIDES", "TAVO_EXE", "TAVO_TIMEOUT_SCALE", "TAVO_WINE_VERSION")
X11_SOCKETS = "/tmp/.X11-unix"
# The two-monitor tests' start: 1024x768 primary, 1280x1024 to its right. The query after the change makes the
# server probe its outputs; only then does Wine see the change.
TWO_MONITORS = (("--addmode", "DUMMY1", "1280x1024"), ("--output", "DUMMY0", "--primary", "--mode", "1024x768",
                "--pos", "0x0", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1024x0"), ())


def reg_files(x, desktop):
    """The prefix's settings; no virtual desktop for two monitors (it shows as one) or X windows of their own."""
    names = ["wine-prefix.reg"] + (["wine-prefix-monitors.reg"] if x == "xorg" or desktop == "none" else [])
    return [os.path.join(common.RIG, name) for name in names]


def write_authority(folder):
    """Without an authority file an X server lets every local user in, to type into this run's Wine or read its
    screen. Its one entry, of family "wild" with no display number, serves any display: it is written before the
    server has chosen its number."""
    path = os.path.join(folder, "xauthority")
    fields = (b"", b"", b"MIT-MAGIC-COOKIE-1", os.urandom(16))
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as file:
        file.write(struct.pack(">H", 0xFFFF) + b"".join(struct.pack(">H", len(field)) + field for field in fields))
    return path


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def session_environment(wine, folder, takes_tmpdir, environ, exe=None):
    """The Japanese locale (code page 932, as the users'), a prefix of the run's own, no Mono or Gecko installers,
    no menu entries or file types on the machine's desktop; for the 32-bit Wine a crash that ends the process
    instead of waiting in the debugger, and longer waits."""
    thirty_two = wine == "32"
    debugger = "winedbg.exe=d;" if thirty_two else ""
    environment = dict(environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", WINEDEBUG="-all",
                       WINEARCH="win32" if thirty_two else "win64", WINEPREFIX=os.path.join(folder, "prefix"),
                       WINEDLLOVERRIDES=f"mscoree,mshtml=;{debugger}winemenubuilder.exe=d")
    # Wine's server folder and the sound library's runtime folder are left in TMPDIR: the run folder's, unless
    # the Wine has a /tmp of its own (a userland's) or aborts while TMPDIR is set (Debian 13's).
    if wine == "host" and takes_tmpdir:
        environment["TMPDIR"] = os.path.join(folder, "tmp")
    if thirty_two:
        environment["TAVO_TIMEOUT_SCALE"] = environ.get("TAVO_TIMEOUT_SCALE") or "4"
    if exe:
        environment["TAVO_EXE"] = windows_path(exe)
    return environment


def chroot_command(root, environ, cwd, argv):
    variables = [f"{name}={environ[name]}" for name in CHROOT_VARIABLES if environ.get(name)]
    return ["chroot", root, "/usr/bin/env", "-i", "-C", cwd, "PATH=/usr/bin:/bin", "HOME=/root", *variables, *argv]


def userland_view(userland, tree, shared, modules, cwd):
    """bwrap's view of the second Wine's userland: read-only, a fresh /tmp and home, as root of a user namespace
    of its own (the tests may mount a full disk or a read-only folder there and nowhere else); the work tree and
    shared folders at their paths. The IPC namespace stays the X server's: in one of its own, a shared-memory
    segment's id would name another session's segment to the server (MIT-SHM's BadValue side by side)."""
    view = ["bwrap", "--ro-bind", f"{userland}/usr", "/usr", "--ro-bind", f"{userland}/etc", "/etc",
            "--ro-bind", f"{userland}/var", "/var", "--symlink", "usr/bin", "/bin", "--symlink", "usr/sbin", "/sbin",
            "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
            "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--tmpfs", "/run",
            "--unshare-user", "--uid", "0", "--gid", "0", "--cap-add", "ALL", "--unshare-pid",
            "--die-with-parent", "--bind", tree, tree, "--dir", "/tmp/home", "--setenv", "HOME", "/tmp/home",
            "--setenv", "USER", "tavo", "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin"]
    # The host's build tree names the host's CMake modules (its tests are found through them).
    for path in modules:
        if not os.path.isdir(userland + path):
            raise common.Refused(f"no mount point for {path} in the userland {userland}")
        view += ["--ro-bind", path, path]
    for path in shared:
        view += ["--bind", path, path]
    # The root read-only last: the mount points made on it take no file.
    return view + ["--remount-ro", "/", "--chdir", cwd, "--"]


def shared_folders(folders):
    """Each folder once, leaving out those inside one kept before."""
    kept = []
    for folder in folders:
        if not any(folder == other or folder.startswith(other.rstrip("/") + "/") for other in kept):
            kept.append(folder)
    return kept


def userland_mounts(root, shared):
    """The i386 userland made the session's: its system folders, a /tmp and home of the session alone (Wine's
    sockets and home leave nothing in the cached userland), the X sockets and shared folders at their paths."""
    return [["mount", "-t", "proc", "proc", f"{root}/proc"],
            # Read-only as the sandbox's: a user namespace may mount no more than it sees (and a sysfs only in a
            # network namespace of its own).
            ["mount", "-t", "sysfs", "-o", "ro", "sys", f"{root}/sys"],
            # Recursive binds: a user namespace may not uncover what the mounts below a folder hide (/dev's pts
            # and shm, the sandbox's build folder).
            ["mount", "--rbind", "/dev", f"{root}/dev"],
            ["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", f"{root}/tmp"],
            ["mount", "-t", "tmpfs", "-o", "mode=0700", "tmpfs", f"{root}/root"],
            *(["mount", "--rbind", folder, root + folder] for folder in [X11_SOCKETS, *shared_folders(shared)])]


def session_command(wine, mode, folder, arguments, view=()):
    """The session's namespaces and this program's inside half in them; for QEMU in a binfmt_misc of the run's
    own (private), a user namespace, root mapped to itself, which may mount one."""
    own = ["--map-root-user"] if wine == "32" and mode == "private" else []
    return ["unshare", *own, *NAMESPACES, *view, *common.PROGRAM, "session", "--inside", folder, *arguments]


def not_run_32(why):
    """The 32-bit step skipped, with the line the cells' table reads, or failed where it is required."""
    if os.environ.get("TAVO_REQUIRE_32") == "1":
        common.log("session", f"the 32-bit step is required here (TAVO_REQUIRE_32=1): {why}")
        return 1
    print(f"!! {common.SKIP_MARK} the 32-bit Tavo.exe was NOT tested: {why}", file=sys.stderr, flush=True)
    return 0


def outside(options, arguments):
    """Readies what the session needs, once, and runs it in the sandbox; what 32-bit code needed undone after."""
    again = [*common.PROGRAM, "session", "--readied", *arguments]
    if options.wine == "second" and (status := userlands.ensure_second_wine()):
        return status
    if options.wine != "32":
        sandbox.enter(again)
    if os.environ.get("TAVO_SKIP_32") == "1":
        return not_run_32("TAVO_SKIP_32=1")
    try:
        with i386.prepare() as preparation:
            status = userlands.ensure_i386(preparation)
            if status == common.EXIT_CANNOT_RUN:
                raise common.CannotRun("no i386 userland (see above)")
            environment = dict(os.environ, TAVO_I386_MODE=preparation.mode)
            return status or subprocess.run([*common.PROGRAM, "sandbox", *again], env=environment).returncode
    except common.CannotRun as why:
        common.log("session", str(why))
        return not_run_32("this machine cannot run it (see above)")


@contextlib.contextmanager
def x_server(x, folder, environment):
    """The X server beside the session, on a display number of its own choosing (written to the pipe once it
    takes clients); sets DISPLAY. Xorg: the dummy driver alone, no input device, the console's virtual terminal
    shared without switching to it."""
    reader, writer = os.pipe()
    command = ["-displayfd", str(writer), "-auth", environment["XAUTHORITY"], "-nolisten", "tcp"]
    if x == "xorg":
        command = ["Xorg", *command, "-noreset", "-novtswitch", "-sharevts", "-config",
                   os.path.join(common.RIG, "xorg-dummy.conf"), "-logfile", os.path.join(folder, "xorg.log")]
    else:
        command = ["Xvfb", *command, "-screen", "0", "1280x800x24"]
    output = os.path.join(folder, f"{x}.out")
    with open(output, "wb") as file:
        server = subprocess.Popen(command, pass_fds=(writer,), stdout=file, stderr=subprocess.STDOUT)
    os.close(writer)
    try:
        ready, _, _ = select.select([reader], [], [], 30)
        display = os.read(reader, 64).decode().strip() if ready else ""
        if not display:
            with open(output, encoding="utf-8", errors="replace") as file:
                raise common.Refused(f"{x} did not start: {file.read()[-2000:]}")
        environment["DISPLAY"] = f":{display}"
        for command in TWO_MONITORS if x == "xorg" else ():
            subprocess.run(["xrandr", *command], env=environment, stdout=subprocess.DEVNULL, check=True)
        yield
    finally:
        os.close(reader)
        server.terminate()
        server.wait()


def in_sandbox(options, arguments):
    """The run folder (in the sandbox's own /tmp, which no one else sees and which goes with the sandbox), the X
    server and the session's namespaces."""
    mode = os.environ.get("TAVO_I386_MODE", "")
    if options.wine != "host" and not options.readied:
        if options.wine == "32" and os.environ.get("TAVO_SKIP_32") == "1":
            return not_run_32("TAVO_SKIP_32=1")
        if options.wine == "32":
            ready = userlands.i386_ready() and mode in I386_MODES
        else:
            ready = userlands.second_ready(common.release())
        if not ready:
            common.log("session", f"--wine {options.wine}: its userland, or how 32-bit code runs, was not readied"
                       " before the sandbox (python3 rig session or the test command does that, outside it)")
            return not_run_32("this machine cannot run it") if options.wine == "32" else common.EXIT_CANNOT_RUN
    if options.exe:
        exe = os.path.abspath(options.exe)
        if not os.path.isfile(exe):
            raise common.Refused(f"no {exe} to test")
        with open(exe, "rb") as file:
            print(f"-- testing {exe}, sha256 {hashlib.sha256(file.read()).hexdigest()}", file=sys.stderr)
    folder = tempfile.mkdtemp(prefix=f"tavo-{options.wine}.", dir="/tmp")
    print(f"-- run folder {folder}", file=sys.stderr, flush=True)
    try:
        environment = dict(os.environ, XAUTHORITY=write_authority(folder))
        view = ()
        if options.wine == "second":
            view = userland_view(userlands.second_root(common.release()), common.ROOT, [X11_SOCKETS, folder],
                                 sorted(glob.glob("/usr/share/cmake-*")), os.getcwd())
        command = session_command(options.wine, mode, folder, arguments, view)
        with x_server(options.x, folder, environment):
            return subprocess.run(command, env=environment).returncode
    finally:
        subprocess.run(["rm", "-rf", "--one-file-system", folder])  # never across a mount left in it


def run(argv, **settings):
    """argv to its end, reaping on the way every process Wine starts (it forks twice): they end up with the
    inside half, PID 1 of the session's namespace."""
    process = subprocess.Popen(argv, **settings)
    if settings.get("stdout") == subprocess.PIPE:
        process.output = process.stdout.read()
    while True:
        pid, status = os.waitpid(-1, 0)
        if pid == process.pid:
            process.returncode = os.waitstatus_to_exitcode(status)
            return process


def start_prefix(folder, regs, environment, wine):
    """A fresh prefix with the tests' settings, its one wineserver kept until the session ends. wine(argv) gives
    the command line of a Wine program."""

    def call(*argv, **settings):
        return run(wine(list(argv)), env=environment, **settings)

    # For the tests that cannot hold under one of the Wines.
    environment["TAVO_WINE_VERSION"] = call("wine", "--version", stdout=subprocess.PIPE, text=True).output.strip()
    log = os.path.join(folder, "wineboot.log")
    with open(log, "w") as file:
        for step in [["wineboot", "-i"]] + [["wine", "regedit", "/S", windows_path(reg)] for reg in regs]:
            if status := call(*step, stdout=file, stderr=subprocess.STDOUT).returncode:
                with open(log, encoding="utf-8", errors="replace") as output:
                    raise common.Refused(f"{' '.join(step)} failed with status {status}; its output:\n{output.read()}")
    # A restarted server applies the desktop settings from the first window on.
    for step in ("-k", "-w", "-p"):
        call("wineserver", step)
    # The prefix's services and desktop started now, away from the command's pipes: a service started by a test
    # would hold its output open.
    call("wine", "cmd", "/c", "exit", stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def inside(options):
    """In the session's namespaces (for the second Wine, in its userland): the prefix, then the command."""
    folder = options.inside
    exe = os.path.abspath(options.exe) if options.exe else None
    takes_tmpdir = options.wine == "host" and common.release().host_wine_takes_tmpdir
    environment = session_environment(options.wine, folder, takes_tmpdir, os.environ, exe)
    if "TMPDIR" in environment:
        os.mkdir(environment["TMPDIR"], 0o700)
    wine = i386_session(folder, exe, environment) if options.wine == "32" else list
    start_prefix(folder, reg_files(options.x, options.desktop), environment, wine)
    return run(options.command, env=environment).returncode


def i386_session(folder, exe, environment):
    """The i386 userland made this session's; how its Wine's programs run."""
    root = userlands.i386_root()
    for mount in userland_mounts(root, [common.ROOT, folder] + ([os.path.dirname(exe)] if exe else [])):
        os.makedirs(mount[-1], exist_ok=True)
        done = subprocess.run(mount, capture_output=True, text=True)
        if done.returncode and mount[:3] == ["mount", "-t", "sysfs"]:
            # Where a mount hides part of the machine's /sys (a container's), a user namespace may mount no sysfs
            # of its own ("Mount too revealing"): the sandbox's is shown instead.
            done = subprocess.run(["mount", "--rbind", "/sys", mount[-1]], capture_output=True, text=True)
        if done.returncode:
            raise common.Refused(f"{' '.join(mount)}: {done.stderr.strip()}")
    if environment.get("TAVO_I386_MODE") == "private":
        subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc"], check=True)
        with open("/proc/sys/fs/binfmt_misc/register", "w", encoding="ascii") as file:
            file.write(i386.registration("tavo-i386", i386.qemu(common.cache())))
        print("-- QEMU registered in the run's own binfmt_misc", file=sys.stderr, flush=True)
    return lambda argv: chroot_command(root, environment, os.getcwd(), argv)


def wine32(arguments):
    """A program of the i386 userland's Wine, in the session's folder."""
    root = userlands.i386_root()
    if not os.path.exists(f"{root}/proc/self") or not os.path.isdir(root + os.getcwd()):
        raise common.Refused("no 32-bit session here; python3 rig session --wine 32 starts one")
    os.execvp("chroot", chroot_command(root, os.environ, os.getcwd(), ["wine", *arguments]))


def parse(arguments):
    parser = argparse.ArgumentParser(prog="rig session", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine", choices=("host", "second", "32"), default="host")
    parser.add_argument("--x", choices=("xvfb", "xorg"), default="xvfb")
    parser.add_argument("--desktop", choices=("none",))
    parser.add_argument("--exe", help="the Tavo.exe the 32-bit tests drive (TAVO_EXE)")
    # The session's own halves: readied outside the sandbox; in its namespaces.
    parser.add_argument("--readied", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args(arguments)
    if not options.command:
        parser.error("no COMMAND")
    return options


def main(command, arguments):
    common.exit_on_signals()
    try:
        if command == "wine32":
            return wine32(arguments)
        options = parse(arguments)
        if options.inside:
            return inside(options)
        return in_sandbox(options, arguments) if identity.in_sandbox() else outside(options, arguments)
    except subprocess.CalledProcessError as error:
        common.log("session", f"{' '.join(error.cmd)} failed with status {error.returncode}")
        return 1
    except FileNotFoundError as error:
        common.log("session", f"{error.filename}: no such program")
        return 127
    except common.Refused as why:
        common.log("session", str(why))
        return common.EXIT_CANNOT_RUN if isinstance(why, common.CannotRun) else 1
