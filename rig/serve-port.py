#!/usr/bin/python3
"""Listens on the first free TCP port from FIRST up on HOST, writes the port
number to file descriptor 3, and runs COMMAND with the listening socket as its
standard input, in a process group of its own (so that it and every child it
forks can be ended together).

    serve-port.py HOST FIRST COMMAND...

"{port}" in an argument of COMMAND stands for the port taken.

Binding here rather than in COMMAND leaves no moment between finding a free
port and taking it, so two runs at once never take the same one.
"""

import os
import socket
import sys

PORTS_TO_TRY = 100


def listen_on_first_free(host, first):
    for port in range(first, first + PORTS_TO_TRY):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Still refuses a port another socket listens on, but not one whose
        # last connections are only closing (TIME_WAIT).
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind((host, port))
        except OSError:
            sock.close()
            continue
        sock.listen(64)
        return sock, port
    sys.exit(f"no free port on {host} from {first} to {first + PORTS_TO_TRY - 1}")


def main():
    host, first, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    # The group exists before anyone learns the port and may end it.
    os.setpgid(0, 0)
    sock, port = listen_on_first_free(host, first)
    with os.fdopen(3, "w") as report:
        report.write(f"{port}\n")
    os.dup2(sock.fileno(), 0)
    sock.close()
    command = [argument.replace("{port}", str(port)) for argument in command]
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
