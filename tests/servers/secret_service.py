#!/usr/bin/env python3
"""A private session bus, or a Secret Service on one, for keyring tests.

  secret_service.py bus --dir DIR
      Starts a dbus-daemon of its own (nothing is started on demand: its
      service folder is empty) listening in DIR. Prints {"bus": ADDRESS}.

  secret_service.py keyring --bus ADDRESS --dir DIR
      Starts gnome-keyring-daemon (the secrets component only) on that bus,
      with HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR under DIR, its login
      keyring unlocked with an empty password. Its keyrings stay in DIR, so a
      second start on the same DIR finds the secrets of the first. Prints
      {"pid": N} once org.freedesktop.secrets is owned on the bus.

Either runs until its standard input closes or it gets SIGTERM/SIGINT, then
stops what it started. DIR is the caller's to remove.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def wait_for_input_or_signal(child):
    def stop(*_):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        sys.stdin.read()
    finally:
        child.terminate()
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            child.kill()


def run_bus(args):
    services = os.path.join(args.dir, "services")
    os.makedirs(services, exist_ok=True)
    config = os.path.join(args.dir, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(dir=args.dir, services=services))
    read_end, write_end = os.pipe()
    child = subprocess.Popen(
        ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=%d" % write_end],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as out:
        address = out.readline().strip()
    if not address:
        print(json.dumps({"error": "dbus-daemon did not start"}), flush=True)
        child.kill()
        return 1
    print(json.dumps({"bus": address}), flush=True)
    wait_for_input_or_signal(child)
    return 0


def name_owned(env, name):
    r = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
         "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        env=env, capture_output=True, text=True)
    return r.returncode == 0 and "boolean true" in r.stdout


def run_keyring(args):
    home = os.path.join(args.dir, "home")
    runtime = os.path.join(args.dir, "run")
    for d in (home, runtime):
        os.makedirs(d, mode=0o700, exist_ok=True)
    env = dict(os.environ)
    env.update({
        "DBUS_SESSION_BUS_ADDRESS": args.bus,
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": runtime,
    })
    child = subprocess.Popen(
        ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child.stdin.write(b"\n")  # an empty password: the login keyring is made and unlocked
    child.stdin.close()
    deadline = time.monotonic() + 10
    while not name_owned(env, "org.freedesktop.secrets"):
        if child.poll() is not None or time.monotonic() > deadline:
            print(json.dumps({"error": "gnome-keyring-daemon did not start"}), flush=True)
            child.kill()
            return 1
        time.sleep(0.05)
    print(json.dumps({"pid": child.pid}), flush=True)
    wait_for_input_or_signal(child)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["bus", "keyring"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--bus")
    args = parser.parse_args()
    return run_bus(args) if args.what == "bus" else run_keyring(args)


if __name__ == "__main__":
    sys.exit(main())
