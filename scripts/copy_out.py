#!/usr/bin/env python3
"""Copies a file that another user made in a folder that user controls to a
place root writes, as root, without reading anything else of the machine's:
   copy_out.py FOLDER NAME UID OUTPUT
FOLDER and FOLDER/NAME are opened without following a link, and the file is
taken only when it is a regular file owned by UID: a link, a hard link to a
file of someone else's, a device or a pipe there is refused (exit 1) and
OUTPUT is left as it was. OUTPUT itself is not written through a link."""
import os
import stat
import sys

NO_LINK = os.O_NOFOLLOW | os.O_CLOEXEC


def read_owned(folder, name, uid):
    folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | NO_LINK)
    try:
        # Non-blocking: a pipe planted there does not hold the open.
        fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | NO_LINK, dir_fd=folder_fd)
    finally:
        os.close(folder_fd)
    with os.fdopen(fd, "rb") as file:
        info = os.fstat(file.fileno())
        if not stat.S_ISREG(info.st_mode) or info.st_uid != uid:
            raise OSError(f"not a regular file of uid {uid}")
        return file.read()


def main():
    folder, name, uid, output = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    try:
        content = read_owned(folder, name, uid)
    except OSError as error:
        sys.exit(f"copy_out: {folder}/{name} refused: {error.strerror or error}")
    fd = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | NO_LINK, 0o644)
    with os.fdopen(fd, "wb") as file:
        file.write(content)


if __name__ == "__main__":
    main()
