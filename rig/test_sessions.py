"""The sessions' decisions: which X server and settings for which options, the
environment of each Wine, the views of the two userlands."""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import common  # noqa: E402
import sessions  # noqa: E402


class Displays(unittest.TestCase):
    def test_the_settings_for_each_display(self):
        cases = [
            (("xvfb", None), ["wine-prefix.reg"]),
            (("xvfb", "none"), ["wine-prefix.reg", "wine-prefix-monitors.reg"]),
            (("xorg", None), ["wine-prefix.reg", "wine-prefix-monitors.reg"]),
        ]
        for options, names in cases:
            files = sessions.reg_files(*options)
            self.assertEqual([os.path.basename(path) for path in files], names, options)
            self.assertTrue(all(os.path.isfile(path) for path in files), files)

    def test_the_x_server_takes_only_clients_of_the_sessions_authority_and_has_its_monitors(self):
        # What a client of each server sees of its screen.
        cases = [
            ("xvfb", ["xdpyinfo"], ["dimensions:    1280x800 pixels"]),
            ("xorg", ["xrandr"], ["DUMMY0 connected primary 1024x768+0+0", "DUMMY1 connected 1280x1024+1024+0"]),
        ]
        for x, client, seen in cases:
            with tempfile.TemporaryDirectory() as folder:
                environment = dict(os.environ, XAUTHORITY=sessions.write_authority(folder))
                self.assertEqual(os.stat(environment["XAUTHORITY"]).st_mode & 0o777, 0o600)
                with sessions.x_server(x, folder, environment):

                    def run(authority):
                        return subprocess.run(client, env=dict(environment, XAUTHORITY=authority),
                                              capture_output=True, text=True)

                    shown = run(environment["XAUTHORITY"])
                    self.assertEqual(shown.returncode, 0, (x, shown.stderr))
                    for text in seen:
                        self.assertIn(text, shown.stdout, x)
                    self.assertNotEqual(run("/dev/null").returncode, 0, f"{x} took a client without the cookie")


class Environments(unittest.TestCase):
    def test_the_environment_of_each_wine(self):
        folder = "/tmp/tavo-x.1"
        base = {"PATH": "/usr/bin", "LANG": "C.UTF-8"}
        # (wine, takes_tmpdir, given, exe) -> what must hold; None: absent.
        cases = [
            (("host", True, {}, None), {"WINEARCH": "win64", "TMPDIR": f"{folder}/tmp", "TAVO_TIMEOUT_SCALE": None,
                                        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}),
            (("host", False, {}, None), {"TMPDIR": None}),
            (("second", True, {}, None), {"WINEARCH": "win64", "TMPDIR": None}),
            (("32", True, {}, "/w/build/win32/bin/Tavo.exe"),
             {"WINEARCH": "win32", "TMPDIR": None, "TAVO_TIMEOUT_SCALE": "4",
              "TAVO_EXE": r"Z:\w\build\win32\bin\Tavo.exe",
              "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"}),
            (("32", False, {"TAVO_TIMEOUT_SCALE": "9"}, None), {"TAVO_TIMEOUT_SCALE": "9", "TAVO_EXE": None}),
        ]
        for (wine, takes_tmpdir, given, exe), expected in cases:
            environment = sessions.session_environment(wine, folder, takes_tmpdir, dict(base, **given), exe)
            self.assertEqual(
                {k: environment.get(k) for k in ("LANG", "LC_ALL", "WINEPREFIX", "WINEDEBUG", "PATH")},
                {"LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8", "WINEPREFIX": f"{folder}/prefix", "WINEDEBUG": "-all",
                 "PATH": "/usr/bin"},
                wine,
            )
            for name, value in expected.items():
                self.assertEqual(environment.get(name), value, (wine, takes_tmpdir, name))

    def test_a_program_of_the_i386_userland_sees_the_sessions_settings_alone(self):
        environ = {"DISPLAY": ":3", "XAUTHORITY": "/tmp/a", "WINEPREFIX": "/tmp/p", "TAVO_EXE": r"Z:\t.exe",
                   "TAVO_WINE_VERSION": "", "TAVO_HOST_HOME": "/home/someone", "SECRET": "1", "PATH": "/x"}
        # The chroot for real, into / (root of a user namespace of its own
        # where the caller is not root).
        own = [] if os.geteuid() == 0 else ["unshare", "--map-root-user"]
        command = own + sessions.chroot_command("/", environ, "/usr", ["sh", "-c", "pwd; env"])
        lines = subprocess.run(command, capture_output=True, text=True, check=True).stdout.splitlines()
        self.assertEqual(lines[0], "/usr")
        self.assertEqual(sorted(line for line in lines[1:] if not line.startswith("PWD=")),
                         ["DISPLAY=:3", "HOME=/root", "PATH=/usr/bin:/bin", r"TAVO_EXE=Z:\t.exe", "WINEPREFIX=/tmp/p",
                          "XAUTHORITY=/tmp/a"])


