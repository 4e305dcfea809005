"""The Debian mirrors this host's apt already uses, whatever suite they name, so that a host set up for one release
makes userlands of another from the same mirror. Reads both formats: one-line (sources.list, *.list) and deb822
(*.sources).

    python3 rig/debian_sources.py archive|security [ETC_APT]

prints the URI of the host's Debian archive (or of its security archive), or nothing."""

import glob
import os
import re
import sys

sys.dont_write_bytecode = True  # run as a script too, by root: no cache in the tree
import common  # noqa: E402

# Suites that name a Debian release without its codename.
ALIASES = {"stable", "oldstable", "oldoldstable", "testing", "unstable", "sid"}


def one_line_entries(text):
    """(types, uris, suites) of each line of a one-line sources file."""
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if words and words[0] in ("deb", "deb-src") and len(words) > 1 and words[1].startswith("["):
            # Options: "[arch=amd64 signed-by=...]", maybe over several words.
            while len(words) > 1 and not words[1].endswith("]"):
                del words[1]
            del words[1]
        if len(words) >= 3:
            yield [words[0]], [words[1]], [words[2]]


def deb822_entries(text):
    """(types, uris, suites) of each enabled stanza of a deb822 sources file."""
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        for line in stanza.splitlines():
            if line.strip() and not line.startswith("#") and not line[0].isspace() and ":" in line:
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.split()
        if fields and fields.get("enabled", ["yes"])[0].lower() != "no":
            yield fields.get("types", []), fields.get("uris", []), fields.get("suites", [])


def entries(etc_apt):
    """Every (type, uri, suite) of the sources under ETC_APT, in the order apt reads them."""
    parts = os.path.join(etc_apt, "sources.list.d")
    files = [(path, one_line_entries) for path in [os.path.join(etc_apt, "sources.list")]
             + sorted(glob.glob(os.path.join(parts, "*.list")))]
    files += [(path, deb822_entries) for path in sorted(glob.glob(os.path.join(parts, "*.sources")))]
    for path, read in files:
        try:
            with open(path, encoding="utf-8") as file:
                text = file.read()
        except OSError:
            continue
        for types, uris, suites in read(text):
            yield from ((kind, uri.rstrip("/"), suite) for kind in types for uri in uris for suite in suites)


def mirror(kind, codename, etc_apt="/etc/apt"):
    """The archive's or the security archive's URI among the host's binary sources of a suite of the host's release
    (CODENAME, e.g. trixie-updates) or of a release alias (stable); '' when there is none."""
    for entry_type, uri, suite in entries(etc_apt):
        base, _, part = suite.partition("-")
        if entry_type != "deb" or (base != codename and base not in ALIASES):
            continue
        if (part == "security") == (kind == "security") and part in ("", "security"):
            return uri
    return ""


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or sys.argv[1] not in ("archive", "security"):
        sys.exit("usage: debian_sources.py archive|security [ETC_APT]")
    print(mirror(sys.argv[1], common.codename(), *sys.argv[2:]))
