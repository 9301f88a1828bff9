#!/usr/bin/env python3
"""An IMAPS server on 127.0.0.1 that misbehaves once a client has logged in.

It greets, answers the first command (the log-in) with OK, and answers every
later command in the way --mode names, forever:
  drip   one byte of an untagged line every --interval seconds
  flood  untagged "* OK" lines as fast as the client takes them

The certificate comes from a certificate authority made for this run
(test_ca.py); clients trust its file.

Usage:
  stalling_imap.py --mode drip|flood [--interval SECONDS]

Prints one JSON line once it listens:
  {"port": N, "ca_file": "...", "dir": "..."}
then runs until its standard input closes, and removes what it made.
"""

import argparse
import os
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scripted_tls import read_line, run  # noqa: E402


def serve(conn, mode, interval):
    try:
        conn.sendall(b"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n")
        tag = read_line(conn).split(" ", 1)[0]
        conn.sendall(tag.encode() + b" OK [CAPABILITY IMAP4rev1] Logged in\r\n")
        read_line(conn)
        if mode == "drip":
            conn.sendall(b"* OK ")
            while True:
                conn.sendall(b"x")
                time.sleep(interval)
        else:
            block = b"* OK still working\r\n" * 512
            while True:
                conn.sendall(block)
    except (OSError, ConnectionError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=("drip", "flood"), required=True)
    ap.add_argument("--interval", type=float, default=0.2)
    args = ap.parse_args()

    def handshake_and_serve(raw, context, _folder):
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            return
        serve(conn, args.mode, args.interval)

    return run("zarn-stalling-imap-", handshake_and_serve)


if __name__ == "__main__":
    sys.exit(main())
