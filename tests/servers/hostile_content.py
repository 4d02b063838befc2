#!/usr/bin/env python3
"""The content site's hostile mode: answers the viewer's requests as a broken or hostile
server would, behind the content site while its MODE_FILE exists.

    hostile_content.py PORT MODE_FILE

MODE_FILE holds the mode: "endless" (a 200 without Content-Length whose body of text lines
never ends, for as long as the client reads), "slow" (a 200 without Content-Length, then one
byte a second for as long as the client listens), "slowheader" (the status line, then a
header that never ends, a byte a second), "announced" (a 200 that announces a body of 1 GiB
and sends it as fast as the client takes it; the bytes sent so far, over every connection,
are written to MODE_FILE.sent as a decimal number, at least every MiB and when a connection
ends).
"""
import sys
import time

from misbehaving_server import SentCounter, read_mode, read_request, serve_forever

port, mode_file = int(sys.argv[1]), sys.argv[2]
LINE = b"\xd0\xc2\xce\xc5" * 15 + b"\r\n"  # GBK text, 62 bytes a line
PIECE = LINE * 1024
ANNOUNCED = 1 << 30
sent = SentCounter(mode_file + ".sent")


def answer(connection):
    if read_request(connection) is None:
        return
    if read_mode(mode_file) == "slowheader":
        connection.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
        while True:
            connection.sendall(b"a")
            time.sleep(1)
    if read_mode(mode_file) == "announced":
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % ANNOUNCED)
        sent.send(connection, ANNOUNCED, PIECE)
        return
    connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
    if read_mode(mode_file) == "slow":
        while True:
            connection.sendall(b"a")
            time.sleep(1)
    while True:
        connection.sendall(PIECE)


serve_forever(port, answer)
