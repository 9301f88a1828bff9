#!/usr/bin/env python3
"""The server's own share of new-mail latency, as a yardstick for Mail's.

  baseline_idle.py PORT CA USER PASSWORD COUNT
      one session waits in IDLE on INBOX while another appends a message,
      COUNT times; prints the milliseconds from the APPEND's start to the
      idling session's EXISTS, as a JSON list.
"""
import imaplib
import json
import ssl
import sys
import time


def main():
    port, ca, user, password, count = sys.argv[1:6]
    ctx = ssl.create_default_context(cafile=ca)
    watcher = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=ctx)
    watcher.login(user, password)
    watcher.select("INBOX")
    other = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=ctx)
    other.login(user, password)
    out = []
    for i in range(int(count)):
        tag = b"I%d" % i
        watcher.send(tag + b" IDLE\r\n")
        watcher.readline()  # the continuation
        began = time.perf_counter()
        other.append("INBOX", None, None, b"Subject: baseline %d\r\n\r\nHello\r\n" % i)
        while not watcher.readline().rstrip().endswith(b"EXISTS"):
            pass
        out.append((time.perf_counter() - began) * 1000)
        watcher.send(b"DONE\r\n")
        while not watcher.readline().startswith(tag):
            pass
    print(json.dumps(out))


if __name__ == "__main__":
    main()
