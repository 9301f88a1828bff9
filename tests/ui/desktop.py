"""What the tests that run a real window under Xvfb share: failing with a
message, waiting on a probe, walking an AT-SPI tree, starting a private X
display and the accessibility bus, and stopping what they started."""
import os
import subprocess
import sys
import time


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, probe, limit=20.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            value = probe()
        except Exception:  # the tree may be mid-change; ask again
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def walk(node, depth=0):
    yield node
    if depth > 12:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def start_display(procs, size="1280x800"):
    """Xvfb on a free display; returns an environment whose windows open there."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", size + "x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    display = xvfb.stdout.readline().decode().strip()
    if not display:
        fail("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + display)
    for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def start_accessibility_bus(procs, env, limit=20.0):
    """The AT-SPI bus on the session bus (run under dbus-run-session)."""
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        fail("run under dbus-run-session")
    os.environ["DISPLAY"] = env["DISPLAY"]
    procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                  env=env, stderr=subprocess.DEVNULL))
    wait_for("the accessibility bus", lambda: subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
         "--method", "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0, limit=limit)


def stop_all(procs, timeout=10):
    """Stops the processes, newest first."""
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
