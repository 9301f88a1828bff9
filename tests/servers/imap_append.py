#!/usr/bin/env python3
"""Another mail client: appends one message to a mailbox with Python's imaplib
over implicit TLS, trusting the given CA file.

Usage:
  imap_append.py --port N --ca FILE --user U --mailbox INBOX --from "Name <a@b>" --subject S
                 [--message-id ID]
The password is read from standard input (never from the command line).
Exits 0 once the server confirmed the APPEND.
"""
import argparse
import email.message
import email.utils
import imaplib
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--mailbox", default="INBOX")
    parser.add_argument("--from", dest="sender", required=True)
    parser.add_argument("--subject", required=True)
    parser.add_argument("--message-id", help="without angle brackets; a new one by default")
    args = parser.parse_args()
    password = sys.stdin.readline().rstrip("\n")

    msg = email.message.EmailMessage()
    msg["From"] = args.sender
    msg["To"] = args.user
    msg["Subject"] = args.subject
    msg["Date"] = email.utils.formatdate(localtime=False)
    msg["Message-ID"] = ("<%s>" % args.message_id if args.message_id
                         else email.utils.make_msgid(domain="example.org"))
    msg.set_content("Sent by another client.\n")

    context = ssl.create_default_context(cafile=args.ca)
    with imaplib.IMAP4_SSL("127.0.0.1", args.port, ssl_context=context) as imap:
        imap.login(args.user, password)
        status, _ = imap.append(args.mailbox, "", imaplib.Time2Internaldate(time.time()),
                                msg.as_bytes())
        if status != "OK":
            print("APPEND answered " + status, file=sys.stderr)
            return 1
        imap.logout()
    print(msg["Message-ID"], flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
