#!/usr/bin/env python3
"""A mailto: link handed to the Mail that is already running.

Run inside a private session bus:

    dbus-run-session -- /usr/bin/python3 mail_link_test.py ZARN_MAIL

Starts Xvfb and the AT-SPI bus, runs Mail (the "wide" preview scene in a live
window, which listens on its suite socket), then runs a second
`zarn-mail 'mailto:…'`: that one must hand the link over and exit at once,
and the running window must show the composer with the link's fields, read
back over AT-SPI. Prints how long the second start took.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (fail, start_accessibility_bus, start_display, stop_all,  # noqa: E402
                     wait_for, walk)

LINK = ("mailto:ada@example.org?cc=bob@example.org&subject=Caf%C3%A9%20on%20Friday%3F"
        "&body=Noon%20as%20usual.&attach=/etc/passwd")
WANTED = {
    "To": "ada@example.org",
    "Cc": "bob@example.org",
    "Subject": "Caf\u00e9 on Friday?",
    "Message": "Noon as usual.",
}
LIMIT = 60.0


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def main():
    mail_path = sys.argv[1]
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        fail("run under dbus-run-session")
    procs = []
    runtime = tempfile.TemporaryDirectory(prefix="mail-link-")
    try:
        env = start_display(procs, "1400x900")
        start_accessibility_bus(procs, env, limit=LIMIT)
        os.chmod(runtime.name, 0o700)
        app_env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                       QT_ACCESSIBILITY="1", XDG_RUNTIME_DIR=runtime.name)
        app = subprocess.Popen([mail_path, "--scene", "wide"], env=app_env)
        procs.append(app)
        socket = os.path.join(runtime.name, "zarn", "so.zarn.mail.sock")
        wait_for("Mail's suite socket", lambda: os.path.exists(socket), limit=LIMIT)

        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)

        def find_app():
            if app.poll() is not None:
                fail("zarn-mail exited with %r" % app.returncode)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == app.pid:
                    return a
            return None

        accessible = wait_for("Mail on the accessibility bus", find_app, limit=LIMIT)

        def composer():
            for node in walk(accessible):
                if node.name == "Compose email":
                    return node
            return None

        if composer() is not None:
            fail("the composer is open before the link arrives")

        started = time.monotonic()
        second = subprocess.run([mail_path, LINK], env=app_env, capture_output=True, text=True,
                                timeout=30)
        took = time.monotonic() - started
        if second.returncode != 0:
            fail("the second zarn-mail exited with %d: %s" % (second.returncode, second.stderr))
        print("the second start handed the link over in %.3f s" % took, flush=True)
        if app.poll() is not None:
            fail("the running Mail exited")

        dialog = wait_for("the composer in the running window", composer, limit=LIMIT)

        def fields():
            found = {}
            for node in walk(dialog):
                if node.name in WANTED:
                    found[node.name] = text_of(node)
            return found if found == WANTED else None

        try:
            wait_for("the composer's fields", fields, limit=10.0)
        except SystemExit:
            seen = {n.name: text_of(n) for n in walk(dialog) if n.name in WANTED}
            fail("the composer shows %r, not %r" % (seen, WANTED))
        print("ok: the running window shows the composer filled from the link", flush=True)
    finally:
        stop_all(procs)
        runtime.cleanup()


if __name__ == "__main__":
    main()
