#!/usr/bin/env python3
"""Mail as a screen reader sees it, over AT-SPI.

Run inside a private session bus:

    dbus-run-session -- /usr/bin/python3 mail_access_test.py ZARN_MAIL [--dump]

Starts Xvfb on a free display and the AT-SPI bus launcher, runs the real Mail
binary on the built-in sample mailbox (the "wide" preview scene in a live
window), finds the message rows by their names, reads a row's preview line
and its place on screen, collapses and expands the account's folder list
through AT-SPI actions, activates a row through its default action and reads
the reader group's name afterwards. With --dump it also prints the whole tree
as the client sees it.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (fail, start_accessibility_bus, start_display, stop_all,  # noqa: E402
                     wait_for, walk)

# Rows of the sample mailbox's Inbox, by the names the list gives them.
EXPECTED_ROWS = [
    "Build Bot: Build #4821 failed on shell --lib",
    "Theo Sample: Coffee before the standup?",
    "Priya Placeholder: Re-check the trajectory math",
]
TARGET_ROW = "Priya Placeholder: Re-check the trajectory math"
TARGET_READER = "Reading: Re-check the trajectory math"
# A row's value is its preview line, read as the row's text.
PREVIEW_ROW = "Theo Sample: Coffee before the standup?"
PREVIEW_LINE = "Grabbing coffee in ten minutes \u2014 want to join before the standup?"
# Generous: CI runs the other tests beside this one on two cores.
LIMIT = 60.0


def start_desktop(procs):
    """Xvfb and the accessibility bus; returns the environment for the app."""
    env = start_display(procs, "1600x1000")
    start_accessibility_bus(procs, env, limit=LIMIT)
    return env


def text_of(node):
    """The node's value as AT-SPI clients read it: its text, or None."""
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def extents(node):
    """The node's place on the screen (the application node has none)."""
    import pyatspi
    try:
        component = node.queryComponent()
    except NotImplementedError:
        return (0, 0, 0, 0)
    e = component.getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            if not action.doAction(i):
                fail("%s refused on %r" % (name, node.name))
            return
    fail("%r offers no %s action (it offers %r)" % (node.name, name, action_names(node)))


def describe(node, depth):
    import pyatspi
    line = "  " * depth + "[%s] %r" % (node.getRoleName(), node.name)
    if node.description:
        line += " (%s)" % node.description
    value = text_of(node)
    if value:
        line += " value=%r" % value
    states = node.getState()
    for state, word in ((pyatspi.STATE_SELECTED, "selected"),
                        (pyatspi.STATE_EXPANDED, "expanded"),
                        (pyatspi.STATE_COLLAPSED, "collapsed")):
        if states.contains(state):
            line += " " + word
    x, y, w, h = extents(node)
    if w > 0 and h > 0:
        line += " at %d,%d %dx%d" % (x, y, w, h)
    actions = [a for a in action_names(node) if a.lower() != "press"]
    if actions:
        line += " actions=%s" % ",".join(actions)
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

        # The row's preview line, and its place inside the window.
        preview = find({"list item"}, PREVIEW_ROW)
        if text_of(preview) != PREVIEW_LINE:
            fail("the row %r reads %r" % (PREVIEW_ROW, text_of(preview)))
        window = wait_for("the window", lambda: find({"frame", "window"}, "Mail"), limit=LIMIT)
        wx, wy, ww, wh = extents(window)
        rx, ry, rw, rh = extents(preview)
        if rw <= 0 or rh <= 0:
            fail("the row has no extents: %r" % ((rx, ry, rw, rh),))
        if not (wx <= rx and wy <= ry and rx + rw <= wx + ww and ry + rh <= wy + wh):
            fail("the row %r lies outside the window %r" % ((rx, ry, rw, rh), (wx, wy, ww, wh)))

        # The account's folder list, collapsed and expanded again.
        def account():
            folders = find({"panel", "grouping"}, "Mail folders")
            return folders.getChildAtIndex(0) if folders and folders.childCount else None

        def folder_shown():
            node = account()
            return node is not None and any(
                node.getChildAtIndex(i).name == "Inbox" for i in range(node.childCount))

        first = wait_for("the account", account, limit=LIMIT)
        if not first.getState().contains(pyatspi.STATE_EXPANDABLE):
            fail("the account %r is not expandable" % first.name)
        if not folder_shown():
            fail("the Inbox folder is not shown before collapsing")
        do_action(first, "collapse")
        wait_for("the folders to go", lambda: not folder_shown(), limit=LIMIT)
        wait_for("the account to offer expand", lambda: "expand" in action_names(account()),
                 limit=LIMIT)
        do_action(account(), "expand")
        wait_for("the folders to come back", folder_shown, limit=LIMIT)
        wait_for("the account to read expanded",
                 lambda: account().getState().contains(pyatspi.STATE_EXPANDED), limit=LIMIT)
        print("collapsed and expanded %r" % account().name, flush=True)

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
        if want_dump:
            dump(find(None, TARGET_READER), 1)
        print("PASS", flush=True)
    finally:
        stop_all(procs)
        runtime.cleanup()


if __name__ == "__main__":
    main()
