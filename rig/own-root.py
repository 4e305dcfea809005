#!/usr/bin/env python3
"""Runs a command as root of a user namespace of its own that maps every user
and group to itself, with mount and PID namespaces of its own:

    rig/own-root.py COMMAND...

Only root may make it (it writes maps of all ids). Inside, files keep their
owners, but whatever is mounted there is seen by no one else, a binfmt_misc
mounted there is that namespace's own (Linux 6.7 and later), and whatever the
command starts ends with it, also when this process is killed."""
import ctypes
import os
import signal
import sys

CLONE_NEWUSER = 0x10000000
PR_SET_PDEATHSIG = 1
ALL_IDS = "0 0 4294967295\n"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: own-root.py COMMAND...")
    libc = ctypes.CDLL(None, use_errno=True)
    ready_read, ready_write = os.pipe()
    go_read, go_write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(ready_read)
        os.close(go_write)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if libc.unshare(CLONE_NEWUSER) != 0:
            print(f"own-root: unshare: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
            os._exit(1)
        os.write(ready_write, b"u")
        if os.read(go_read, 1) != b"g":
            os._exit(1)
        command = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child",
                   "--mount-proc", *sys.argv[1:]]
        os.execvp(command[0], command)
    os.close(ready_write)
    os.close(go_read)
    if os.read(ready_read, 1) != b"u":
        sys.exit("own-root: the namespace was not made")
    for name in ("uid_map", "gid_map"):
        with open(f"/proc/{child}/{name}", "w") as f:
            f.write(ALL_IDS)
    os.write(go_write, b"g")
    _, status = os.waitpid(child, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


main()
