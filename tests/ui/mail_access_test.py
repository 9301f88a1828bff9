#!/usr/bin/env python3
"""Mail as a screen reader sees it, over AT-SPI.

Run inside a private session bus:

    dbus-run-session -- /usr/bin/python3 mail_access_test.py ZARN_MAIL [--dump]

Starts Xvfb on a free display and the AT-SPI bus launcher, runs the real Mail
binary on the built-in sample mailbox (the "wide" preview scene in a live
window), finds the message rows by their names, activates one through its
default AT-SPI action and reads the reader group's name afterwards. With
--dump it also prints the whole tree as the client sees it.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from access_bridge_test import fail, wait_for, walk  # noqa: E402

# Rows of the sample mailbox's Inbox, by the names the list gives them.
EXPECTED_ROWS = [
    "Build Bot: Build #4821 failed on shell --lib",
    "Theo Sample: Coffee before the standup?",
    "Priya Placeholder: Re-check the trajectory math",
]
TARGET_ROW = "Priya Placeholder: Re-check the trajectory math"
TARGET_READER = "Reading: Re-check the trajectory math"
# Generous: CI runs the other tests beside this one on two cores.
LIMIT = 60.0


def start_desktop(procs):
    """Xvfb and the accessibility bus; returns the environment for the app."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    display = xvfb.stdout.readline().decode().strip()
    if not display:
        fail("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + display)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    os.environ["DISPLAY"] = env["DISPLAY"]
    procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                  env=env, stderr=subprocess.DEVNULL))
    wait_for("the accessibility bus", lambda: subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
         "--method", "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0, limit=LIMIT)
    return env


def describe(node, depth):
    import pyatspi
    line = "  " * depth + "[%s] %r" % (node.getRoleName(), node.name)
    if node.description:
        line += " (%s)" % node.description
    if node.getState().contains(pyatspi.STATE_SELECTED):
        line += " selected"
    return line


def dump(node, depth=0):
    print(describe(node, depth), flush=True)
    if depth > 12:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1)


def main():
    mail_path = sys.argv[1]
    want_dump = "--dump" in sys.argv[2:]
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        fail("run under dbus-run-session")
    procs = []
    runtime = tempfile.TemporaryDirectory(prefix="mail-access-")
    try:
        env = start_desktop(procs)
        os.chmod(runtime.name, 0o700)
        app_env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                       QT_ACCESSIBILITY="1", XDG_RUNTIME_DIR=runtime.name)
        app = subprocess.Popen([mail_path, "--scene", "wide"], env=app_env)
        procs.append(app)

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

        def find(role_names, name):
            for node in walk(accessible):
                if node.name == name and (role_names is None or node.getRoleName() in role_names):
                    return node
            return None

        def reader_name():
            for node in walk(accessible):
                if node.name.startswith("Reading: "):
                    return node.name
            return None

        wait_for("the Inbox list", lambda: find({"list"}, "Inbox messages"), limit=LIMIT)
        for name in EXPECTED_ROWS:
            row = wait_for("the row " + repr(name), lambda: find({"list item"}, name), limit=LIMIT)
            if row.parent is None or row.parent.name != "Inbox messages":
                fail("the row %r is not in the Inbox list" % name)
        before = wait_for("the reader", reader_name, limit=LIMIT)
        if before == TARGET_READER:
            fail("the row to open is already the one being read")
        if want_dump:
            dump(accessible)

        row = find({"list item"}, TARGET_ROW)
        action = row.queryAction()
        if action.nActions < 1 or action.getName(0).lower() != "press":
            fail("the row's default action is %r" % (action.getName(0) if action.nActions else None))
        if not action.doAction(0):
            fail("doAction refused")
        wait_for("the reader to show the opened message", lambda: reader_name() == TARGET_READER,
                 limit=LIMIT)
        wait_for("the opened row to be selected", lambda: find({"list item"}, TARGET_ROW)
                 .getState().contains(pyatspi.STATE_SELECTED), limit=LIMIT)
        print("read %r after activating %r" % (TARGET_READER, TARGET_ROW), flush=True)
        print("PASS", flush=True)
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        runtime.cleanup()


if __name__ == "__main__":
    main()
