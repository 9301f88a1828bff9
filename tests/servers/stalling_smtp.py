#!/usr/bin/env python3
"""An SMTP submission server on 127.0.0.1 that stops answering part way.

It greets, offers STARTTLS and, after the upgrade, AUTH PLAIN, then
misbehaves in the way --mode names:
  stall  takes the whole message after DATA and never answers it
  drip   answers EHLO after STARTTLS with one byte every --interval seconds,
         never finishing the line
When it begins to misbehave it creates the file "stalled" in its folder, so a
test knows the client has reached that step.

The certificate comes from a certificate authority made for this run
(test_ca.py); clients trust its file.

Usage:
  stalling_smtp.py --mode stall|drip [--interval SECONDS]

Prints one JSON line once it listens:
  {"port": N, "ca_file": "...", "dir": "..."}
then runs until its standard input closes, and removes what it made.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scripted_tls import read_line, run  # noqa: E402


def stalled(folder):
    open(os.path.join(folder, "stalled"), "w").close()


def serve(conn, context, args, folder):
    try:
        conn.sendall(b"220 localhost ESMTP ready\r\n")
        secure = False
        while True:
            verb = read_line(conn).split(" ", 1)[0].strip().upper()
            if verb in ("EHLO", "HELO"):
                if not secure:
                    conn.sendall(b"250-localhost\r\n250 STARTTLS\r\n")
                elif args.mode == "drip":
                    stalled(folder)
                    while True:
                        conn.sendall(b"2")
                        time.sleep(args.interval)
                else:
                    conn.sendall(b"250-localhost\r\n250 AUTH PLAIN\r\n")
            elif verb == "STARTTLS":
                conn.sendall(b"220 2.0.0 go ahead\r\n")
                conn = context.wrap_socket(conn, server_side=True)
                secure = True
            elif verb == "AUTH":
                conn.sendall(b"235 2.7.0 accepted\r\n")
            elif verb in ("MAIL", "RCPT"):
                conn.sendall(b"250 2.1.0 ok\r\n")
            elif verb == "DATA":
                conn.sendall(b"354 go on\r\n")
                while read_line(conn) != ".\r\n":
                    pass
                stalled(folder)
                while conn.recv(4096):
                    pass
                return
            elif verb == "QUIT":
                conn.sendall(b"221 2.0.0 bye\r\n")
                return
            else:
                conn.sendall(b"502 5.5.2 not here\r\n")
    except (OSError, ConnectionError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=("stall", "drip"), required=True)
    ap.add_argument("--interval", type=float, default=0.2)
    args = ap.parse_args()
    return run("zarn-stalling-smtp-",
               lambda conn, context, folder: serve(conn, context, args, folder))


if __name__ == "__main__":
    sys.exit(main())
