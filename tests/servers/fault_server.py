#!/usr/bin/env python3
"""A web server that misbehaves on purpose, behind the test site's /fault/ location.

    fault_server.py PORT FILE BIG_FILE MODE_FILE

MODE_FILE holds the fault: "drop" (the first answer stops in the middle of the body, later
ones honour ranges), "nolength" (no Content-Length), "nolength-cut" (no Content-Length, and
the first answer stops in the middle), "stall" (headers, then silence), "drip" (headers, then
one byte a second for as long as the client listens), "silent" (the request
is read and never answered), "badrange" (a 206 whose Content-Range does not start at the
asked offset, once), "reset" (a 200 without Content-Length or Content-Range whose every
answer is broken off by a reset in the middle), "huge" (a Content-Length of 600 MiB, and as
many bytes as fast as the client takes them; the bytes sent so far are written to
MODE_FILE.sent), "cut N" (BIG_FILE is served, and the first answer stops at its byte N), "burst-drip" (BIG_FILE
is served, every answer sends its first megabyte at once and then one byte a second),
"slowheader" (the status line, then a header that never ends, a byte every half second: the
headers keep arriving, so no receive time-out of the client expires).
"""
import os
import re
import socket
import struct
import sys
import time

from misbehaving_server import SentCounter, read_mode, read_request, serve_forever

port, path, big_path, mode_file = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
served = {"count": 0, "stamp": None}
HUGE = 600 * 1024 * 1024
sent = SentCounter(mode_file + ".sent")


def answer(connection):
    request = read_request(connection)
    if request is None:
        return
    words = read_mode(mode_file).split()
    fault = words[0] if words else ""
    if fault == "silent":
        time.sleep(3600)
        return
    if fault == "slowheader":
        print("slowheader", flush=True)
        connection.sendall(b"HTTP/1.1 206 Partial Content\r\nX-Slow: ")
        for _ in range(7200):
            connection.sendall(b"a")
            time.sleep(0.5)
        return
    body = open(big_path if fault in ("cut", "burst-drip") else path, "rb").read()
    match = re.search(rb"(?i)\r\nrange:\s*bytes=(\d+)-", request)
    offset = int(match.group(1)) if match else 0
    # "The first answer" is the first since the fault was written: every test that writes
    # its fault meets it, whichever tests ran before.
    try:
        stamp = os.stat(mode_file).st_mtime_ns
    except OSError:
        stamp = None
    if stamp != served["stamp"]:
        served.update(count=0, stamp=stamp)
        served.pop("lied", None)
    served["count"] += 1
    print(f"{fault or '-'} range:bytes={offset}-", flush=True)
    first = served["count"] == 1
    start = offset
    if fault == "badrange" and first is False and offset > 0 and served.get("lied") is None:
        served["lied"] = True
        start = max(offset - 1000, 0)
    if fault == "reset":
        start = 0
    part = body[start:]
    if fault == "reset":
        head = ["HTTP/1.1 200 OK"]
    else:
        head = [f"HTTP/1.1 206 Partial Content", f"Content-Range: bytes {start}-{len(body) - 1}/{len(body)}"]
    if fault == "huge":
        head.append(f"Content-Length: {HUGE}")
    elif fault not in ("nolength", "nolength-cut", "reset"):
        head.append(f"Content-Length: {len(part)}")
    head += ["Content-Type: application/zip", "Connection: close", "", ""]
    connection.sendall("\r\n".join(head).encode())
    if fault == "stall":
        time.sleep(3600)
    if fault == "huge":
        sent.send(connection, HUGE, bytes(64 * 1024))
        return
    if fault == "burst-drip":
        connection.sendall(part[:1000000])
        part = part[1000000:]
    if fault in ("drip", "burst-drip"):
        for byte in part:
            connection.sendall(bytes([byte]))
            time.sleep(1)
        return
    if fault in ("drop", "badrange", "nolength-cut") and first:
        connection.sendall(part[: len(part) // 2])
        return
    if fault == "cut" and first:
        connection.sendall(part[: int(words[1]) - start])
        return
    if fault == "reset":
        connection.sendall(part[: len(part) // 2])
        # A reset instead of an orderly close: the data did not end here.
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        return
    connection.sendall(part)


serve_forever(port, answer)
