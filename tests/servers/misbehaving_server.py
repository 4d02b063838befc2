"""What the test sites' misbehaving servers share: the mode read from a file the tests
write, the request read up to its blank line, and a listener on a loopback port that answers
each connection on a thread of its own."""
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
