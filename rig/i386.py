"""How 32-bit code runs for one run: natively where the machine can, else through a handler of the machine's that
proves able, else through QEMU's user-mode emulator (10.x from bookworm-backports: bookworm's 7.2 cannot run Wine's
windows) registered with binfmt_misc in the run's own user namespace (Linux 6.7 and later), else, by root alone,
machine-wide under a name of the run's own while the run's 32-bit part lasts. Root decides it under its lock in
/var/cache/tavo, which no one else may write; its marks and its copy of QEMU are there too."""

import os
import re
import subprocess
import tempfile

import common
import identity
import userlands

BINFMT = "/proc/sys/fs/binfmt_misc"
REGISTER = os.path.join(BINFMT, "register")
# Tells the next run that a killed run mounted binfmt_misc.
MOUNT_MARK = os.path.join(common.ROOT_STATE, "binfmt_misc-mounted-by-a-run")

# A static i386 program that only exits with status 42: the probe.
PROBE = bytes.fromhex(
    "7f454c46010101000000000000000000" "02000300010000005480040834000000"
    "0000000000000000340020000100000000000000" "01000000000000000080040800800408"
    "60000000600000000500000000100000"
    "b801000000bb2a000000cd80"  # mov eax, 1 (exit); mov ebx, 42; int 0x80
)
# What an i386 ELF program begins with, and what of it counts.
MAGIC = bytes.fromhex("7f454c4601010100000000000000000002000300")
MASK = bytes.fromhex("fffffffffffefe00fffffffffffffffffeffffff")


def qemu(place):
    """QEMU's i386 emulator as userlands.fetch_qemu unpacks it into PLACE."""
    return os.path.join(place, "qemu/usr/bin/qemu-i386")


ROOT_QEMU = qemu(common.ROOT_STATE)  # for a handler of the machine's: never a file the maker could change


def registration(name, qemu):
    """What registers QEMU for i386 programs under NAME; F opens the interpreter at registration, so that it runs
    inside the userland too."""
    escaped = ["".join(f"\\x{byte:02x}" for byte in text) for text in (MAGIC, MASK)]
    return f":{name}:M::{escaped[0]}:{escaped[1]}:{qemu}:F"


def entry(text):
    """The fields of a binfmt_misc entry ("enabled", "flags", "magic"...)."""
    fields = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        fields[key.rstrip(":")] = value
    return fields


def handlers_for(folder, program):
    """The enabled handlers in FOLDER (laid out as binfmt_misc) whose magic takes the program of bytes PROGRAM."""
    names = []
    for name in sorted(os.listdir(folder)):
        fields = entry(common.text(os.path.join(folder, name)))
        if name in ("register", "status") or "enabled" not in fields or "magic" not in fields:
            continue
        magic = bytes.fromhex(fields["magic"])
        mask = bytes.fromhex(fields["mask"]) if fields.get("mask") else b"\xff" * len(magic)
        part = program[int(fields.get("offset") or 0) :][: len(magic)]
        if len(part) == len(magic) and all(p & m == g & m for p, m, g in zip(part, mask, magic)):
            names.append(name)
    return names


def run_probe(path):
    """(status, text) of the program at PATH, run by execve itself (a shell, or execvp, would take a file the kernel
    refuses for a script): 126 and the system's text when the kernel refuses it."""
    try:
        return subprocess.run([path], capture_output=True).returncode, ""
    except OSError as error:
        return 126, error.strerror


def decide(handlers, status, error, version, flags):
    """native (32-bit programs run as they are), existing (the machine's handler runs them) or emulate (QEMU is
    needed), from the probe: how many enabled handlers take i386 programs, its status (42: it ran) and text, and
    with one handler its interpreter's --version line and flags. That handler counts only when it ran the probe, is
    QEMU 10 or newer and opened its interpreter at registration (F: else the userland does not find it). Which of
    several the kernel tries first is not known from here; the run's own goes before all of them."""
    if handlers == 0:
        if status == 42:
            return "native"
        if status == 126 and "Exec format error" in error:
            return "emulate"
        raise common.Refused(f"a 32-bit program neither ran nor was refused as a foreign format (status {status}):"
                             f" {error}")
    major = re.match(r"qemu-i386 version (\d+)\.", version)
    able = handlers == 1 and status == 42 and major and int(major[1]) >= 10 and "F" in flags
    return "existing" if able else "emulate"


def mode(decision, own_binfmt, root, machine_binfmt):
    """The decision, or for emulate: private (QEMU in a binfmt_misc of the run's own user namespace), else machine
    (root registers it machine-wide)."""
    if decision != "emulate":
        return decision
    if own_binfmt:
        return "private"
    if not root:
        raise common.CannotRun("cannot run 32-bit code here: this kernel keeps one emulator list for the whole machine,"
                               " which only root may change")
    if not machine_binfmt:
        raise common.CannotRun("cannot run 32-bit code here: it needs an emulator and there is no binfmt_misc")
    return "machine"


def parts(mode):
    """The test command's parts: all cells in one sandbox; or, where root registers the emulator machine-wide, the
    cells without 32-bit code, the registration, the 32-bit cell alone, the removal right after."""
    return ["main", "register", "32-bit", "release"] if mode == "machine" else ["all"]


