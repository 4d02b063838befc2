#!/usr/bin/env python3
"""The content site's hostile mode: answers the viewer's requests as a broken or hostile
server would, behind the content site while its MODE_FILE exists.

    hostile_content.py PORT MODE_FILE

MODE_FILE holds the mode: "endless" (a 200 without Content-Length whose body of text lines
never ends, for as long as the client reads), "slow" (a 200 without Content-Length, then one
byte a second for as long as the client listens).
"""
import socket
import sys
import threading
import time

port, mode_file = int(sys.argv[1]), sys.argv[2]
LINE = b"\xd0\xc2\xce\xc5" * 15 + b"\r\n"  # GBK text, 62 bytes a line
PIECE = LINE * 1024


def mode():
    try:
        return open(mode_file).read().strip()
    except OSError:
        return ""


def answer(connection):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(4096)
        if not chunk:
            return
        request += chunk
    connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
    if mode() == "slow":
        while True:
            connection.sendall(b"a")
            time.sleep(1)
    while True:
        connection.sendall(PIECE)


def serve(connection):
    try:
        answer(connection)
    except OSError:
        pass  # the client went away: what a hostile server's client does
    finally:
        connection.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
