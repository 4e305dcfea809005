"""Who the work runs as and who makes the userlands, over made-up accounts;
what each drop keeps of the caller's environment; and, on real folders,
which folder closes the way to a work tree and which folder is one's own."""

import os
import subprocess
import sys
import tempfile
import unittest
from collections import namedtuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import identity  # noqa: E402
from identity import Person  # noqa: E402

Entry = namedtuple("Entry", "pw_name pw_uid pw_gid pw_dir")
TAVO = Entry("_tavo", 999, 995, "/nonexistent")
ALICE = Entry("alice", 1000, 1000, "/home/alice")


def accounts(*entries):
    table = {key: entry for entry in entries for key in (entry.pw_name, entry.pw_uid)}
    return table.get


def sudo(uid, gid=None, user=None):
    return {name: value for name, value in (("SUDO_UID", uid), ("SUDO_GID", gid), ("SUDO_USER", user)) if value}


class WhoRunsTheWork(unittest.TestCase):
    def test_the_user_of_each_start(self):
        # (caller's uid, gid), its environment, the accounts, who the work runs as
        cases = [
            ((0, 0), {}, (TAVO, ALICE), Person("_tavo", 999, 995, "/nonexistent")),
            ((0, 0), sudo("1000", "1000", "alice"), (TAVO, ALICE), Person("alice", 1000, 1000, "/home/alice")),
            ((0, 0), sudo("1000", "1000", "alice"), (ALICE,), Person("alice", 1000, 1000, "/home/alice")),
            # sudo run by root itself: root is the caller.
            ((0, 0), sudo("0", "0", "root"), (TAVO,), Person("_tavo", 999, 995, "/nonexistent")),
            # No account for the id (a caller played by an unused id).
            ((0, 0), sudo("4242"), (TAVO,), Person("4242", 4242, 4242, "")),
            ((0, 0), sudo("4242", "4300"), (TAVO,), Person("4242", 4242, 4300, "")),
            # An ordinary caller is itself, whatever SUDO_UID says.
            ((1000, 1000), sudo("1234"), (TAVO, ALICE), Person("alice", 1000, 1000, "/home/alice")),
            ((4242, 4300), {}, (TAVO,), Person("4242", 4242, 4300, "")),
        ]
        for ids, environ, known, expected in cases:
            with self.subTest(ids=ids, environ=environ):
                self.assertEqual(identity.worker(environ, ids, accounts(*known)), expected)

    def test_refused(self):
        cases = [
            ((0, 0), {}, (ALICE,), "setup.sh --tests"),
            ((0, 0), sudo("0"), (ALICE,), "setup.sh --tests"),
            ((0, 0), {}, (Entry("_tavo", 0, 0, "/"),), "as root"),
        ]
        for ids, environ, known, why in cases:
            with self.subTest(environ=environ, known=known):
                with self.assertRaises(common.Refused) as raised:
                    identity.worker(environ, ids, accounts(*known))
                self.assertIn(why, str(raised.exception))

    def test_who_makes_the_userlands_and_where(self):
        private = {"XDG_CACHE_HOME": "/x/cache", "TAVO_CACHE": "/elsewhere", "HOME": "/home/alice"}
        cases = [
            ((0, 0), private, (TAVO,), (Person("_tavo", 999, 995, "/nonexistent"), common.SYSTEM_CACHE)),
            ((0, 0), sudo("1000"), (TAVO, ALICE), (Person("_tavo", 999, 995, "/nonexistent"), common.SYSTEM_CACHE)),
            ((1000, 1000), private, (ALICE,), (Person("alice", 1000, 1000, "/home/alice"), "/x/cache/tavo")),
            ((1000, 1000), {"HOME": "/h"}, (ALICE,), (Person("alice", 1000, 1000, "/home/alice"), "/h/.cache/tavo")),
            ((1000, 1000), {}, (ALICE,), (Person("alice", 1000, 1000, "/home/alice"), "/home/alice/.cache/tavo")),
        ]
        for ids, environ, known, expected in cases:
            with self.subTest(ids=ids, environ=environ):
                self.assertEqual(identity.maker(environ, ids, accounts(*known)), expected)
        with self.assertRaises(common.Refused):
            identity.maker({}, (0, 0), accounts(ALICE))

    def test_subordinate_ids_in_both_files(self):
        with tempfile.TemporaryDirectory() as folder:
            subuid, subgid = os.path.join(folder, "subuid"), os.path.join(folder, "subgid")
            for listed, expected in [(("_tavo", "_tavo"), True), (("_tavo", "alice"), False), (("", "_tavo"), False),
                                     (("_tavox", "_tavo"), False), (("alice\n_tavo", "_tavo"), True)]:
                for path, names in zip((subuid, subgid), listed):
                    with open(path, "w", encoding="utf-8") as file:
                        file.write("".join(f"{name}:100000:65536\n" for name in names.split("\n") if name))
                self.assertEqual(identity.has_subids("_tavo", (subuid, subgid)), expected, listed)
            self.assertFalse(identity.has_subids("_tavo", (subuid, os.path.join(folder, "missing"))))


