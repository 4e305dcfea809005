"""The run command's decisions: what it serves where and to whom, and what
of the caller's environment the run keeps once dropped."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdisplay  # noqa: E402

ORIGIN_CHECK = "websockify.auth_plugins.ExpectOrigin"


class Page(unittest.TestCase):
    def test_where_and_how_the_page_is_served(self):
        # listen: (address, the origins let in (None: not checked), whether TLS alone)
        cases = {
            "": ("http://127.0.0.1:6081/vnc.html?autoconnect=1&password=Pw345678",
                 ["http://127.0.0.1:6081", "http://localhost:6081"], False),
            "0.0.0.0": ("https://host.example:6081/vnc.html?autoconnect=1", None, True),
            "127.0.0.2": ("https://127.0.0.2:6081/vnc.html?autoconnect=1", None, True),
        }  # fmt: skip
        for listen, (address, origins, tls_only) in cases.items():
            url, options = webdisplay.served(listen, 6081, "Pw345678", "host.example", "/run")
            self.assertEqual(url, address, listen)
            checked = ORIGIN_CHECK in options and sorted(options[options.index("--auth-source") + 1].split())
            self.assertEqual(checked or None, origins, listen)
            self.assertEqual("--ssl-only" in options and "/run/tls.crt" in options, tls_only, listen)

    def test_the_first_free_port(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            first = taken.getsockname()[1]
            sock, port = webdisplay.listen_on_first_free("127.0.0.1", first)
            with sock:
                self.assertGreater(port, first)
                self.assertEqual(sock.getsockname(), ("127.0.0.1", port))

    def test_the_options(self):
        cases = [
            ([], ""),
            (["--listen", "0.0.0.0"], "0.0.0.0"),
            (["--listen"], "run: --listen needs an address"),
            (["--listen", "0.0.0.0", "extra"], webdisplay.USAGE),
            (["-h"], webdisplay.USAGE),
        ]
        for arguments, expected in cases:
            try:
                got = webdisplay.listen_option(arguments)
            except ValueError as error:
                got = str(error)
            self.assertEqual(got, expected, arguments)


class Drop(unittest.TestCase):
    CALLER = {
        "PATH": "/home/alice/bin:/usr/bin", "HOME": "/root", "SUDO_UID": "1000", "SUDO_USER": "alice",
        "LD_PRELOAD": "/tmp/x.so", "SSH_AUTH_SOCK": "/tmp/agent", "TAVO_CACHE": "/tmp/c", "TERM": "xterm",
        "DISPLAY": "", "XAUTHORITY": "/home/alice/.Xauthority",
    }  # fmt: skip

    def test_the_environment_kept(self):
        alice = webdisplay.identity.Person("alice", 1000, 1000, "/home/alice")
        system = webdisplay.identity.Person("_tavo", 999, 995, "/nonexistent")
        base = {"PATH": webdisplay.common.SEARCH_PATH, "TERM": "xterm", "GIT_CONFIG_COUNT": "1",
                "GIT_CONFIG_KEY_0": "safe.directory", "GIT_CONFIG_VALUE_0": "/src/tavo"}  # fmt: skip
        cases = [
            (alice, self.CALLER, {"HOME": "/home/alice", "USER": "alice", "XAUTHORITY": "/home/alice/.Xauthority"}),
            (alice, dict(self.CALLER, DISPLAY=":0", WINEPREFIX="/w"), {"HOME": "/home/alice", "USER": "alice",
             "XAUTHORITY": "/home/alice/.Xauthority", "DISPLAY": ":0", "WINEPREFIX": "/w"}),
            (system, {"TERM": ""}, {"HOME": webdisplay.SYSTEM_HOME, "USER": "_tavo", "TERM": "dumb"}),
        ]  # fmt: skip
        for person, environ, expected in cases:
            expected = {**base, "LOGNAME": expected["USER"], **expected}
            self.assertEqual(webdisplay.run_environment(environ, person, "/src/tavo"), expected, environ)

    def test_the_wine(self):
        cases = [
            ({"HOME": "/h"}, "/h/.local/share/tavo/wine", "mscoree,mshtml=;winemenubuilder.exe=d"),
            ({"HOME": "/h", "WINEPREFIX": "/w", "WINEDLLOVERRIDES": "a=n"}, "/w",
             "a=n;mscoree,mshtml=;winemenubuilder.exe=d"),
        ]  # fmt: skip
        for environ, prefix, overrides in cases:
            wine = webdisplay.wine_environment(environ)
            self.assertEqual((wine["WINEPREFIX"], wine["WINEDLLOVERRIDES"]), (prefix, overrides), environ)


if __name__ == "__main__":
    unittest.main()
