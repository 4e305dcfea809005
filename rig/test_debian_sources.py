"""Which mirrors the userlands are made from, over a table of hosts' apt
sources (rig/debian_sources.py). Run by the rig-decisions cell:
    python3 rig/test_debian_sources.py
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import debian_sources  # noqa: E402

DEB822_TRIXIE = """Types: deb
URIs: http://mirror.example/debian/
Suites: trixie trixie-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian-security
Suites: trixie-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""

ONE_LINE_BOOKWORM = """# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb http://ftp.example/debian-security bookworm-security main
"""

THIRD_PARTY = """Types: deb
URIs: https://packages.example/node
Suites: nodistro
Components: main
"""

# host codename, {file under /etc/apt: text}, archive, security
CASES = [
    ("trixie", {"sources.list.d/debian.sources": DEB822_TRIXIE},
     "http://mirror.example/debian", "http://mirror.example/debian-security"),
    ("bookworm", {"sources.list": ONE_LINE_BOOKWORM},
     "http://ftp.example/debian", "http://ftp.example/debian-security"),
    # Another source first, in the order apt reads them.
    ("trixie", {"sources.list.d/a.sources": THIRD_PARTY, "sources.list.d/debian.sources": DEB822_TRIXIE},
     "http://mirror.example/debian", "http://mirror.example/debian-security"),
    # A disabled stanza counts for nothing (here the first one).
    ("trixie", {"sources.list.d/debian.sources": "Enabled: no\n" + DEB822_TRIXIE},
     "", "http://mirror.example/debian-security"),
    # Stanzas parted by a line of blanks.
    ("trixie", {"sources.list.d/debian.sources": "Enabled: no\n" + DEB822_TRIXIE.replace("\n\n", "\n \t\n")},
     "", "http://mirror.example/debian-security"),
    # Suites named by their aliases.
    ("trixie", {"sources.list": "deb http://a.example/debian stable main\n"
                                "deb http://a.example/debian-security stable-security main\n"},
     "http://a.example/debian", "http://a.example/debian-security"),
    # Only another release's suites, or no Debian source at all: nothing.
    ("trixie", {"sources.list": ONE_LINE_BOOKWORM}, "", ""),
    ("trixie", {"sources.list.d/node.sources": THIRD_PARTY}, "", ""),
    # Backports alone are no archive.
    ("trixie", {"sources.list": "deb http://b.example/debian trixie-backports main\n"}, "", ""),
]


class MirrorTest(unittest.TestCase):
    def test_cases(self):
        for codename, files, archive, security in CASES:
            with self.subTest(codename=codename, files=sorted(files)), tempfile.TemporaryDirectory() as etc:
                os.mkdir(os.path.join(etc, "sources.list.d"))
                for name, text in files.items():
                    with open(os.path.join(etc, name), "w", encoding="utf-8") as f:
                        f.write(text)
                self.assertEqual(debian_sources.mirror("archive", codename, etc), archive)
                self.assertEqual(debian_sources.mirror("security", codename, etc), security)

    def test_the_hosts_codename(self):
        for text, codename in [('VERSION_CODENAME="trixie"\n', "trixie"), ("ID=debian\nVERSION_CODENAME=bookworm\n",
                                "bookworm"), ("VERSION_CODENAME_X=sid\n", ""), ("ID=debian\n", "")]:
            with self.subTest(text=text), tempfile.NamedTemporaryFile("w", encoding="utf-8") as file:
                file.write(text)
                file.flush()
                self.assertEqual(common.codename(file.name), codename)


if __name__ == "__main__":
    unittest.main()
