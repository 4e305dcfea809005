#!/usr/bin/env python3
"""A one-shot HTTP proxy on loopback for the rig check (scripts/check-rig.sh):
    one_shot_proxy.py PORT_FILE REQUEST_FILE
writes the port it listens on to PORT_FILE (whole, by a rename), takes one
connection (within 120 s), writes the request's head to REQUEST_FILE and
answers 404."""
import os
import socket
import sys


def main(port_file, request_file):
    server = socket.create_server(("127.0.0.1", 0))
    with open(port_file + ".new", "w") as port:
        port.write(str(server.getsockname()[1]))
    os.rename(port_file + ".new", port_file)
    server.settimeout(120)
    client, _ = server.accept()
    client.settimeout(30)
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = client.recv(4096)
        if not chunk:
            break
        request += chunk
    with open(request_file, "wb") as log:
        log.write(request)
    client.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
