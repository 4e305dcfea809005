"""The userlands the Windows tests run in: the second Wine's (of Wine 8 and Wine 10, the one the host's Debian lacks,
from a release that has it) and the i386 one with 32-bit Wine 8; and QEMU 10 where 32-bit code needs an emulator.
Each is made once by an ordinary user with mmdebstrap's unshare mode (root of a user namespace whose other ids are
its subordinate ones), kept in that user's cache, read-only to the sandboxed runs.

    python3 rig userlands [i386|second]

makes both, or the one named, where missing or half-made: started by root, as the userlands' maker (_tavo). Exit 3
when this machine cannot."""

import fcntl
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import common
import debian_sources
import i386
import identity

I386_PACKAGES = ("wine", "wine32", "wine32-preloader", "locales", "x11-utils", "fonts-wine", "fonts-liberation",
                 "fonts-ipafont-gothic", "libxcursor1")


@dataclass(frozen=True)
class Userland:
    name: str  # its folder in the cache; its maker holds NAME.lock (less "-root") while making it
    title: str
    suite: str
    backports: str  # a backports suite some packages come from, or ""
    packages: tuple
    options: tuple  # mmdebstrap's further options
    mount_points: tuple  # made inside, where the sandboxed runs mount what the host shares: it is read-only there

    @property
    def lock(self):
        return self.name.removesuffix("-root") + ".lock"


def i386_userland():
    # How 32-bit code runs was decided by i386.prepare, not by mmdebstrap's own test. The work tree is mounted at its
    # own path.
    return Userland("i386-root", "the i386 userland", "bookworm", "", I386_PACKAGES,
                    ("--arch=i386", "--skip=check/qemu"), (common.ROOT,))


def second_userland(release):
    # Named by its Wine, so that one cache serves hosts of either release. The host's build tree names the host's
    # CMake modules, shared at their own path.
    modules = tuple(path for path in sorted(glob.glob("/usr/share/cmake-*")) if os.path.isdir(path))
    return Userland(f"wine{release.second_wine}-root", f"the Wine {release.second_wine} userland"
                    f" ({release.second_suite})", release.second_suite, release.second_backports,
                    release.second_packages, (), modules)


def folder(userland, cache=None):
    return os.path.join(cache or common.cache(), userland.name)


def ready(userland, cache=None):
    """Made complete with the packages named now: the stamp beside it (its folder is the namespace's root's) comes
    last."""
    try:
        return Path(folder(userland, cache) + ".complete").read_text("utf-8").strip() == " ".join(userland.packages)
    except OSError:
        return False


def i386_root(cache=None):
    return folder(i386_userland(), cache)


def second_root(release, cache=None):
    return folder(second_userland(release), cache)


def i386_ready(cache=None):
    return ready(i386_userland(), cache)


def second_ready(release, cache=None):
    return ready(second_userland(release), cache)


def sources(suite, archive, security="", backports=""):
    """apt's sources for a userland of SUITE from the host's mirrors."""
    lines = [f"deb {archive} {suite} main", f"deb {archive} {suite}-updates main"]
    lines += [f"deb {security} {suite}-security main"] if security else []
    return lines + ([f"deb {archive} {backports} main"] if backports else [])


def mirror(kind):
    """The host's Debian archive (kind "archive") or security archive."""
    uri = debian_sources.mirror(kind, common.codename())
    if kind == "archive" and not uri:
        raise common.Refused("no Debian mirror in the host's apt sources")
    return uri


