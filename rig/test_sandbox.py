"""The sandbox's view, read from the bwrap command made for made-up inputs:
what it binds of the machine, what it writes, what of the caller's
environment it keeps, and where the command starts; and what root hands to
the user it drops to."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import sandbox  # noqa: E402
from identity import Person  # noqa: E402

OPERANDS = {"--bind": 2, "--bind-try": 2, "--ro-bind": 2, "--ro-bind-try": 2, "--dev-bind": 2, "--dev-bind-try": 2,
            "--symlink": 2, "--setenv": 2, "--file": 2, "--tmpfs": 1, "--dir": 1, "--dev": 1, "--proc": 1,
            "--perms": 1, "--remount-ro": 1, "--chdir": 1, "--uid": 1, "--gid": 1, "--cap-add": 1, "--unsetenv": 1}
FLAGS = {"--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-net", "--unshare-uts", "--unshare-cgroup-try",
         "--die-with-parent", "--clearenv", "--new-session"}
BINDS = {"--bind", "--bind-try", "--ro-bind", "--ro-bind-try", "--dev-bind", "--dev-bind-try"}
TREE, CACHE, HOME = "/srv/tree", "/var/cache/tavo/userlands", "/home/alice"
CALLERS = {"HOME": HOME, "XDG_RUNTIME_DIR": "/run/user/1000", "SSH_AUTH_SOCK": "/run/user/1000/agent",
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus", "DISPLAY": ":0", "PATH": f"{HOME}/bin:/usr/bin",
           "LANG": "ja_JP.UTF-8", "TAVO_TIMEOUT_SCALE": "2", "TAVO_SANDBOX": "0", "TAVO_CACHE": "/elsewhere"}
FILES = {"/etc/passwd": 7, "/etc/group": 8, "/tmp/home/.gitconfig": 9}
MERGED = {"/bin": "usr/bin", "/sbin": "usr/sbin", "/lib": "usr/lib", "/lib64": "usr/lib64"}


def operations(args):
    """bwrap's options as (option, operands...), and the command after --."""
    found, index = [], 1
    while args[index] != "--":
        option = args[index]
        if option not in FLAGS and option not in OPERANDS:
            raise AssertionError(f"an option these tests do not know: {option}")
        count = OPERANDS.get(option, 0)
        found.append((option, *args[index + 1 : index + 1 + count]))
        index += 1 + count
    return found, args[index + 1 :]


def view(cwd=TREE, environ=None, tops=None, home=HOME):
    args = sandbox.bwrap_arguments(["make", "-j"], TREE, CACHE, CALLERS if environ is None else environ, home, cwd,
                                   MERGED if tops is None else tops, ["/etc/python3", "/etc/python3.11"], FILES)
    return operations(args)


