#!/usr/bin/env python3
"""A web server that misbehaves on purpose, behind the test site's /fault/ location.

    fault_server.py PORT FILE MODE_FILE

MODE_FILE holds the fault: "drop" (the first answer stops in the middle of the body, later
ones honour ranges), "nolength" (no Content-Length), "stall" (headers, then silence),
"badrange" (a 206 whose Content-Range does not start at the asked offset, once).
"""
import re
import socket
import sys
import threading
import time

port, path, mode_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
served = {"count": 0}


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
    body = open(path, "rb").read()
    match = re.search(rb"(?i)\r\nrange:\s*bytes=(\d+)-", request)
    offset = int(match.group(1)) if match else 0
    served["count"] += 1
    first = served["count"] == 1
    fault = mode()
    start = offset
    if fault == "badrange" and first is False and offset > 0 and served.get("lied") is None:
        served["lied"] = True
        start = max(offset - 1000, 0)
    part = body[start:]
    head = [f"HTTP/1.1 206 Partial Content", f"Content-Range: bytes {start}-{len(body) - 1}/{len(body)}"]
    if fault != "nolength":
        head.append(f"Content-Length: {len(part)}")
    head += ["Content-Type: application/zip", "Connection: close", "", ""]
    connection.sendall("\r\n".join(head).encode())
    if fault == "stall":
        time.sleep(3600)
    if fault in ("drop", "badrange") and first:
        connection.sendall(part[: len(part) // 2])
        return
    connection.sendall(part)


def serve(connection):
    try:
        answer(connection)
    except OSError:
        pass
    finally:
        connection.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
