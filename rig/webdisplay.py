"""The run command (scripts/run.sh [--listen ADDRESS]): builds Tavo and starts it under Wine on this desktop or, with
none (no DISPLAY), on a virtual display served to a web browser: TigerVNC's X server, its VNC server on a socket in
the run's private folder, a window manager (for the windows' frames and title bars), websockify and noVNC. The VNC
server asks for a password made for the run; closing Tavo or Ctrl+C ends it all."""

import collections
import contextlib
import fcntl
import hashlib
import os
import secrets
import select
import shutil
import signal
import socket
import ssl
import string
import subprocess
import sys
import tempfile

import common
import identity
import sessions

USAGE = "usage: scripts/run.sh [--listen ADDRESS]"
EXE = "build/win64/bin/Tavo.exe"
FIRST_PORT = 6080
PORTS_TO_TRY = 100
# The system user's home (it has none) when root itself, not by sudo, runs Tavo.
SYSTEM_HOME = os.path.join(common.ROOT_STATE, "home")


def listen_option(arguments):
    """The ADDRESS of --listen, or "" for loopback alone; ValueError(text)."""
    listen = ""
    while arguments:
        if arguments[0] != "--listen":
            raise ValueError(USAGE)
        if len(arguments) < 2:
            raise ValueError("run: --listen needs an address")
        listen, arguments = arguments[1], arguments[2:]
    return listen


# ---- who the run is ---------------------------------------------------------


