"""The two commands' set-up and the test command (scripts/setup.sh, scripts/test.sh): root installs the packages
and prepares the userlands and how 32-bit code runs; everything else runs in one sandbox as an ordinary user, the
cells side by side; then, for a whole run, the rig's check from outside."""

import os
import subprocess
import tempfile
import time

import cells
import common
import i386
import identity
import userlands

PACKAGES = (
    "cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev g++-mingw-w64-x86-64-posix"
    " g++-mingw-w64-i686-posix binutils-mingw-w64 wine wine64 xvfb x11-utils locales fonts-ipafont-gothic python3"
    " e2fsprogs xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils git osslsigncode openssl mmdebstrap"
    " bubblewrap uidmap tigervnc-standalone-server tigervnc-tools openbox websockify novnc chromium x11-apps netpbm"
    " xclip iproute2 procps"
).split()


def as_root(argv):
    return list(argv) if os.getuid() == 0 else ["sudo", *argv]


def missing_packages(wanted):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Status}\n", *wanted], capture_output=True, text=True)
    installed = {line.split()[0] for line in status.stdout.splitlines() if line.endswith(" install ok installed")}
    return [package for package in wanted if package not in installed]


def setup(arguments):
    """The Debian packages, the Japanese locale Wine takes its code page (932) from, and for the tests the system
    user."""
    missing = missing_packages(PACKAGES + list(common.release().host_packages))
    if missing:
        subprocess.run(as_root(["apt-get", "update"]), check=True)
        install = ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "--no-install-recommends"]
        subprocess.run(as_root(install) + missing, check=True)
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if not {"ja_jp.utf8", "ja_jp.utf-8"} & set(locales):
        with open("/etc/locale.gen", encoding="utf-8") as file:
            enabled = any(line.split("#", 1)[0].split() == ["ja_JP.UTF-8", "UTF-8"] for line in file)
        if not enabled:
            subprocess.run(as_root(["sh", "-c", "echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen"]), check=True)
        subprocess.run(as_root(["locale-gen"]), check=True)
    if arguments == ["--tests"] and os.getuid() == 0:
        identity.make_system_user()
    return 0


def own_tmp(run, argv):
    """In the run's own mount namespace, RUN/tmp is /tmp: what root keeps for the sandbox's check, a file of the
    /tmp the sandbox's caller sees, stays out of every other run's sight."""
    common.own_tmp(["mount", "--rbind", os.path.join(run, "tmp"), "/tmp"])
    os.execvp(argv[0], argv)


def run_folder():
    """What the command keeps for the run: root's in a folder of its own, outside the machine's /tmp, where another
    run would see it come and go (RUN/tmp is the /tmp its sandbox's caller sees); an ordinary user's marker lies in
    the machine's /tmp. The sandbox must not see the marker (tests/e2e/SandboxTest.cpp)."""
    root = os.getuid() == 0
    run = tempfile.mkdtemp(prefix="tavo-test.", dir="/var/tmp" if root else None)
    folder = os.path.join(run, "tmp") if root else "/tmp"
    if root:
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
    descriptor, marker = tempfile.mkstemp(prefix="tavo-marker.", dir=folder)
    os.close(descriptor)
    os.chmod(marker, 0o644)
    os.mkdir(os.path.join(run, "watch"), 0o700)
    return run, marker


def run_cells(preparation, run, marker, arguments, step):
    """Every part's cells, each part in one sandbox, the machine-wide emulator (if any) registered around the
    32-bit part alone; the first failing part's status."""
    mode = preparation.mode if preparation else ""
    environment = dict(os.environ, TAVO_I386_MODE=mode, TAVO_MACHINE_TMP_MARKER="/tmp/" + os.path.basename(marker))
    cells_arguments = ["--host-wine", str(common.release().host_wine), *arguments]
    status = 0
    for part in i386.parts(mode):
        if part == "register":
            preparation.register_machine_wide()
        elif part == "release":
            preparation.release()
        else:
            step(f"the cells ({part}), side by side, in the sandbox")
            argv = [*common.PROGRAM, "sandbox", *common.PROGRAM, "cells", "run", "--part", part, *cells_arguments]
            if os.getuid() == 0:
                argv = ["unshare", "--mount", "--propagation", "private", *common.PROGRAM, "test", "--own-tmp", run, *argv]
            status = status or subprocess.run(argv, env=environment).returncode
    return status


def check_rig(watch, step):
    step("The rig from outside: no process of the sandbox ran as root; another user reaches nothing of a live"
         " run; runs stopped by SIGINT or SIGKILL, and two runs at once, leave nothing behind")
    for check in (["report", watch], ["scenarios"]):
        if status := subprocess.run([*common.PROGRAM, "check", *check]).returncode:
            return status
    step("all passed")
    return 0


def test(arguments):
    if arguments[:1] == ["--own-tmp"]:
        return own_tmp(arguments[1], arguments[2:])
    start = time.monotonic()

    def step(text):  # each heading with how long the command has run so far
        seconds = int(time.monotonic() - start)
        print(f"== [{seconds // 60} min {seconds % 60} s] {text}", flush=True)

    step("set-up: the userlands for the second Wine and the 32-bit program")
    # None where this machine cannot run 32-bit code (the cell says so) or TAVO_SKIP_32=1.
    preparation = None
    try:
        if os.environ.get("TAVO_SKIP_32") != "1":
            preparation = i386.prepare(defer_machine=True)
    except common.CannotRun as why:
        common.log("test", f"32-bit code cannot run here: {why}")
    try:
        made = userlands.ensure_i386(preparation) if preparation else common.EXIT_CANNOT_RUN
        if made == common.EXIT_CANNOT_RUN and preparation:
            # No mode goes in: the 32-bit cell says why it does not run.
            preparation.release()
            preparation = None
        for status in (made, userlands.ensure_second_wine()):
            if status not in (0, common.EXIT_CANNOT_RUN):
                return status
        run, marker = run_folder()
        try:
            watch = os.path.join(run, "watch")
            with subprocess.Popen([*common.PROGRAM, "check", "watch", watch, str(os.getpid())]) as watcher:
                try:
                    status = run_cells(preparation, run, marker, arguments, step)
                finally:
                    watcher.terminate()
            if status:
                return status
            if cells.split_arguments(arguments)[0]:
                step("done: the cells named (the rig's check from outside comes with a whole run)")
                return 0
            if preparation:
                preparation.release()  # the scenarios prepare 32-bit runs of their own
            return check_rig(watch, step)
        finally:
            os.unlink(marker)
            subprocess.run(["rm", "-rf", "--one-file-system", run])
    finally:
        if preparation:
            preparation.release()


def release_field(arguments):
    value = getattr(common.release(), arguments[0])
    print("1" if value is True else "" if value is False else value)
    return 0


def main(command, arguments):
    common.exit_on_signals()
    try:
        return {"setup": setup, "test": test, "release": release_field}[command](arguments)
    except common.Refused as why:
        common.log(command, str(why))
        return common.EXIT_CANNOT_RUN if isinstance(why, common.CannotRun) else 1
