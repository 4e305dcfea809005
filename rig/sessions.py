"""Wine sessions: a display, a fresh prefix and namespaces of their own.
(Interim: the contract only; the old scripts/with-*.sh still do the work.)"""

import os

import common


def main(command, arguments):
    if command == "wine32":
        os.execvp("bash", ["bash", os.path.join(common.RIG, "wine32.sh"), *arguments])
    os.execvp("bash", ["bash", os.path.join(common.ROOT, "scripts/with-wine.sh"), *arguments])
