"""Who the work runs as, and who makes the userlands.
(Interim: the contract only; the old rig/identity.sh still does the work.)"""

import os

import common


def in_sandbox(environ=None, uid_map="/proc/self/uid_map"):
    """Whether this runs in the sandbox: it maps one id alone, its user's, to
    root of its user namespace. TAVO_SANDBOX=1 alone proves nothing."""
    environ = os.environ if environ is None else environ
    if environ.get("TAVO_SANDBOX") != "1":
        return False
    with open(uid_map, encoding="ascii") as file:
        rows = [line.split() for line in file if line.strip()]
    return len(rows) == 1 and rows[0][0] == "0" and rows[0][2] == "1"
