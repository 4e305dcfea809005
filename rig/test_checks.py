"""The rig check's decisions (checks.py): the second user's id, the report's
verdict over seen tables, what of the machine a run could have made."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checks  # noqa: E402

USER = 1000
# A clean whole run: every kind caught as the ordinary user, root only in the
# set-up's programs outside the sandbox.
CLEAN = [(0, "machine", "python3"), (0, "machine", "unshare"), (0, "machine", "setpriv"),
         *[(USER, "sandbox", comm) for comm in ("Xvfb", "Xorg", "wineserver64", "openbox", "websockify", "chromium",
                                               "ctest", "bwrap", "Tavo.exe")]]


class SecondUser(unittest.TestCase):
    # passwd lines, subuid lines, login.defs, the id wanted (None: none); the
    # group file holds 65537 throughout.
    ROWS = [
        ("", "", "SUB_UID_MIN 100000", 65536),
        ("u:x:65536:65536::/:/bin/sh", "s:65537:2", "SUB_UID_MIN 100000", 65539),
        ("u:x:64000:64000::/:/bin/sh", "s:100000:65536", "SUB_UID_MIN 100000", 65536),
        ("", "", "SUB_UID_MIN 65536", None),
        ("", "", "SUB_GID_MIN 65538", 65536),
        ("", "", "#SUB_UID_MIN 65536\nSUB_UID_MIN\t200000", 65536),
        ("", "s:65536:30000\nt:95536:4464", "", None),
    ]

    def test_the_first_id_no_one_has_below_the_subordinate_ones(self):
        for passwd, subuid, defs, want in self.ROWS:
            with self.subTest(passwd=passwd, subuid=subuid, defs=defs):
                ids = checks.candidate_ids(passwd, "g:x:65537:\n", subuid, "", defs)
                self.assertEqual(ids[0] if ids else None, want)
                self.assertTrue(all(65536 <= uid < 100000 for uid in ids))

    def test_a_group_or_a_subordinate_gid_takes_the_id_too(self):
        ids = checks.candidate_ids("", "g:x:65536:\n", "", "s:65537:1\n", "")
        self.assertEqual(ids[:2], [65538, 65539])


class OuterUid(unittest.TestCase):
    def test_the_machines_uid_of_a_map_of_one_id(self):
        rows = {"0 1000 1\n": 1000, "         0       999          1": 999, "0 0 4294967295\n": 0,
                "0 1000 1\n1 100000 65536\n": None, "0 1000 1 1 100000 65536": None, "": None}
        for uid_map, want in rows.items():
            with self.subTest(uid_map):
                self.assertEqual(checks.outer_uid(uid_map), want)


class Verdict(unittest.TestCase):
    def test_a_clean_run_passes(self):
        self.assertEqual(checks.verdict(CLEAN, checks.ROOT_SET_UP), [])

    def test_what_fails_it(self):
        rows = {
            "root in the sandbox": CLEAN + [(0, "sandbox", "python3")],
            "root outside the set-up's programs": CLEAN + [(0, "machine", "cmake")],
            "root's shell, once the set-up is the program's": CLEAN + [(0, "machine", "bash")],
            "a kind the sample missed": [row for row in CLEAN if row[2] != "openbox"],
            "Wine missed": [row for row in CLEAN if not row[2].startswith("wineserver")],
        }
        for name, seen in rows.items():
            with self.subTest(name):
                self.assertNotEqual(checks.verdict(seen, checks.ROOT_SET_UP), [])
        self.assertEqual(checks.verdict([], checks.ROOT_SET_UP), ["the process table was not sampled"])
        # Even where root may run it, a kind counts as the ordinary user's only.
        rows = [row for row in CLEAN if row[2] != "Xvfb"] + [(0, "machine", "Xvfb")]
        self.assertEqual(checks.verdict(rows, checks.ROOT_SET_UP | {"Xvfb"}), ["the sample never caught Xvfb"])

    def test_the_processes_under_the_top_but_the_watch_and_its_own(self):
        table = {pid: checks.common.Process(pid, ppid, "x", 0, "/") for pid, ppid in
                 ((1, 0), (2, 1), (3, 2), (4, 1), (5, 4), (6, 0), (7, 6))}
        self.assertEqual(sorted(checks.below(table, 1, me=2)), [4, 5])
        self.assertEqual(sorted(checks.below(table, 6, me=2)), [7])

    def test_the_seen_table_as_the_watch_writes_it(self):
        """The watch over a real process tree: a shell's children, as their
        user, outside any sandbox."""
        with tempfile.TemporaryDirectory() as folder:
            top = subprocess.Popen(["sh", "-c", "sleep 1.5; sleep 0.5"])
            watch = subprocess.Popen([sys.executable, checks.common.RIG, "check", "watch", folder, str(top.pid)])
            top.wait()
            watch.wait(30)
            with open(os.path.join(folder, "seen"), encoding="utf-8") as file:
                rows = checks.read_seen(file.read())
        self.assertEqual(watch.returncode, 0)
        uid = 0 if os.getuid() == 0 or os.geteuid() == 0 else os.getuid()
        self.assertIn((uid, "machine", "sleep"), rows)
        self.assertNotIn("sh", {comm for _, _, comm in rows}, "the top itself is not under itself")


class MachineView(unittest.TestCase):
    UNIX = [
        "0000000000000000: 00000002 00000000 00010000 0001 01 101 @/tmp/.X11-unix/X5",
        "0000000000000000: 00000002 00000000 00010000 0001 01 102 @/tmp/.X11-unix/X6",
        "0000000000000000: 00000002 00000000 00010000 0001 01 103 /run/other.sock",
    ]
    TCP = [
        "0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 201 1",
        "1: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000 2000 0 202 1",
        "2: 0100007F:1F92 0100007F:0050 01 00000000:00000000 00:00000000 00000000 1000 0 203 1",
    ]

    def view(self, **changes):
        inputs = dict(uids={USER}, tag="t1", owners={101: USER, 102: 2000, 201: USER, 202: 2000, 203: USER},
                      mounts=["/", "/proc"], tmp=[("tavo-run.1", USER), ("other", 2000), (".X11-unix", 0)],
                      x_files=[("X5", USER), ("X7", 2000)], unix=self.UNIX, tcp=self.TCP,
                      handlers=["tavo-i386-t1-42", "tavo-i386-t10-7", "tavo-i386-99", "qemu-i386", "status"])
        return checks.view(**dict(inputs, **changes))

    def test_what_a_run_could_have_made(self):
        self.assertEqual(
            self.view(),
            "## mounts\n/\n/proc\n## /tmp\ntavo-run.1 1000\n## X sockets\n@/tmp/.X11-unix/X5\nX5\n"
            "## listening\n0100007F:1F90\n## handlers\ntavo-i386-t1-42\n",
        )

    def test_the_machines_other_work_does_not_count(self):
        """Another user's /tmp entry, socket or port, another run's handler
        and a connection that does not listen come and go unseen."""
        base = self.view()
        others = dict(tmp=[("tavo-run.1", USER), ("other", 2000), ("more", 3000)],
                      x_files=[("X5", USER), ("X8", 2000)], handlers=["tavo-i386-t1-42", "tavo-i386-t2-1"],
                      tcp=self.TCP + [self.TCP[2].replace(" 203 ", " 204 ")])
        self.assertEqual(self.view(**others), base)

    def test_what_a_run_leaves_shows(self):
        base = self.view()
        for name, change in {
            "a mount": dict(mounts=["/", "/proc", "/tmp/full"]),
            "a /tmp entry": dict(tmp=[("tavo-run.1", USER), ("tavo-left", USER)]),
            "an X socket": dict(x_files=[("X5", USER), ("X9", USER)]),
            "a listening port": dict(owners={101: USER, 202: USER, 201: USER}),
            "its handler": dict(handlers=["tavo-i386-t1-42", "tavo-i386-t1-43"]),
        }.items():
            with self.subTest(name):
                self.assertNotEqual(self.view(**change), base)


if __name__ == "__main__":
    unittest.main()
