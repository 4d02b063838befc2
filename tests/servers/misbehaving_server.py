"""What the test sites' misbehaving servers share: the mode read from a file the tests
write, the request read up to its blank line, and a listener on a loopback port that answers
each connection on a thread of its own."""
import os
import socket
import threading


def read_mode(mode_file):
    """The mode the tests wrote; empty when there is none."""
    try:
        return open(mode_file).read().strip()
    except OSError:
        return ""


def read_request(connection):
    """The request's bytes up to its blank line; None when the client went away first."""
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        request += chunk
    return request


def serve_forever(port, answer):
    """Calls answer(connection) for every connection to 127.0.0.1:port, each on a thread of
    its own; a client that goes away ends its answer, and every connection is closed."""

    def serve(connection):
        try:
            answer(connection)
        except OSError:
            pass  # the client went away: what a misbehaving server's client does
        finally:
            connection.close()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


class SentCounter:
    """The bytes sent so far over every connection, written to a file as a decimal number
    whenever another MiB is passed and when a connection ends (count(0))."""

    def __init__(self, path):
        self.path, self.sent, self.lock = path, 0, threading.Lock()

    def count(self, size):
        with self.lock:
            before, self.sent = self.sent, self.sent + size
            if size == 0 or before >> 20 != self.sent >> 20:
                with open(self.path + ".new", "w") as out:
                    out.write(str(self.sent))
                os.replace(self.path + ".new", self.path)

    def send(self, connection, size, piece):
        """Sends `size` bytes of `piece` repeated, as fast as the client takes them."""
        try:
            while size > 0:
                n = connection.send(piece[: min(len(piece), size)])
                size -= n
                self.count(n)
        finally:
            self.count(0)