def run_environment(environ, person, tree):
    """The dropped run's environment: the caller's (home, terminal, desktop, prefix), the system user's home, and
    Git's word that the tree is safe (Git refuses one of another owner, a root login's)."""
    if person.name == common.SYSTEM_USER:
        person = person._replace(home=SYSTEM_HOME)
    git = {"GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "safe.directory", "GIT_CONFIG_VALUE_0": tree}
    return {**identity.caller_environment(person, environ), **git}


def drop_to_worker(arguments):
    """Tavo runs as sudo's caller (its home, prefix, files and groups) or, from a root login, as the system user,
    with the way to a clone in a closed folder (/root) opened; only the packages needed root."""
    by_sudo = identity.sudo_caller(os.environ, os.getuid()) is not None
    if not by_sudo:
        identity.make_system_user()
    person = identity.worker()
    identity.give_build(common.ROOT, person)
    argv, environment = [*common.PROGRAM, "run", *arguments], run_environment(os.environ, person, common.ROOT)
    if by_sudo:
        identity.drop(person, argv, environment, init_groups=True)
    identity.own_folder(common.ROOT_STATE)
    os.makedirs(SYSTEM_HOME, mode=0o700, exist_ok=True)
    os.chown(SYSTEM_HOME, person.uid, person.gid)
    identity.drop_reaching(person, argv, environment)


# ---- the virtual display ----------------------------------------------------


def wait_for(what, seconds, probe, interval=0.05):
    """The first true value of probe(); Refused after seconds."""
    if not (value := common.wait_until(seconds, probe, interval)):
        raise common.Refused(f"{what} (waited {seconds} s)")
    return value


def read_line(descriptor, seconds, what):
    """The first line written to a pipe, within seconds."""
    with os.fdopen(descriptor) as pipe:
        if not select.select([pipe], [], [], seconds)[0] or not (line := pipe.readline().strip()):
            raise common.Refused(f"run: {what} did not start")
        return line


def listen_on_first_free(host, first):
    """A socket listening on the first free port from first: bound here, not by the web server, so that two runs
    never take the same one."""
    for port in range(first, first + PORTS_TO_TRY):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Refuses a port another socket listens on, not one whose connections are only closing (TIME_WAIT).
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind((host, port))
        except OSError:
            sock.close()
            continue
        sock.listen(64)
        return sock, port
    raise common.Refused(f"run: no free port on {host} from {first} to {first + PORTS_TO_TRY - 1}")


def served(listen, port, password, hostname, folder):
    """The page's address and the web server's options. On loopback the address carries the password (for whoever
    reads the terminal) and only the page's own origin may connect, not another page of a local browser; on
    ADDRESS, TLS alone with the run's certificate, and the page asks for the password."""
    if not listen:
        origins = f"http://127.0.0.1:{port} http://localhost:{port}"
        options = ["--auth-plugin", "websockify.auth_plugins.ExpectOrigin", "--auth-source", origins]
        return f"http://127.0.0.1:{port}/vnc.html?autoconnect=1&password={password}", options
    host = hostname if listen == "0.0.0.0" else listen
    options = ["--cert", f"{folder}/tls.crt", "--key", f"{folder}/tls.key", "--ssl-only"]
    return f"https://{host}:{port}/vnc.html?autoconnect=1", options


def certificate(folder):
    """The run's own certificate, signed by no one the browser knows; returns the SHA-256 fingerprint the user
    compares."""
    made = subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2", "-subj",
         "/CN=Tavo run.sh", "-keyout", f"{folder}/tls.key", "-out", f"{folder}/tls.crt"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # fmt: skip
    if made.returncode:
        raise common.Refused("run: no certificate could be made")
    with open(f"{folder}/tls.crt", encoding="ascii") as file:
        digest = hashlib.sha256(ssl.PEM_cert_to_DER_cert(file.read())).hexdigest().upper()
    return ":".join(digest[i : i + 2] for i in range(0, len(digest), 2))


Shown = collections.namedtuple("Shown", "display xauthority url port password fingerprint")


@contextlib.contextmanager
def web_display(folder, listen, environment):
    """The virtual display in folder (its owner's alone): yields what the user is told, ends all it started."""
    with contextlib.ExitStack() as stack:

        def start(name, argv, group=False, **options):
            with open(f"{folder}/{name}.log", "wb") as log:
                process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=environment,
                                           process_group=0 if group else None, **options)  # fmt: skip
            stack.callback(stop, process, group)

        # VNC takes 8 characters at most; letters and digits need no escaping in the address.
        password = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(8))
        with open(os.open(f"{folder}/password", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as file:
            subprocess.run(["tigervncpasswd", "-f"], input=password.encode() + b"\n", stdout=file, check=True)
        xauthority = sessions.write_authority(folder)
        # The X server is its own VNC server (clipboard included), on a socket in the private folder only: the web
        # server in front is the one port the user sees.
        reading, writing = os.pipe()
        start("xvnc", ["Xtigervnc", "-displayfd", str(writing), "-auth", xauthority, "-geometry", "1024x768",
                       "-depth", "24", "-nolisten", "tcp", "-rfbport", "-1", "-rfbunixpath", f"{folder}/vnc",
                       "-SecurityTypes", "VncAuth", "-PasswordFile", f"{folder}/password", "-desktop", "Tavo"],
              pass_fds=(writing,))  # fmt: skip
        os.close(writing)
        display = ":" + read_line(reading, 30, "the virtual display")
        environment = dict(environment, DISPLAY=display, XAUTHORITY=xauthority)
        start("openbox", ["openbox", "--sm-disable"])
        wm_check = ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]
        wait_for("run: the window manager did not start", 30,
                 lambda: "window id" in subprocess.run(wm_check, env=environment, capture_output=True, text=True).stdout)

        fingerprint = certificate(folder) if listen else ""
        sock, port = listen_on_first_free(listen or "127.0.0.1", FIRST_PORT)
        with sock:
            url, options = served(listen, port, password, socket.gethostname(), folder)
            command = ["websockify", "--inetd", "--web", "/usr/share/novnc", *options, "--unix-target", f"{folder}/vnc"]
            # It forks a process per connection: in a group of its own, ended whole.
            start("websockify", command, group=True, stdin=sock)
        yield Shown(display, xauthority, url, port, password, fingerprint)


def stop(process, group):
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM) if group else process.terminate()
    process.wait()


# ---- the run ----------------------------------------------------------------