CALLERS = {
    "TAVO_TIMEOUT_SCALE": "2", "TAVO_": "x", "CI": "1", "TERM": "xterm", "LANG": "ja_JP.UTF-8", "LC_ALL": "C",
    "CTEST_PARALLEL_LEVEL": "4", "NO_COLOR": "1",
    "HOME": "/home/alice", "SSH_AUTH_SOCK": "/run/user/1000/agent", "DISPLAY": ":0", "XAUTHORITY": "/home/alice/.X",
    "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus", "XDG_RUNTIME_DIR": "/run/user/1000",
    "PATH": "/home/alice/bin:/usr/bin", "LD_PRELOAD": "/home/alice/x.so", "SUDO_UID": "1000", "CIX": "1",
    "MYTAVO_X": "1", "http_proxy": "http://proxy:3128/", "NO_PROXY": "", "WINEPREFIX": "/home/alice/.wine",
}
KEPT = ["TAVO_TIMEOUT_SCALE", "TAVO_", "CI", "TERM", "LANG", "LC_ALL", "CTEST_PARALLEL_LEVEL", "NO_COLOR"]


class WhatEachDropKeeps(unittest.TestCase):
    def test_the_kept_environment(self):
        self.assertEqual(identity.kept_environment(CALLERS), {name: CALLERS[name] for name in KEPT})

    def test_the_makers_the_kept_and_the_proxies(self):
        environment = identity.maker_environment(Person("_tavo", 999, 995, "/nonexistent"), "/cache",
                                                 {**CALLERS, "TAVO_CACHE": "/callers"})
        expected = {name: CALLERS[name] for name in KEPT + ["http_proxy", "NO_PROXY"]}
        expected.update(PATH=common.SEARCH_PATH, USER="_tavo", LOGNAME="_tavo", HOME="/nonexistent",
                        TAVO_CACHE="/cache")
        self.assertEqual(environment, expected)

    def test_sudos_caller_its_home_desktop_and_prefix(self):
        alice = Person("alice", 1000, 1000, "/home/alice")
        expected = {"PATH": common.SEARCH_PATH, "USER": "alice", "LOGNAME": "alice", "HOME": "/home/alice",
                    "TERM": "xterm", "DISPLAY": ":0", "XAUTHORITY": "/home/alice/.X", "WINEPREFIX": "/home/alice/.wine"}
        self.assertEqual(identity.caller_environment(alice, CALLERS), expected)
        bare = identity.caller_environment(alice, {"DISPLAY": "", "TERM": "", "SUDO_UID": "1000"})
        self.assertEqual(bare, {"PATH": common.SEARCH_PATH, "USER": "alice", "LOGNAME": "alice",
                                "HOME": "/home/alice", "TERM": "dumb"})

    def test_the_drop_clears_groups_and_hands_on_no_capability(self):
        alice = Person("alice", 1000, 1001, "/home/alice")
        for init_groups, groups in ((False, "--clear-groups"), (True, "--init-groups")):
            command = identity.drop_command(alice, ["-x", "y"], init_groups)
            self.assertEqual(command, ["setpriv", "--reuid=1000", "--regid=1001", groups, "--inh-caps=-all", "--",
                                       "-x", "y"])
        reaching = identity.reaching_command(alice, ["id"], identity.MAKER_NAMESPACES)
        self.assertEqual(reaching[:8], ["unshare", "--mount", "--propagation", "private", "--pid", "--fork",
                                        "--kill-child", "--mount-proc"])
        self.assertEqual(reaching[-4:], ["open-way", "1000", "1001", "id"])


