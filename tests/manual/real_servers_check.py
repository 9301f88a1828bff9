"""Seeds and inspects a mailbox over IMAP for real_servers.sh.

  real_servers_check.py PORT CA seed            three messages into INBOX
  real_servers_check.py PORT CA list            every mailbox: its messages'
                                                 Message-ID and flags, as JSON
"""
import imaplib
import json
import ssl
import sys
import time


def connect(port, ca):
    ctx = ssl.create_default_context(cafile=ca)
    m = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=ctx)
    m.login("test", "secret")
    return m


def seed(m):
    # a clean start: whatever an earlier run left goes
    typ, boxes = m.list()
    for line in boxes:
        name = line.decode().rsplit(" ", 1)[-1].strip('"')
        if m.select('"%s"' % name)[0] == "OK":
            m.store("1:*", "+FLAGS.SILENT", "(\\Deleted)")
            m.expunge()
    for n in range(1, 4):
        msg = ("From: Someone <someone@example.org>\r\nTo: test@localhost\r\n"
               "Subject: Seed %d\r\nMessage-ID: <seed-%d@example.org>\r\n"
               "Date: Mon, 1 Jan 2024 10:0%d:00 +0000\r\n\r\nBody %d\r\n" % (n, n, n, n))
        typ, data = m.append("INBOX", None, imaplib.Time2Internaldate(time.time()),
                             msg.encode())
        if typ != "OK":
            raise SystemExit("append failed: %r" % data)


def listing(m):
    out = {}
    typ, boxes = m.list()
    for line in boxes:
        text = line.decode()
        name = text.rsplit(" ", 1)[-1].strip('"')
        typ, _ = m.select('"%s"' % name, readonly=True)
        if typ != "OK":
            continue
        typ, data = m.uid("FETCH", "1:*", "(FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")
        msgs = []
        for part in data or []:
            if isinstance(part, tuple):
                flags = part[0].decode()
                flags = flags[flags.find("FLAGS (") + 7:].split(")")[0]
                mid = part[1].decode().split(":", 1)[-1].strip()
                msgs.append({"message_id": mid, "flags": flags})
        out[name] = msgs
    return out


def main():
    port, ca, what = sys.argv[1:4]
    m = connect(port, ca)
    if what == "seed":
        seed(m)
    else:
        print(json.dumps(listing(m), indent=1))
    m.logout()


main()
