"""The userlands: the sources each is made from on either host, the names
the cache keeps them under, when one counts as made, and the lock a maker
holds."""

import fcntl
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import userlands  # noqa: E402

ARCHIVE, SECURITY = "http://deb.example/debian", "http://deb.example/debian-security"


class Sources(unittest.TestCase):
    def lines(self, userland, security):
        return userlands.sources(userland.suite, ARCHIVE, security, userland.backports)

    def test_the_second_userland_on_either_host(self):
        cases = {
            ("bookworm", SECURITY): ["deb http://deb.example/debian trixie main",
                                     "deb http://deb.example/debian trixie-updates main",
                                     "deb http://deb.example/debian-security trixie-security main"],
            ("bookworm", ""): ["deb http://deb.example/debian trixie main",
                               "deb http://deb.example/debian trixie-updates main"],
            # CMake 3.31 from bookworm-backports.
            ("trixie", SECURITY): ["deb http://deb.example/debian bookworm main",
                                   "deb http://deb.example/debian bookworm-updates main",
                                   "deb http://deb.example/debian-security bookworm-security main",
                                   "deb http://deb.example/debian bookworm-backports main"],
            ("trixie", ""): ["deb http://deb.example/debian bookworm main",
                             "deb http://deb.example/debian bookworm-updates main",
                             "deb http://deb.example/debian bookworm-backports main"],
        }
        for (host, security), expected in cases.items():
            with self.subTest(host=host, security=security):
                self.assertEqual(self.lines(userlands.second_userland(common.RELEASES[host]), security), expected)

    def test_the_i386_userland_is_bookworm_on_either_host(self):
        self.assertEqual(self.lines(userlands.i386_userland(), SECURITY),
                         ["deb http://deb.example/debian bookworm main",
                          "deb http://deb.example/debian bookworm-updates main",
                          "deb http://deb.example/debian-security bookworm-security main"])

    def test_the_names_in_the_cache(self):
        self.assertEqual(userlands.second_root(common.RELEASES["bookworm"], "/c"), "/c/wine10-root")
        self.assertEqual(userlands.second_root(common.RELEASES["trixie"], "/c"), "/c/wine8-root")
        self.assertEqual(userlands.i386_root("/c"), "/c/i386-root")
        # The rig check reads the locks under these names.
        self.assertEqual([userlands.i386_userland().lock, userlands.second_userland(common.RELEASES["bookworm"]).lock],
                         ["i386.lock", "wine10.lock"])


class Made(unittest.TestCase):
    def test_made_only_with_the_packages_named_now(self):
        userland = userlands.i386_userland()
        with tempfile.TemporaryDirectory() as cache:
            stamp = userlands.i386_root(cache) + ".complete"
            cases = [(None, False), (" ".join(userland.packages) + "\n", True),
                     (" ".join(userland.packages[:-1]) + "\n", False), ("", False)]
            for text, made in cases:
                if text is not None:
                    with open(stamp, "w", encoding="utf-8") as file:
                        file.write(text)
                self.assertEqual(userlands.i386_ready(cache), made, text)


class Lock(unittest.TestCase):
    def test_one_holder_at_a_time_and_the_file_its_owners_alone(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.lock")
            with open(path, "w", encoding="ascii"):
                os.chmod(path, 0o666)
            # Another process tries it as flock(1) would.
            code = "import fcntl, sys; fcntl.flock(open(sys.argv[1]), fcntl.LOCK_EX | fcntl.LOCK_NB)"
            try_it = [sys.executable, "-c", code, path]
            descriptor = userlands.lock(path, "checks")
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            self.assertNotEqual(subprocess.run(try_it, stderr=subprocess.DEVNULL).returncode, 0)
            self.assertFalse(os.get_inheritable(descriptor))
            os.close(descriptor)
            self.assertEqual(subprocess.run(try_it).returncode, 0)


if __name__ == "__main__":
    unittest.main()
