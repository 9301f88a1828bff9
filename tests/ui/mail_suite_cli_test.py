#!/usr/bin/env python3
"""Other programs reaching a running Mail through zarn-mail-cli.

    python3 mail_suite_cli_test.py ZARN_MAIL ZARN_MAIL_CLI

Starts Xvfb on a free display and the real Mail binary on the built-in sample
mailbox (the "wide" preview scene in a live window) with a private runtime
folder, then, as a script would: searches for "spatial", lists the resources,
stars a message and sees the star in Mail's resources afterwards, and has
arguments outside an action's limits refused.
"""
import json
import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import fail, start_display, stop_all, wait_for  # noqa: E402

LIMIT = 60.0
SPATIAL = "Launch plan for the spatial shell"


def main():
    mail_bin, cli_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    procs = []
    runtime = tempfile.TemporaryDirectory(prefix="mail-suite-")
    os.chmod(runtime.name, 0o700)
    try:
        env = dict(start_display(procs), XDG_RUNTIME_DIR=runtime.name)
        env.pop("ZARN_MAIL_SOCKET", None)
        with tempfile.TemporaryDirectory() as work:
            procs.append(subprocess.Popen([mail_bin, "--scene", "wide"], env=env, cwd=work,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            socket_path = os.path.join(runtime.name, "zarn", "so.zarn.mail.sock")
            wait_for("Mail's socket", lambda: os.path.exists(socket_path), limit=LIMIT)
            mode = stat.S_IMODE(os.stat(socket_path).st_mode)
            if mode & 0o077:
                fail("the socket is open to others: %o" % mode)

            def cli(*args, ok=True):
                r = subprocess.run([cli_bin, *args], env=env, capture_output=True, text=True,
                                   timeout=LIMIT)
                if ok and r.returncode != 0:
                    fail("%s failed: %s" % (" ".join(args), r.stderr.strip()))
                return r

            # Search: every hit is a message whose title holds the word.
            hits = [line.split("\t") for line in cli("search", "spatial").stdout.splitlines()]
            titles = [h[1] for h in hits]
            if SPATIAL not in titles:
                fail("search spatial did not list %r: %r" % (SPATIAL, titles))
            if not all(h[0].startswith("mail.message:") for h in hits if h[2] == "Mail"):
                fail("message hits without message addresses: %r" % hits)
            if cli("search", "   ").stdout.strip():
                fail("a blank query found something")

            # The tree: the first unstarred message of the Inbox gets a star.
            tree = json.loads(cli("resources", "--json").stdout)

            def messages(node):
                if node.get("kind") == "mail.message":
                    yield node
                for child in node.get("children", []):
                    yield from messages(child)

            all_messages = [m for root in tree for m in messages(root)]
            target = next((m for m in all_messages if not m["label"].startswith("★ ")), None)
            if target is None:
                fail("no unstarred message in the tree")
            print("starring %s (%s)" % (target["address"], target["label"]), flush=True)
            if cli("invoke", target["address"], "star").stdout.strip() != "ok":
                fail("star did not answer ok")

            def starred():
                found = json.loads(cli("resources", "--json").stdout)
                return any(m["address"] == target["address"] and
                           m["label"] == "★ " + target["label"]
                           for root in found for m in messages(root))
            wait_for("the star in Mail's resources", starred, limit=LIMIT)

            # Limits are the action's: 257 ids are refused, nothing changes.
            ids = json.dumps({"ids": [target["address"].split(":", 1)[1]] * 257})
            r = cli("invoke", "mail.mailbox", "archive-messages", ids, ok=False)
            if r.returncode == 0 or "ids" not in r.stderr:
                fail("257 ids were not refused: %r" % r.stderr)
            r = cli("invoke", target["address"], "no-such-action", ok=False)
            if r.returncode == 0:
                fail("an unknown action was accepted")
        print("PASS", flush=True)
    finally:
        stop_all(procs)
        runtime.cleanup()


if __name__ == "__main__":
    main()
