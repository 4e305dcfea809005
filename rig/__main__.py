"""The test rig: one program, its parts each a module of this folder.

    python3 rig COMMAND [ARGUMENTS...]

    setup [--tests]                   the Debian packages, the Japanese locale, the system user (commands.py)
    test [CELL...] [CTEST ARGUMENTS]  every test, or the cells named (commands.py)
    sandbox COMMAND...                COMMAND in the sandbox, as an ordinary user (sandbox.py)
    session [OPTIONS] COMMAND...      COMMAND in a fresh Wine session (sessions.py)
    wine32 PROGRAM...                 a program of the 32-bit userland's Wine, in its session (sessions.py)
    userlands                         makes the userlands the Windows tests run in (userlands.py)
    cells list|run ...                the test command's cells (cells.py)
    check ...                         the rig's own checks from outside (checks.py)
    run [--listen ADDRESS]            builds Tavo and starts it (webdisplay.py)
    release FIELD                     one field of the host's release, for the shell commands (e.g.
                                      host_wine_takes_tmpdir: 1 or nothing)

Each command's own --help says more.
"""

import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Root runs it too: no cache of root's in a tree another user owns (the
# commands start this file with -B).
sys.dont_write_bytecode = True

COMMANDS = {"setup": "commands", "test": "commands", "release": "commands", "sandbox": "sandbox",
            "session": "sessions", "wine32": "sessions", "userlands": "userlands", "cells": "cells", "check": "checks",
            "run": "webdisplay",
            # For the rig's own use.
            "maker": "identity", "open-way": "identity"}


def main(argv):
    if not argv or argv[0] not in COMMANDS:
        print(__doc__, file=sys.stderr)
        return 2
    module = importlib.import_module(COMMANDS[argv[0]])
    return module.main(argv[0], argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