def wine_environment(environ):
    """Tavo's Wine: Japanese, 64-bit, quiet, the user's prefix or the run's own, and no menu builder (it would add a
    menu entry for every program of the prefix and a file association for every extension it knows)."""
    overrides = ";".join(filter(None, (environ.get("WINEDLLOVERRIDES"), "mscoree,mshtml=;winemenubuilder.exe=d")))
    prefix = environ.get("WINEPREFIX") or os.path.join(environ["HOME"], ".local/share/tavo/wine")
    return dict(environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", WINEARCH="win64", WINEDEBUG="-all",
                WINEPREFIX=prefix, WINEDLLOVERRIDES=overrides)  # fmt: skip


def serve(listen, environment):
    """Tavo on the virtual display, until it or the run ends."""
    prefix = environment["WINEPREFIX"]
    # One served run per prefix: a second one would share its Wine and end it.
    lock = os.open(prefix, os.O_RDONLY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print(f"run: Tavo already runs from {prefix} in another scripts/run.sh; its terminal shows the address.\n"
              "run: end that one first, or give this one a prefix of its own: WINEPREFIX=DIR scripts/run.sh",
              file=sys.stderr)  # fmt: skip
        return 1
    with contextlib.ExitStack() as stack:  # each step of the clean-up runs, even if another fails
        folder = tempfile.mkdtemp(prefix="tavo-run.", dir="/tmp")
        stack.callback(shutil.rmtree, folder)
        # Wine's server folder and the sound library's runtime folder, left behind in TMPDIR: in the run's folder.
        if common.release().host_wine_takes_tmpdir:
            os.mkdir(f"{folder}/tmp", 0o700)
            environment = dict(environment, TMPDIR=f"{folder}/tmp")
        shown = stack.enter_context(web_display(folder, listen, environment))
        tell(listen, shown)
        environment = dict(environment, DISPLAY=shown.display, XAUTHORITY=shown.xauthority)
        tavo = subprocess.Popen(["wine", EXE], env=environment)
        stack.callback(end_wine, tavo, environment)
        tavo.wait()
    return 0


def tell(listen, shown):
    lines = ["", f"No desktop here: Tavo runs on the virtual display {shown.display} (X authority {shown.xauthority}).",
             "Open in a web browser:", "", f"    {shown.url}", ""]  # fmt: skip
    if listen:
        lines += [f"The page asks for this password (shown only here): {shown.password}",
                  "Its certificate, made for this run, is not signed by anyone your browser knows: accept it",
                  f"only if the browser shows this SHA-256 fingerprint: {shown.fingerprint}"]  # fmt: skip
    else:
        lines.append(f"From another machine: ssh -L {shown.port}:127.0.0.1:{shown.port} {socket.gethostname()}, "
                     "then open it there.")  # fmt: skip
    print(*lines, "Closing Tavo or Ctrl+C here ends it all.", sep="\n", flush=True)


def end_wine(tavo, environment):
    tavo.terminate()
    for step in ("-k", "-w"):
        subprocess.run(["wineserver", step], env=environment, stderr=subprocess.DEVNULL)
    tavo.wait()


def run(listen):
    """Builds Tavo and starts it: on this desktop, or served."""
    os.chdir(common.ROOT)
    # Configured once: the build reconfigures itself when it must, and configuring a configured tree rewrites the
    # test lists' scripts that test sessions beside this run read.
    if not os.path.exists("build/win64/CMakeCache.txt"):
        if status := subprocess.run(["cmake", "--preset", "win64"], stdout=subprocess.DEVNULL).returncode:
            return status
    if status := subprocess.run(["cmake", "--build", "--preset", "win64", "--target", "Tavo"]).returncode:
        return status
    environment = wine_environment(os.environ)
    os.makedirs(environment["WINEPREFIX"], exist_ok=True)
    if os.environ.get("DISPLAY"):
        if listen:
            print(f"run: a desktop is here (DISPLAY={os.environ['DISPLAY']}): --listen is not used", file=sys.stderr)
        os.execvpe("wine", ["wine", EXE], environment)
    return serve(listen, environment)


def main(command, arguments):
    try:
        listen = listen_option(arguments)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    common.exit_on_signals()
    try:
        if os.getuid() == 0 and not identity.in_sandbox():
            drop_to_worker(arguments)
        return run(listen)
    except common.Refused as error:
        print(error, file=sys.stderr)
        return 1
