#!/usr/bin/env python3
"""The content site's hostile mode: answers the viewer's requests as a broken or hostile
server would, behind the content site while its MODE_FILE exists.

    hostile_content.py PORT MODE_FILE

MODE_FILE holds the mode: "endless" (a 200 without Content-Length whose body of text lines
never ends, for as long as the client reads), "slow" (a 200 without Content-Length, then one
byte a second for as long as the client listens), "slowheader" (the status line, then a
header that never ends, a byte a second).
"""
import sys
import time

from misbehaving_server import read_mode, read_request, serve_forever

port, mode_file = int(sys.argv[1]), sys.argv[2]
LINE = b"\xd0\xc2\xce\xc5" * 15 + b"\r\n"  # GBK text, 62 bytes a line
PIECE = LINE * 1024


def answer(connection):
    if read_request(connection) is None:
        return
    if read_mode(mode_file) == "slowheader":
        connection.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
        while True:
            connection.sendall(b"a")
            time.sleep(1)
    connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
    if read_mode(mode_file) == "slow":
        while True:
            connection.sendall(b"a")
            time.sleep(1)
    while True:
        connection.sendall(PIECE)


serve_forever(port, answer)
