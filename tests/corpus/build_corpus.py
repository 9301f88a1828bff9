#!/usr/bin/env python3
"""Gathers real messages that other projects ship as test data in Debian
packages (installed by scripts/setup) into one folder, one message a file.

    tests/corpus/build_corpus.py OUT_DIR

Mailbox files are split into their messages. Files that do not look like a
message (keys, DNS answers, notes) are left out. Prints how many messages
came from each source; fails when no source is installed.

A threading library's test suite ships 2,403 messages of public mailing
lists (2002) with their delivery headers, one a file; every sixth of them is
taken (--all takes each), which keeps the comparison's run short.
"""
import glob
import mailbox
import os
import re
import sys

# (package, label, glob patterns[, options]). The label prefixes the file
# names written. Options: "every": take every n-th file (sorted); "single":
# a file is one message even when a body line starts with "From ".
SOURCES = [
    ("libpython3.11-testsuite", "pyemail",
     ["/usr/lib/python3*/test/test_email/data/msg_*.txt"]),
    ("python3-flufl.bounce", "bounce",
     ["/usr/lib/python3/dist-packages/flufl/bounce/tests/data/*.txt"]),
    ("golang-github-jhillyerd-enmime-dev", "enmime",
     ["/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata/mail/*.raw",
      "/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata/low-quality/*.raw",
      "/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata/parts/*.raw"]),
    ("python3-dkim", "dkim",
     ["/usr/lib/python3/dist-packages/dkim/tests/data/*.msg",
      "/usr/lib/python3/dist-packages/dkim/tests/data/*.message*",
      "/usr/lib/python3/dist-packages/dkim/tests/data/*.mbox"]),
    ("golang-github-gatherstars-com-jwz-dev", "jwz",
     ["/usr/share/gocode/src/github.com/gatherstars-com/jwz/test/testdata/ham/*.eml"],
     {"every": 6, "single": True}),
]

HEADER_LINE = re.compile(rb"^[!-9;-~]+:[ \t]?")


def looks_like_message(data: bytes) -> bool:
    head = data.lstrip(b"\r\n")[:4096]
    if head.startswith(b"From "):
        head = head.split(b"\n", 1)[-1]
    return HEADER_LINE.match(head) is not None or head[:1] in (b" ", b"\t") and b":" in head


def messages_of(path, single=False):
    with open(path, "rb") as f:
        data = f.read()
    if not single and (path.endswith(".mbox") or data.startswith(b"From ") and b"\nFrom " in data):
        box = mailbox.mbox(path, create=False)
        for i, key in enumerate(box.keys()):
            yield f"{i:03d}", box.get_bytes(key)
        return
    yield None, data


def main():
    args = [a for a in sys.argv[1:] if a != "--all"]
    take_all = "--all" in sys.argv[1:]
    if len(args) != 1:
        sys.exit("usage: build_corpus.py OUT_DIR [--all]")
    out = args[0]
    os.makedirs(out, exist_ok=True)
    total = 0
    written = set()
    for package, label, patterns, *rest in SOURCES:
        options = rest[0] if rest else {}
        every = 1 if take_all else options.get("every", 1)
        count = 0
        for pattern in patterns:
            for path in sorted(glob.glob(pattern))[::every]:
                base = os.path.splitext(os.path.basename(path))[0]
                for part, data in messages_of(path, options.get("single", False)):
                    if not looks_like_message(data):
                        continue
                    name = f"{label}--{base}" + (f"--{part}" if part else "") + ".eml"
                    if name in written:  # "x.msg" and "x.message": both kept
                        name = f"{label}--{os.path.basename(path)}" + \
                            (f"--{part}" if part else "") + ".eml"
                    written.add(name)
                    with open(os.path.join(out, name), "wb") as f:
                        f.write(data)
                    count += 1
        print(f"{package}: {count} messages" + ("" if count else " (not installed?)"))
        total += count
    print(f"total: {total} messages in {out}")
    if total == 0:
        sys.exit("no source package is installed: run scripts/setup")


if __name__ == "__main__":
    main()
