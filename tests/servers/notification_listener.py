#!/usr/bin/env python3
"""A notification service for tests: owns org.freedesktop.Notifications on the
session bus it is given and writes each Notify call it receives to a log, one
JSON object a line: {"id", "app_name", "summary", "body", "actions",
"desktop_entry", "category"}.

A test acts as the user clicking a notice by calling

    org.zarn.test.NotificationListener.Invoke(uint32 id, string action)

on /org/freedesktop/Notifications, which emits ActionInvoked(id, action).

Usage:
  notification_listener.py --bus ADDRESS --log FILE [--markup]

--markup offers "body-markup" among the capabilities. Prints one JSON line
{"ready": true} once the name is owned, and runs until its standard input
closes or it gets SIGTERM.
"""
import argparse
import json
import signal
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST = "org.zarn.test.NotificationListener"


class Listener(dbus.service.Object):
    def __init__(self, bus, log, markup):
        super().__init__(bus, PATH)
        self.log = log
        self.markup = markup
        self.next_id = 0

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        caps = ["body", "actions"]
        if self.markup:
            caps.append("body-markup")
        return caps

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        entry = {"id": self.next_id, "app_name": str(app_name), "summary": str(summary),
                 "body": str(body), "actions": [str(a) for a in actions],
                 "desktop_entry": str(hints.get("desktop-entry", "")),
                 "category": str(hints.get("category", ""))}
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
        return dbus.UInt32(self.next_id)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test-listener", "zarn", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(TEST, in_signature="us", out_signature="")
    def Invoke(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bus", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--markup", action="store_true")
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    listener = Listener(bus, args.log, args.markup)
    loop = GLib.MainLoop()

    def stdin_closed(*_):
        loop.quit()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, stdin_closed)
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    print(json.dumps({"ready": True}), flush=True)
    loop.run()
    del name, listener


if __name__ == "__main__":
    main()