class Views(unittest.TestCase):
    def test_the_second_wines_userland_is_read_only_with_a_tmp_and_home_of_its_own(self):
        modules = sorted(glob.glob("/usr/share/cmake-*"))
        with tempfile.TemporaryDirectory() as userland, tempfile.TemporaryDirectory() as folder, \
                tempfile.TemporaryDirectory() as sockets:
            # A userland made of the host's own folders.
            for top in ("usr", "etc"):
                os.symlink(f"/{top}", os.path.join(userland, top))
            os.mkdir(os.path.join(userland, "var"))
            open(os.path.join(folder, "left"), "w").close()
            view = sessions.userland_view(userland, common.ROOT, [sockets, folder], modules, common.ROOT)
            script = ('id -u; pwd; echo "$HOME"; ls -A /tmp; touch /made 2>/dev/null || echo root read-only;'
                      ' touch "$HOME/h" "$1/written" "$2/socket" && echo written; ls "$1";'
                      ' test -d "$3" && echo modules; readlink /proc/self/ns/ipc')
            shown = subprocess.run(view + ["sh", "-c", script, "sh", folder, sockets, *modules[:1]],
                                   capture_output=True, text=True)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            # In /tmp: the shared folders, and the way to a work tree there.
            in_tmp = ["home", os.path.basename(folder), os.path.basename(sockets)]
            if common.ROOT.startswith("/tmp/"):
                in_tmp.append(common.ROOT.split("/")[2])
            self.assertEqual(
                shown.stdout.splitlines(),
                ["0", common.ROOT, "/tmp/home", *sorted(in_tmp),
                 "root read-only", "written", "left", "written", *(["modules"] if modules else []),
                 # The X server's: a shared-memory segment's id names the
                 # same segment for Wine and the server (MIT-SHM).
                 os.readlink("/proc/self/ns/ipc")],
            )
            self.assertTrue(os.path.isfile(os.path.join(sockets, "socket")))

    def test_a_module_folder_the_userland_has_no_mount_point_for_is_refused(self):
        with tempfile.TemporaryDirectory() as userland:
            with self.assertRaises(common.Refused):
                sessions.userland_view(userland, common.ROOT, [], ["/usr/share/cmake-3.25"], "/")

    def test_the_i386_userland_gets_its_system_folders_then_a_tmp_of_its_own_then_what_is_shared(self):
        cases = [
            (["/w", "/tmp/tavo-32.a", "/w/build/win32/bin"], ["/tmp/.X11-unix", "/w", "/tmp/tavo-32.a"]),
            (["/w", "/tmp/tavo-32.a", "/elsewhere"], ["/tmp/.X11-unix", "/w", "/tmp/tavo-32.a", "/elsewhere"]),
            (["/w", "/w2"], ["/tmp/.X11-unix", "/w", "/w2"]),
        ]
        for shared, expected in cases:
            mounts = sessions.userland_mounts("/r", shared)
            self.assertEqual([m[-1] for m in mounts[:5]], ["/r/proc", "/r/sys", "/r/dev", "/r/tmp", "/r/root"])
            self.assertEqual([m[-2] for m in mounts[5:]], expected, shared)
            self.assertEqual([m[-1] for m in mounts[5:]], ["/r" + path for path in expected], shared)

    def test_the_namespaces_of_each_wines_session(self):
        inner = [*common.PROGRAM, "session", "--inside", "/tmp/f", "--wine"]
        cases = [
            (("host", "", ()), ["unshare", *sessions.NAMESPACES, *inner]),
            (("second", "", ("bwrap", "--")), ["unshare", *sessions.NAMESPACES, "bwrap", "--", *inner]),
            (("32", "native", ()), ["unshare", *sessions.NAMESPACES, *inner]),
            (("32", "private", ()), ["unshare", "--map-root-user", *sessions.NAMESPACES, *inner]),
        ]
        for (wine, mode, view), expected in cases:
            command = sessions.session_command(wine, mode, "/tmp/f", ["--wine", wine, "ctest"], view)
            self.assertEqual(command, expected + [wine, "ctest"], (wine, mode))
        self.assertIn("--net", sessions.NAMESPACES)


class Skips(unittest.TestCase):
    def test_the_32_bit_step_skipped_on_request_and_failed_where_it_is_required(self):
        cases = [
            ({"TAVO_SKIP_32": "1"}, 0, "!! SKIPPED: the 32-bit Tavo.exe was NOT tested: TAVO_SKIP_32=1"),
            ({"TAVO_SKIP_32": "1", "TAVO_REQUIRE_32": "1"}, 1, "required here (TAVO_REQUIRE_32=1)"),
        ]
        for given, status, said in cases:
            environment = {name: value for name, value in os.environ.items() if not name.startswith("TAVO_")}
            environment.update(given)
            shown = subprocess.run([sys.executable, common.RIG, "session", "--wine", "32", "true"], env=environment,
                                   capture_output=True, text=True)
            self.assertEqual(shown.returncode, status, shown.stderr)
            self.assertIn(said, shown.stderr)
            self.assertEqual(common.SKIP_MARK in shown.stderr, status == 0, shown.stderr)


if __name__ == "__main__":
    unittest.main()
