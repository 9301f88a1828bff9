#!/usr/bin/env python3
"""A TLS server on 127.0.0.1 whose certificate verifies but whose handshake fails.

The certificate comes from a certificate authority made for this run
(test_ca.py), so a client that trusts that file accepts it. The server then
demands a client certificate over TLS 1.2 and ends the handshake with an alert
when none comes: a TLS failure that is not a trust problem.

Usage:
  tls_refuser.py [--port N]

Prints one JSON line once it listens:
  {"port": N, "ca_file": "...", "dir": "..."}
then runs until its standard input closes, and removes what it made.
"""

import argparse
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()

    d = tempfile.mkdtemp(prefix="zarn-tls-refuser-")
    try:
        ca, crt, key = make_certificates(d)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(crt, key)
        # NB: over TLS 1.2 a missing client certificate ends the handshake
        # itself (with TLS 1.3 the client would learn it only afterwards).
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(ca)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", args.port))
        listener.listen(16)

        def accept_loop():
            while True:
                try:
                    raw, _ = listener.accept()
                except OSError:
                    return

                def handshake(raw=raw):
                    try:
                        context.wrap_socket(raw, server_side=True).close()
                    except (OSError, ssl.SSLError):
                        raw.close()
                threading.Thread(target=handshake, daemon=True).start()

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


if __name__ == "__main__":
    sys.exit(main())
