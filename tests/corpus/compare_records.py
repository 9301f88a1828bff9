#!/usr/bin/env python3
"""Compares the records Mail builds from real messages with what Python's
`email` package (policy.default) reads from the same bytes, and reports the
disagreements by field.

    tests/corpus/compare_records.py CLI CORPUS_DIR [--show N] [--field F]

CLI is the zarn-mail-cli executable (its `parse` command prints the record);
CORPUS_DIR holds one message a file (tests/corpus/build_corpus.py makes one).
For each field the report gives how many messages disagree and the first few
of them. Texts are compared with white space collapsed; a body Mail made
from HTML alone is not compared (Python renders no HTML). Exits 0 always: the
report is for reading; the disagreements that stay are explained in
tests/corpus/README.md.
"""
import argparse
import email
import email.policy
import email.utils
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

WS = re.compile(r"\s+")


def norm(s):
    return WS.sub(" ", s or "").strip()


def safe_name(subject):
    # The name Mail gives a nameless attached message: "{subject}.eml".
    cleaned = re.sub(r'[\x00-\x1f\x7f/\\:*?"<>|]', "_", norm(subject)).strip(" .")
    return (cleaned[:120] or "message") + ".eml"


def py_addresses(msg, name):
    values = msg.get_all(name) or []
    out = []
    try:
        for v in values:
            for a in v.addresses:
                if a.addr_spec and a.addr_spec != "<>":
                    out.append((a.addr_spec, a.display_name or None))
                elif a.display_name and a.addr_spec in ("", "<>"):
                    out.append(("", a.display_name))
        return out
    except Exception:
        pairs = email.utils.getaddresses([str(v) for v in values])
        return [(addr, n or None) for n, addr in pairs if addr]


def python_record(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    rec = {}
    frm = py_addresses(msg, "From")
    rec["from.email"] = frm[0][0] if frm else "unknown@unknown"
    rec["from.name"] = norm(frm[0][1]) if frm and frm[0][1] else None
    rec["to"] = [a for a, _ in py_addresses(msg, "To") if a]
    rec["cc"] = [a for a, _ in py_addresses(msg, "Cc") if a]
    subject = msg.get("Subject")
    rec["subject"] = norm(str(subject)) if subject is not None else "(no subject)"
    mid = msg.get("Message-ID")
    mid = str(mid).strip().strip("<>").strip() if mid is not None else None
    rec["message_id"] = mid or None
    date = msg.get("Date")
    try:
        rec["date"] = int(email.utils.parsedate_to_datetime(str(date)).timestamp()) // 60 \
            if date is not None else None
    except Exception:
        rec["date"] = None
    pieces, attachments = [], []
    named_inline = []

    def content(part):
        try:
            c = part.get_content()
            return c if isinstance(c, str) else c.decode("latin-1")
        except Exception:
            raw = part.get_payload(decode=True) or b""
            return raw.decode("latin-1") if isinstance(raw, bytes) else str(raw)

    def walk(part, alt):
        ctype = part.get_content_type()
        declared = str(part.get("Content-Type", "")).split(";")[0].strip().lower()
        name = part.get_filename()
        if ctype in ("message/rfc822", "message/global", "message/news"):
            if not name:
                inner = part.get_payload()[0] if isinstance(part.get_payload(), list) else None
                name = safe_name(str(inner.get("Subject", "")) if inner is not None else "")
            attachments.append(norm(name))
            return
        if ctype in ("message/delivery-status", "message/disposition-notification"):
            attachments.append(norm(name) if name else ctype.split("/")[1] + ".txt")
            return
        if ctype == "message/rfc822-headers":
            attachments.append(norm(name) if name else "message-headers.txt")
            return
        if part.is_multipart():
            if ctype == "multipart/alternative" and alt is None:
                piece = {}
                for sub in part.get_payload():
                    walk(sub, piece)
                if piece:
                    pieces.append(piece)
            else:
                for sub in part.get_payload():
                    walk(sub, alt)
            return
        if part.get_content_maintype() == "multipart" or declared.startswith("multipart/"):
            # No boundary found: its text is shown.
            text = part.get_payload() if isinstance(part.get_payload(), str) else ""
            if text.strip():
                if alt is not None and "text" not in alt:
                    alt["text"] = text
                else:
                    pieces.append({"text": text})
            return
        kind = {"text/plain": "text", "text/html": "html"}.get(ctype)
        if declared == "text":
            kind = "text"
        if kind is None or part.get_content_disposition() == "attachment" or name:
            if kind is not None and name and part.get_content_disposition() != "attachment" \
                    and not named_inline:
                named_inline.append({kind: content(part)})
            if not name:
                name = {"message/delivery-status": "delivery-status.txt",
                        "message/disposition-notification": "disposition-notification.txt",
                        "text/rfc822-headers": "message-headers.txt"}.get(ctype, "attachment.bin")
            attachments.append(norm(name))
            return
        if alt is not None:
            if kind not in alt:
                alt[kind] = content(part)
            else:
                attachments.append("attachment.bin")
            return
        pieces.append({kind: content(part)})

    walk(msg, None)
    if not pieces and named_inline:
        pieces = named_inline
    text = None
    if pieces:
        texts = [p["text"] for p in pieces if "text" in p]
        text = "\n\n".join(texts) if texts else None
    html = "".join(p.get("html", "") for p in pieces)
    rec["text"] = norm(text) if text is not None else None
    rec["html"] = html is not None and html.strip() != ""
    rec["attachments"] = attachments
    return rec


def mail_record(cli, path):
    run = subprocess.run([cli, "parse", path], capture_output=True, timeout=20)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    j = json.loads(run.stdout)
    rec = {
        "from.email": j["from"]["email"],
        "from.name": norm(j["from"]["name"]) if j["from"]["name"] else None,
        "to": [a["email"] for a in j["to"]],
        "cc": [a["email"] for a in j["cc"]],
        "subject": norm(j["subject"]),
        "message_id": j["message_id"],
        "date": j["date"],
        "text": norm(j["text"]),
        "html": j["html"] is not None,
        "attachments": [norm(a["filename"]) for a in j["attachments"]],
    }
    return rec, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("corpus")
    ap.add_argument("--show", type=int, default=3)
    ap.add_argument("--field", default=None)
    args = ap.parse_args()
    files = sorted(os.listdir(args.corpus))
    diffs = defaultdict(list)
    refused = []
    for f in files:
        path = os.path.join(args.corpus, f)
        with open(path, "rb") as fh:
            data = fh.read()
        mine, err = mail_record(args.cli, path)
        if mine is None:
            refused.append((f, err))
            continue
        try:
            theirs = python_record(data)
        except Exception as e:  # Python could not read it either
            diffs["python-error"].append((f, repr(e), ""))
            continue
        for field, value in theirs.items():
            if field == "text" and (value is None and (mine["html"] or not mine["text"])):
                continue
            if field == "text" and value is None:
                value = ""
            if field == "date" and value is None:
                continue  # Mail uses the time of fetching then
            if mine[field] != value:
                diffs[field].append((f, mine[field], value))
    print(f"{len(files)} messages, {len(refused)} refused by Mail")
    for f, err in refused[: args.show]:
        print(f"  refused {f}: {err}")
    for field in sorted(diffs):
        if args.field and field != args.field:
            continue
        print(f"{field}: {len(diffs[field])} disagreements")
        for f, mine, theirs in diffs[field][: args.show]:
            print(f"  {f}\n    mail:   {str(mine)[:300]!s}\n    python: {str(theirs)[:300]!s}")
    if not diffs and not refused:
        print("no disagreements")


if __name__ == "__main__":
    sys.exit(main())
