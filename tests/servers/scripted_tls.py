"""What the scripted TLS test servers share: a certificate authority made
for the run, a listener on 127.0.0.1, one thread per connection, the JSON
line that tells the test where to connect, and the wait for standard input
to close before everything made is removed.
"""

import json
import os
import shutil
import socket
import ssl
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_ca import make_certificates  # noqa: E402


def read_line(conn):
    """One CRLF-ended line, byte by byte; ConnectionError when it closes."""
    line = b""
    while not line.endswith(b"\r\n"):
        chunk = conn.recv(1)
        if not chunk:
            raise ConnectionError("closed")
        line += chunk
    return line.decode("latin-1")


def run(prefix, handle, port=0, adjust_context=None):
    """Serves until standard input closes; returns the exit status.

    `handle(raw, context, folder)` runs on a thread of its own for each
    connection (`raw` not yet wrapped in TLS); `adjust_context(context, ca)`
    may change the server's TLS context before the first connection.
    Prints {"port": N, "ca_file": "...", "dir": "..."} once it listens.
    """
    d = tempfile.mkdtemp(prefix=prefix)
    try:
        ca, crt, key = make_certificates(d)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(crt, key)
        if adjust_context:
            adjust_context(context, ca)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(16)

        def accept_loop():
            while True:
                try:
                    raw, _ = listener.accept()
                except OSError:
                    return
                threading.Thread(target=handle, args=(raw, context, d), daemon=True).start()

        threading.Thread(target=accept_loop, daemon=True).start()
        print(json.dumps({"port": listener.getsockname()[1], "ca_file": ca, "dir": d}),
              flush=True)
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        listener.close()
        return 0
    finally:
        shutil.rmtree(d, ignore_errors=True)