def probe(folder):
    """The decision, from the probe run in a folder of the caller's own (root keeps nothing in the machine's /tmp)."""
    with tempfile.TemporaryDirectory(dir=folder, prefix="probe.") as work:
        path = os.path.join(work, "probe")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o700), "wb") as file:
            file.write(PROBE)
        handlers = handlers_for(BINFMT, PROBE) if common.text(os.path.join(BINFMT, "status")).strip() == "enabled" else []
        status, error = run_probe(path)
    version = flags = ""
    if len(handlers) == 1:
        fields = entry(common.text(os.path.join(BINFMT, handlers[0])))
        flags = fields.get("flags", "")
        try:
            version = subprocess.run([fields["interpreter"], "--version"], capture_output=True, text=True).stdout
        except OSError:
            pass
    decision = decide(len(handlers), status, error, version.partition("\n")[0], flags)
    common.log("i386", f"32-bit probe: {' '.join(handlers) or 'no handler'}, status {status} -> {decision}")
    return decision


def own_binfmt_works():
    """Whether this kernel gives a user namespace a binfmt_misc of its own."""
    command = ["unshare", "--map-root-user", "--mount", "--propagation", "private",
               "mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT]
    return subprocess.run(command, stderr=subprocess.DEVNULL).returncode == 0


def write(path, text):
    with open(path, "w", encoding="ascii") as file:
        file.write(text)


class Preparation:
    """How 32-bit code runs for this run (mode: native, existing, private or machine), and what the run changed on the
    machine for it (root's lock, binfmt_misc mounted, a machine-wide handler) until release()."""

    def __init__(self):
        self.mode, self.handler, self.mounted, self.lock = "", "", False, None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.release()

    def hold(self):
        """Root's lock; then what a run killed by SIGKILL left, which no other run owns now: its handlers go, its
        binfmt_misc mount becomes this run's. Whether binfmt_misc is there (mounted if it was not)."""
        if self.lock is None:
            identity.own_folder(common.ROOT_STATE)
            self.lock = userlands.lock(os.path.join(common.ROOT_STATE, "lock"), "prepares 32-bit code")
            for name in os.listdir(BINFMT) if os.path.isdir(BINFMT) else ():
                if name.startswith("tavo-i386-"):
                    write(os.path.join(BINFMT, name), "-1")
                    common.log("i386", f"removed {BINFMT}/{name}, left by a killed run")
            if os.path.exists(MOUNT_MARK):
                self.mounted = os.path.exists(REGISTER)
                if not self.mounted:
                    os.unlink(MOUNT_MARK)
        if os.path.exists(REGISTER) or not os.path.isdir(BINFMT):
            return os.path.exists(REGISTER)
        write(MOUNT_MARK, "")
        mount = ["mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT]
        self.mounted = subprocess.run(mount, stderr=subprocess.DEVNULL).returncode == 0
        if not self.mounted:
            os.unlink(MOUNT_MARK)
        return self.mounted

    def register_machine_wide(self):
        """Root's QEMU, registered under this run's own name until release(). The kernel tries the newest first, so
        it takes i386 programs even where the machine has a handler of its own, which stays as it is."""
        if self.handler:
            return
        if not self.hold():
            raise common.Refused("binfmt_misc went away since the probe")
        tag = os.environ.get("TAVO_RIG_TAG")
        self.handler = f"tavo-i386-{tag + '-' if tag else ''}{os.getpid()}"
        write(REGISTER, registration(self.handler, ROOT_QEMU))
        common.log("i386", f"QEMU registered as {BINFMT}/{self.handler} until this run ends")

    def release(self):
        """Undoes what this run did to the machine: its handler, its binfmt_misc mount (where no one else's handler is
        left), its lock."""
        if self.handler and os.path.exists(os.path.join(BINFMT, self.handler)):
            write(os.path.join(BINFMT, self.handler), "-1")
        self.handler = ""
        if self.mounted and set(os.listdir(BINFMT)) <= {"register", "status"}:
            if subprocess.run(["umount", BINFMT]).returncode == 0:
                os.unlink(MOUNT_MARK)
                self.mounted = False
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None


def prepare(defer_machine=False):
    """A Preparation: how 32-bit code runs here (TAVO_32_EMULATE=1: the emulator without trying). What the run changes
    on the machine stays until its release(): a machine-wide handler (registered here unless defer_machine, then by
    register_machine_wide() right before the 32-bit part), and for existing the binfmt_misc mount and the lock.
    Raises CannotRun where this machine cannot run 32-bit code."""
    run, root = Preparation(), os.getuid() == 0
    try:
        if not root:
            identity.own_folder(common.cache())
        elif not run.hold():
            common.log("i386", "no binfmt_misc here: 32-bit programs can only run natively")
        if os.environ.get("TAVO_32_EMULATE") == "1":
            common.log("i386", "TAVO_32_EMULATE=1: emulating without trying")
            decision = "emulate"
        else:
            decision = probe(common.ROOT_STATE if root else common.cache())
        run.mode = mode(decision, decision == "emulate" and own_binfmt_works(), root, os.path.exists(REGISTER))
        if run.mode == "private":
            common.log("i386", "QEMU goes into a binfmt_misc of the run's own user namespace;"
                       " the machine's handlers stay as they are")
        if run.mode == "machine":
            userlands.fetch_qemu(common.ROOT_STATE)
            if not defer_machine:
                run.register_machine_wide()
        if not run.handler and run.mode != "existing":
            run.release()
        return run
    except BaseException:
        run.release()
        raise