def under(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


class TheView(unittest.TestCase):
    def setUp(self):
        self.found, self.command = view()
        self.options = [operation[0] for operation in self.found]

    def of(self, option):
        return [operation[1:] for operation in self.found if operation[0] == option]

    def test_the_command_as_given(self):
        self.assertEqual(self.command, ["make", "-j"])

    def test_namespaces_a_session_of_its_own_and_no_environment_of_the_callers(self):
        for flag in FLAGS:
            self.assertIn(flag, self.options)
        setenvs = [index for index, option in enumerate(self.options) if option == "--setenv"]
        self.assertLess(self.options.index("--clearenv"), min(setenvs))

    def test_nothing_of_the_callers_home_or_runtime_folder(self):
        for option, *operands in self.found:
            if option in BINDS or option == "--symlink":
                for private in (HOME, "/run/user", "/root"):
                    self.assertFalse(under(operands[0], private), (option, operands))

    def test_fresh_folders_and_read_only_parts(self):
        for folder in ("/tmp", "/home", "/run", "/var"):
            self.assertIn((folder,), self.of("--tmpfs"))
        read_only = self.of("--ro-bind") + self.of("--ro-bind-try")
        for part in ("/usr", "/sys", "/var/lib/dpkg", CACHE, TREE, "/etc/ld.so.cache", "/etc/ssl/certs",
                     "/etc/alternatives", "/etc/python3.11"):
            self.assertIn((part, part), read_only)
        self.assertNotIn(("/etc/ssl", "/etc/ssl"), read_only)
        self.assertFalse([operands for operands in read_only if under(operands[1], "/etc/ssl/private")])
        self.assertEqual(self.of("--remount-ro"), [("/",), ("/home",)])

    def test_build_the_only_writable_part_of_the_machine(self):
        writable = [operation for operation in self.found if operation[0] in BINDS - {"--ro-bind", "--ro-bind-try"}]
        self.assertEqual(writable, [("--bind", f"{TREE}/build", f"{TREE}/build")])
        self.assertNotIn("--dev-bind", self.options)
        # The work tree, read-only, comes after the fresh folders it may lie in, and build/ after the tree.
        self.assertGreater(self.found.index(("--ro-bind", TREE, TREE)), self.found.index(("--tmpfs", "/home")))
        self.assertGreater(self.found.index(writable[0]), self.found.index(("--ro-bind", TREE, TREE)))

    def test_links_for_a_merged_usr_else_the_folders(self):
        self.assertIn(("usr/bin", "/bin"), self.of("--symlink"))
        found, _ = view(tops={"/bin": None, "/lib": "usr/lib"})
        self.assertIn(("--ro-bind", "/bin", "/bin"), found)
        self.assertIn(("--symlink", "usr/lib", "/lib"), found)
        self.assertFalse([operation for operation in found if "/sbin" in operation])

    def test_the_environment_inside(self):
        environment = dict(self.of("--setenv"))
        self.assertEqual(len(environment), len(self.of("--setenv")), "a variable set twice")
        self.assertEqual(environment, {
            "LANG": "ja_JP.UTF-8", "TAVO_TIMEOUT_SCALE": "2", "TAVO_CACHE": CACHE, "PATH": common.SEARCH_PATH,
            "HOME": "/tmp/home", "USER": "root", "LOGNAME": "root", "TAVO_SANDBOX": "1", "TAVO_HOST_HOME": HOME,
            "GIT_CONFIG_GLOBAL": "/tmp/home/.gitconfig",
        })
        found, _ = view(environ={"TAVO_HOST_HOME": "/root"}, home="")
        self.assertIn(("--setenv", "TAVO_HOST_HOME", "/root"), found)

    def test_its_own_accounts_and_git_settings(self):
        self.assertEqual(sorted(self.of("--file")), [("7", "/etc/passwd"), ("8", "/etc/group"),
                                                     ("9", "/tmp/home/.gitconfig")])
        handed = sandbox.handed_files(TREE)
        self.assertEqual(set(handed), set(FILES))
        self.assertEqual([line.split(":")[0] for line in handed["/etc/passwd"].splitlines()], ["root", "nobody"])
        self.assertEqual([line.split(":")[0] for line in handed["/etc/group"].splitlines()], ["root", "nogroup"])
        self.assertIn(f"directory = {TREE}\n", handed["/tmp/home/.gitconfig"])
        self.assertIn(f"directory = {TREE}/.git\n", handed["/tmp/home/.gitconfig"])

    def test_the_callers_folder_where_it_lies_in_the_tree(self):
        for cwd, expected in [(TREE, TREE), (f"{TREE}/build/win64", f"{TREE}/build/win64"), ("/srv", TREE),
                              (f"{TREE}-other", TREE), (HOME, TREE)]:
            chdirs = [operation for operation in view(cwd=cwd)[0] if operation[0] == "--chdir"]
            self.assertEqual(chdirs, [("--chdir", expected)], cwd)


class WhatRootHandsOn(unittest.TestCase):
    def test_the_environment_of_the_drop(self):
        tavo, alice = Person("_tavo", 999, 995, "/nonexistent"), Person("alice", 1000, 1000, HOME)
        root = {"HOME": "/root", "SSH_AUTH_SOCK": "/run/user/0/agent", "LANG": "C.UTF-8", "TAVO_SANDBOX": "1"}
        base = {"PATH": common.SEARCH_PATH, "LANG": "C.UTF-8", "TAVO_SANDBOX": "1"}
        cases = [
            (tavo, root, {"USER": "_tavo", "TAVO_HOST_HOME": "/root", "TAVO_CACHE": common.SYSTEM_CACHE}),
            (alice, root, {"USER": "alice", "TAVO_HOST_HOME": HOME, "TAVO_CACHE": common.SYSTEM_CACHE}),
            (alice, {**root, "TAVO_HOST_HOME": "/h", "TAVO_CACHE": "/c"},
             {"USER": "alice", "TAVO_HOST_HOME": "/h", "TAVO_CACHE": "/c"}),
            (alice, {**root, "TAVO_HOST_HOME": "", "TAVO_CACHE": ""},
             {"USER": "alice", "TAVO_HOST_HOME": HOME, "TAVO_CACHE": common.SYSTEM_CACHE}),
        ]
        for person, environ, expected in cases:
            with self.subTest(person=person.name, environ=environ):
                expected = {**base, **expected, "LOGNAME": expected["USER"]}
                self.assertEqual(sandbox.drop_environment(person, environ), expected)


if __name__ == "__main__":
    unittest.main()
