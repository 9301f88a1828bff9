#!/usr/bin/env python3
"""A pipelined plain IMAP client as a yardstick for the store sync.

  baseline_store_sync.py PORT CA USER PASSWORD CHUNK CAP [ITEMS]
      TLS connect, LOGIN, SELECT INBOX, UID SEARCH ALL, then every
      UID FETCH of CHUNK UIDs, highest first, sent at once without waiting
      for answers, of ITEMS: by default (UID FLAGS INTERNALDATE
      BODY.PEEK[]<0.CAP>), what a sync fetched of each message in one go;
      the store sync bench passes the exact items of the sync's list pass
      (flags, internal date and the list's header fields) to measure that
      pass against, and the body pass's items for the second; reads to the
      last tagged completion and prints the wall time in seconds, the
      processor time this process took and the number of FETCH responses
      as JSON. Bytes only: no parsing beyond
      literals and lines, nothing stored.
"""
import json
import re
import socket
import ssl
import sys
import time


def main():
    port, ca, user, password, chunk, cap = sys.argv[1:7]
    chunk, cap = int(chunk), int(cap)
    items = (sys.argv[7] if len(sys.argv) > 7
             else "(UID FLAGS INTERNALDATE BODY.PEEK[]<0.%d>)" % cap)
    start = time.monotonic()
    cpu_start = time.process_time()
    ctx = ssl.create_default_context(cafile=ca)
    sock = ctx.wrap_socket(socket.create_connection(("127.0.0.1", int(port))),
                           server_hostname="127.0.0.1")
    f = sock.makefile("rb", buffering=1 << 20)

    def send(line):
        sock.sendall(line.encode() + b"\r\n")

    def read_until(tag):
        """Lines (literals skipped) up to the tagged completion of `tag`."""
        fetches, searched = 0, []
        while True:
            line = f.readline()
            if not line:
                raise SystemExit("connection closed")
            m = re.search(rb"\{(\d+)\}\r\n$", line)
            while m:
                f.read(int(m.group(1)))
                line = f.readline()
                m = re.search(rb"\{(\d+)\}\r\n$", line)
            if line.startswith(b"* SEARCH"):
                searched = [int(x) for x in line.split()[2:]]
            elif line.startswith(b"* ") and b" FETCH " in line[:20]:
                fetches += 1
            if line.startswith(tag.encode() + b" "):
                if not line.split()[1] == b"OK":
                    raise SystemExit(line.decode(errors="replace"))
                return fetches, searched

    f.readline()  # greeting
    send('a1 LOGIN "%s" "%s"' % (user, password))
    read_until("a1")
    send("a2 SELECT INBOX")
    read_until("a2")
    send("a3 UID SEARCH ALL")
    _, uids = read_until("a3")
    uids.sort(reverse=True)
    tags = []
    for i in range(0, len(uids), chunk):
        part = sorted(uids[i:i + chunk])
        tag = "f%d" % i
        tags.append(tag)
        send("%s UID FETCH %d:%d %s" % (tag, part[0], part[-1], items))
    fetched = 0
    for tag in tags:
        n, _ = read_until(tag)
        fetched += n
    send("z LOGOUT")
    elapsed = time.monotonic() - start
    cpu = time.process_time() - cpu_start
    print(json.dumps({"seconds": elapsed, "cpu_seconds": cpu, "fetched": fetched}))


if __name__ == "__main__":
    main()