def lock(path, what):
    """Holds the lock file PATH (its owner's alone, so no one else can hold it and stall the runs) until the
    descriptor returned is closed or this process ends."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
    os.fchmod(descriptor, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        common.log("userlands", f"another run {what} (lock {path}); waiting for it")
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        common.log("userlands", "the other run is done; going on")
    return descriptor


def run(argv, **options):
    subprocess.run(argv, check=True, stdout=sys.stderr, **options)


def fetch_qemu(place):
    """QEMU 10 from bookworm-backports, unpacked into PLACE/qemu without touching the host's apt set-up: apt runs as
    the caller (not _apt, which could not write a folder only root writes) in a folder of the caller's own, checks
    the Release signature with Debian's keyring and the package's hash; unpacked beside its place, moved there whole."""
    if os.access(i386.qemu(place), os.X_OK):
        return
    archive = mirror("archive")
    with tempfile.TemporaryDirectory(dir=place, prefix="qemu-fetch.") as work:
        for part in ("lists/partial", "cache/archives/partial", "deb"):
            os.makedirs(os.path.join(work, part))
        keyring = "/usr/share/keyrings/debian-archive-keyring.gpg"
        Path(work, "sources.list").write_text(f"deb [signed-by={keyring}] {archive} bookworm-backports main\n", "utf-8")
        settings = [f"Dir::Etc::SourceList={work}/sources.list", "Dir::Etc::SourceParts=/dev/null",
                    f"Dir::State::Lists={work}/lists", f"Dir::Cache={work}/cache",
                    f"APT::Sandbox::User={pwd.getpwuid(os.getuid()).pw_name}"]
        apt = ["apt-get", "-q", *(word for setting in settings for word in ("-o", setting))]
        run([*apt, "update"])
        run([*apt, "download", "qemu-user/bookworm-backports"], cwd=os.path.join(work, "deb"))
        new, final = os.path.join(place, "qemu.new"), os.path.join(place, "qemu")
        shutil.rmtree(new, ignore_errors=True)
        deb = next(name for name in os.listdir(os.path.join(work, "deb")) if name.endswith(".deb"))
        run(["dpkg-deb", "-x", os.path.join(work, "deb", deb), new])
        shutil.rmtree(final, ignore_errors=True)
        os.rename(new, final)


def remove(path):
    """Removes a userland, maybe half-made: its files, the namespace's ids', through that namespace; the folder itself
    (the namespace's root's in a folder of the maker's) as the maker."""
    if os.path.lexists(path):
        run(["mmdebstrap", "--unshare-helper", "find", path, "-mindepth", "1", "-delete"])
        os.rmdir(path)


def build(userland, cache, emulated):
    """Makes the userland (an old one goes first) beside its place: minimal, without recommended packages or apt's
    downloads, with the Japanese locale; moves it into place, then writes the stamp. EMULATED: QEMU is registered
    first in the namespace mmdebstrap runs everything in, where the programs it starts in the chroot find it."""
    final = folder(userland, cache)
    new = final + ".new"
    Path(final + ".complete").unlink(missing_ok=True)
    for path in (new, final):
        remove(path)
    lines = sources(userland.suite, mirror("archive"), mirror("security"), userland.backports)
    hooks, environment = [], None
    if emulated:
        hooks = ['--setup-hook=mount -t binfmt_misc tavo-binfmt /proc/sys/fs/binfmt_misc &&'
                 ' printf "%s" "$TAVO_I386_REGISTRATION" >/proc/sys/fs/binfmt_misc/register']
        environment = dict(os.environ, TAVO_I386_REGISTRATION=i386.registration("tavo-i386", i386.qemu(cache)))
    common.log("userlands", f"making {userland.title} in {final} (some minutes, longer emulated)")
    run(["mmdebstrap", "--mode=unshare", "--variant=minbase", '--aptopt=APT::Install-Recommends "false"',
         "--include=" + ",".join(userland.packages),
         '--customize-hook=sed -i "s/^# *\\(ja_JP.UTF-8 UTF-8\\)/\\1/" "$1/etc/locale.gen"',
         '--customize-hook=chroot "$1" locale-gen',
         '--customize-hook=rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*_Packages',
         *userland.options, *hooks, userland.suite, new, *lines], env=environment)
    os.rename(new, final)
    Path(final + ".complete").write_text(" ".join(userland.packages) + "\n", "utf-8")


def make(userland, cache, emulated=False):
    """As its maker, under its lock: makes what is missing of the userland, its mount points and, EMULATED, the
    maker's own QEMU (which the emulated runs register too)."""
    root = folder(userland, cache)
    points = [point for point in userland.mount_points if not os.path.isdir(root + point)]
    if ready(userland, cache) and not points and (not emulated or os.access(i386.qemu(cache), os.X_OK)):
        common.log("userlands", f"{userland.title} is ready in {root}")
        return
    name = pwd.getpwuid(os.getuid()).pw_name
    if not identity.has_subids(name):
        raise common.CannotRun(f"user {name} has no range in /etc/subuid and /etc/subgid"
                               " (needed by mmdebstrap's unshare mode)")
    identity.own_folder(cache)
    descriptor = lock(os.path.join(cache, userland.lock), "makes this userland")
    try:
        if emulated:
            fetch_qemu(cache)
        if not ready(userland, cache):
            build(userland, cache, emulated)
        for point in userland.mount_points:
            if not os.path.isdir(root + point):
                run(["mmdebstrap", "--unshare-helper", "mkdir", "-p", root + point])
    finally:
        os.close(descriptor)


def made_by_maker(*arguments):
    """The userland named, made by its maker where missing; 0, or EXIT_CANNOT_RUN after saying why."""
    return identity.as_maker([*common.PROGRAM, "userlands", "--make", *arguments])


def ensure_second_wine():
    return made_by_maker("second")


def ensure_i386(preparation=None):
    """made_by_maker's for the i386 userland. PREPARATION (i386.prepare()'s, else one of its own) says how 32-bit
    code runs: emulated in a namespace of the maker's (private), or through root's machine-wide QEMU, registered
    around the making alone where it was deferred."""
    if preparation is None:
        with i386.prepare() as own:
            return ensure_i386(own)
    around = preparation.mode == "machine" and not preparation.handler and not i386_ready(identity.maker()[1])
    if around:
        preparation.register_machine_wide()
    try:
        return made_by_maker("i386", *(["--emulated"] if preparation.mode == "private" else []))
    finally:
        if around:
            preparation.release()


def main(command, arguments):
    common.exit_on_signals()
    made = {"i386": i386_userland, "second": lambda: second_userland(common.release())}
    try:
        if arguments[:1] == ["--make"]:  # the maker's part
            make(made[arguments[1]](), common.cache(), arguments[2:] == ["--emulated"])
            return 0
        if arguments not in ([], ["i386"], ["second"]):
            print(__doc__, file=sys.stderr)
            return 2
        statuses = []
        for name, ensure in (("i386", ensure_i386), ("second", ensure_second_wine)):
            try:
                statuses += [ensure()] if arguments in ([], [name]) else []
            except common.CannotRun as why:
                common.log("userlands", str(why))
                statuses.append(common.EXIT_CANNOT_RUN)
        failed = [status for status in statuses if status not in (0, common.EXIT_CANNOT_RUN)]
        return failed[0] if failed else max(statuses)
    except common.Refused as why:
        common.log("userlands", str(why))
        return common.EXIT_CANNOT_RUN if isinstance(why, common.CannotRun) else 1
    except FileNotFoundError as error:
        common.log("userlands", f"{error.filename} is missing (python3 rig setup installs it)")
        return 1
    except subprocess.CalledProcessError as error:
        common.log("userlands", f"{error.cmd[0]} failed (status {error.returncode})")
        return 1
