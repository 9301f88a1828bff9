#!/usr/bin/env python3
"""The accessibility bridge as a screen reader sees it, over AT-SPI.

Run inside a private session bus:

    dbus-run-session -- /usr/bin/python3 access_bridge_test.py APP

Starts Xvfb on a free display and the AT-SPI bus launcher, runs APP (the
bridge test window, a real Button, Toggle and TextInput in the toolkit's own
host) with accessibility on, then finds its button, switch and text input with
their roles and names, presses the button, flips the switch and sets the text
through AT-SPI, and sees the changes come back in the tree; a password input
beside them reads as empty.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (fail, start_accessibility_bus, start_display, stop_all,  # noqa: E402
                     wait_for, walk)


def main():
    app_path = sys.argv[1]
    procs = []
    try:
        env = start_display(procs, "800x600")
        start_accessibility_bus(procs, env)
        app_env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                       QT_ACCESSIBILITY="1")
        app = subprocess.Popen([app_path], env=app_env)
        procs.append(app)

        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)

        def find_app():
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == app.pid:
                    return a
            return None

        accessible_app = wait_for("the test application on the bus", find_app)

        def find(role_names, name):
            for node in walk(accessible_app):
                if node.getRoleName() in role_names and node.name == name:
                    return node
            return None

        frame = wait_for("the window", lambda: find({"frame", "window"}, "Bridge test"))
        button = wait_for("the Send button", lambda: find({"push button"}, "Send"))
        field = wait_for("the Subject input", lambda: find({"entry", "text"}, "Subject"))
        print("found %s %r, %s %r, %s %r" % (frame.getRoleName(), frame.name, button.getRoleName(),
                                             button.name, field.getRoleName(), field.name), flush=True)
        if button.description != "Sends the message":
            fail("button description is %r" % button.description)
        if button.parent is None or button.parent.name != "Bridge test":
            fail("the button's parent is not the window")
        states = field.getState()
        if not states.contains(pyatspi.STATE_EDITABLE):
            fail("the text input is not editable")
        if not states.contains(pyatspi.STATE_FOCUSED):
            fail("the text input is not focused")
        text = field.queryText()
        if text.getText(0, -1) != "Hello":
            fail("the text input reads %r" % text.getText(0, -1))
        extents = button.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        if (extents.width, extents.height) != (80, 30):
            fail("button extents %r" % ((extents.x, extents.y, extents.width, extents.height),))

        action = button.queryAction()
        if action.nActions < 1 or action.getName(0).lower() != "press":
            fail("the button's default action is %r" % (action.getName(0) if action.nActions else None))
        if not action.doAction(0):
            fail("doAction refused")
        wait_for("the press to show", lambda: find({"status bar"}, "Sent 1"))

        switch = wait_for("the Encrypt switch", lambda: find({"check box"}, "Encrypt"))
        if switch.getState().contains(pyatspi.STATE_CHECKED):
            fail("the switch starts on")
        switch.queryAction().doAction(0)
        wait_for("the switch to turn on",
                 lambda: find({"check box"}, "Encrypt").getState().contains(pyatspi.STATE_CHECKED))

        # A password field's text never leaves the application.
        pin = wait_for("the PIN input", lambda: find({"password text", "entry", "text"}, "PIN"))
        if pin.queryText().getText(0, -1) != "":
            fail("the PIN input reads %r" % pin.queryText().getText(0, -1))
        if "4711" in pin.name + pin.description:
            fail("the PIN shows in the input's name or description")

        field.queryEditableText().setTextContents("World")
        wait_for("the new subject", lambda: find({"entry", "text"}, "Subject").queryText().getText(0, -1) == "World")
        print("PASS", flush=True)
    finally:
        stop_all(procs)


if __name__ == "__main__":
    main()
