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
import os
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scripted_tls import run  # noqa: E402


def require_client_certificate(context, ca):
    # NB: over TLS 1.2 a missing client certificate ends the handshake
    # itself (with TLS 1.3 the client would learn it only afterwards).
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(ca)


def handshake(raw, context, _folder):
    try:
        context.wrap_socket(raw, server_side=True).close()
    except (OSError, ssl.SSLError):
        raw.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    return run("zarn-tls-refuser-", handshake, port=args.port,
               adjust_context=require_client_certificate)


if __name__ == "__main__":
    sys.exit(main())