def can_play_another_user():
    """Root of the machine may; root of the sandbox's user namespace, where
    one id alone is mapped, may not."""
    try:
        return subprocess.run(["true"], user=65534, group=65534, extra_groups=[]).returncode == 0
    except OSError:
        return False


class TheRealDrop(unittest.TestCase):
    def test_no_group_no_capability_and_the_environment_alone(self):
        if not can_play_another_user():
            self.skipTest("drops to the user 65534, which only root of the machine may")
        show = "id -u; id -g; grep -E '^(Groups|Cap(Inh|Prm|Eff|Amb)):' /proc/self/status; env"
        code = ("import sys; sys.path.insert(0, sys.argv[1]); import identity; identity.drop(identity.Person("
                "'nobody', 65534, 65534, ''), ['sh', '-c', sys.argv[2]], {'PATH': '/usr/bin:/bin', 'KEPT': '1'})")
        # Started with a supplementary group and a capability to hand on, as a caller may have.
        starter = ["setpriv", "--groups=4321", "--inh-caps=+chown", sys.executable, "-c", code, common.RIG]
        lines = subprocess.run([*starter, show], capture_output=True, text=True, check=True).stdout.splitlines()
        self.assertEqual(lines[:2], ["65534", "65534"])
        self.assertEqual([line.split() for line in lines[2:7]], [["Groups:"]] + [
            [name, "0000000000000000"] for name in ("CapInh:", "CapPrm:", "CapEff:", "CapAmb:")])
        self.assertEqual(sorted(line for line in lines[7:] if not line.startswith("PWD=")), ["KEPT=1",
                                                                                            "PATH=/usr/bin:/bin"])


class RealFolders(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavo-test-identity.")
        self.addCleanup(subprocess.run, ["rm", "-rf", "--one-file-system", self.folder])
        os.chmod(self.folder, 0o755)

    def test_the_first_folder_closed_to_a_user_without_groups(self):
        if not can_play_another_user():
            self.skipTest("plays the user 65534, which only root of the machine may (not root of the sandbox's"
                          " user namespace, with its one id)")
        self.addCleanup(os.setgroups, os.getgroups())
        os.setgroups([4321])
        # modes of the folders a, a/b and a/b/tree, the group of a, which one is closed
        cases = [
            ((0o755, 0o755, 0o755), 0, None),
            ((0o700, 0o755, 0o755), 0, "a"),
            ((0o711, 0o700, 0o755), 0, "a/b"),
            ((0o755, 0o755, 0o700), 0, "a/b/tree"),
            ((0o750, 0o755, 0o755), 65534, None),  # its own group's
            ((0o705, 0o755, 0o755), 65534, "a"),  # the group's bits, not the others'
            ((0o754, 0o755, 0o755), 0, "a"),  # read but not enter
            ((0o710, 0o755, 0o755), 4321, "a"),  # a group of the caller's does not come along
        ]
        for index, (modes, group, closed) in enumerate(cases):
            with self.subTest(modes=[f"{mode:o}" for mode in modes], group=group):
                top = os.path.join(self.folder, str(index))
                tree = os.path.join(top, "a", "b", "tree")
                os.makedirs(tree)
                os.chmod(top, 0o755)
                os.chown(os.path.join(top, "a"), 0, group)
                for path, mode in zip(("a", "a/b", "a/b/tree"), modes):
                    os.chmod(os.path.join(top, path), mode)
                expected = closed and os.path.join(top, closed)
                self.assertEqual(identity.first_closed_folder(tree, 65534, 65534), expected)

    def test_ones_own_folder(self):
        # how the folder is made, whether it is refused, its mode after
        cases = [
            (None, False, 0o755),
            (0o700, False, 0o755),
            (0o755, False, 0o755),
            (0o775, True, 0o775),
            (0o757, True, 0o757),
            ("link", True, None),
        ]
        for index, (made, refused, mode) in enumerate(cases):
            with self.subTest(made=made):
                path = os.path.join(self.folder, str(index))
                if made == "link":
                    os.symlink(self.folder, path)
                elif made is not None:
                    os.mkdir(path)
                    os.chmod(path, made)
                if refused:
                    with self.assertRaises(common.Refused):
                        identity.own_folder(path)
                else:
                    identity.own_folder(path)
                if mode is not None:
                    self.assertEqual(os.lstat(path).st_mode & 0o7777, mode)


if __name__ == "__main__":
    unittest.main()
