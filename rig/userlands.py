"""The userlands the Windows tests run in: the second Wine's and the i386 one.
(Interim: the contract only; the old rig/*-root.sh still do the work.)"""

import os
import subprocess

import common


def i386_root(cache=None):
    return os.path.join(cache or common.cache(), "i386-root")


def second_root(release, cache=None):
    return os.path.join(cache or common.cache(), f"wine{release.second_wine}-root")


def ensure_second_wine():
    """Makes the second Wine's userland where it is missing (as its maker when
    root calls); 0, or EXIT_CANNOT_RUN when this machine cannot."""
    return subprocess.run(["bash", os.path.join(common.RIG, "second-wine-root.sh")]).returncode


def main(command, arguments):
    return ensure_second_wine()
