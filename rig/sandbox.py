"""The sandbox every build and test step runs in.
(Interim: the contract only; the old rig/sandbox.sh still does the work.)"""

import os

import common


def enter(argv):
    """Runs argv in the sandbox, as the ordinary user; never returns. Inside
    the sandbox already, runs it as it is."""
    os.execvp("bash", ["bash", os.path.join(common.RIG, "sandbox.sh"), *argv])


def main(command, arguments):
    enter(arguments)
