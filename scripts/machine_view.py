#!/usr/bin/env python3
"""What the machine shows of the rig's runs, for scripts/check-rig.sh to
compare before and after a run:
   machine_view.py BINFMT TAG UID...
mount points; the entries of /tmp; X sockets (files in /tmp/.X11-unix and
abstract names); listening TCP ports; and the binfmt_misc handlers in BINFMT
that a run tagged TAG registers (rig/i386-root.sh names them after it).
Only what a run could have made counts, so that the machine's other work,
another run of the rig among it, coming and going beside the run does not:
of /tmp, the entries of the users the run runs as (UID...): root keeps
nothing there for a run; of the sockets, those a process of those users
holds."""
import os
import sys


def socket_owners():
    """The uid of a process holding each socket, by inode."""
    owners = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as status:
                uid = int(next(line for line in status if line.startswith("Uid:")).split()[1])
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    owners.setdefault(int(target[8:-1]), uid)
        except (OSError, StopIteration, ValueError):
            pass
    return owners


def lines(path):
    try:
        with open(path) as file:
            return file.read().splitlines()[1:]
    except OSError:
        return []


def show(items):
    for item in items:
        print(item)


def main():
    binfmt, tag, uids = sys.argv[1], sys.argv[2], {int(uid) for uid in sys.argv[3:]}
    # Read before the tables: a socket made after this has no holder here and
    # is not a run's (whose leftovers live on in its processes, checked apart).
    owners = socket_owners()
    ours = lambda inode: owners.get(inode) in uids
    print("## mounts")
    with open("/proc/self/mountinfo") as mountinfo:
        show(sorted(line.split()[4] for line in mountinfo))
    print("## /tmp")
    entries = []
    for name in os.listdir("/tmp"):
        try:
            uid = os.lstat(os.path.join("/tmp", name)).st_uid
        except OSError:
            continue
        if uid in uids:
            entries.append(f"{name} {uid}")
    show(sorted(entries))
    print("## X sockets")
    sockets = set()
    try:
        for name in os.listdir("/tmp/.X11-unix"):
            if os.lstat(os.path.join("/tmp/.X11-unix", name)).st_uid in uids:
                sockets.add(name)
    except OSError:
        pass
    for line in lines("/proc/net/unix"):
        fields = line.split()
        if len(fields) == 8 and fields[7].startswith("@/tmp/.X11-unix/X") and ours(int(fields[6])):
            sockets.add(fields[7])
    show(sorted(sockets))
    print("## listening")
    ports = {fields[1] for path in ("/proc/net/tcp", "/proc/net/tcp6") for fields in map(str.split, lines(path))
             if fields[3] == "0A" and ours(int(fields[9]))}
    show(sorted(ports))
    print("## handlers")
    try:
        show(sorted(name for name in os.listdir(binfmt) if name.startswith(f"tavo-i386-{tag}-")))
    except OSError:
        pass


if __name__ == "__main__":
    main()
