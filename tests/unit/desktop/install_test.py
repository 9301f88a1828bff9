#!/usr/bin/env python3
"""Mail installed into a temporary prefix, as the desktop sees it.

    install_test.py BUILD_DIR

Runs `cmake --install BUILD_DIR --prefix TMP`, checks that the binary, the
desktop entry, the icon and the AppStream metainfo land in their XDG places,
runs desktop-file-validate and appstreamcli on the installed files, checks
what the entry promises (URLs on the Exec line, the mailto: scheme and saved
messages, an icon that is installed), then starts the installed binary under
Xvfb and reads the window's WM_CLASS back with xprop: its class must be the
entry's StartupWMClass, or task bars cannot match the window to its entry.
"""
import configparser
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui"))
from desktop import fail, start_display, stop_all, wait_for  # noqa: E402

APP_ID = "so.zarn.mail"
PLACES = {
    "binary": "bin/zarn-mail",
    "entry": "share/applications/%s.desktop" % APP_ID,
    "icon": "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
    "metainfo": "share/metainfo/%s.metainfo.xml" % APP_ID,
}


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def install(build_dir, prefix):
    r = run(["cmake", "--install", build_dir, "--prefix", prefix])
    if r.returncode != 0:
        fail("cmake --install failed:\n" + r.stdout + r.stderr)
    for what, rel in PLACES.items():
        if not os.path.isfile(os.path.join(prefix, rel)):
            fail("the %s is not installed at %s" % (what, rel))
    if not os.access(os.path.join(prefix, PLACES["binary"]), os.X_OK):
        fail("the installed binary is not executable")


def validate(prefix):
    checks = [
        ["desktop-file-validate", os.path.join(prefix, PLACES["entry"])],
        ["appstreamcli", "validate", "--no-net", "--no-color",
         os.path.join(prefix, PLACES["metainfo"])],
    ]
    for argv in checks:
        r = run(argv)
        # desktop-file-validate prints nothing on a clean entry; it warns on
        # stdout with status 0, so any output counts as a complaint.
        complaint = r.stdout.strip() if argv[0] == "desktop-file-validate" else ""
        if r.returncode != 0 or complaint:
            fail("%s complains:\n%s%s" % (argv[0], r.stdout, r.stderr))


def read_entry(prefix):
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(prefix, PLACES["entry"]), encoding="utf-8")
    entry = parser["Desktop Entry"]
    if "%U" not in entry.get("Exec", "").split():
        fail("the Exec line takes no URLs: %r" % entry.get("Exec"))
    mime = [m for m in entry.get("MimeType", "").split(";") if m]
    for wanted in ("x-scheme-handler/mailto", "message/rfc822"):
        if wanted not in mime:
            fail("the entry does not claim %s (it claims %r)" % (wanted, mime))
    if entry.get("Icon") != APP_ID:
        fail("the entry's icon %r is not the installed %s" % (entry.get("Icon"), APP_ID))
    return entry


def window_class(prefix):
    """The class half of WM_CLASS of the installed binary's window."""
    procs = []
    runtime = tempfile.TemporaryDirectory(prefix="mail-desktop-run-")
    home = tempfile.TemporaryDirectory(prefix="mail-desktop-home-")
    try:
        env = start_display(procs)
        os.chmod(runtime.name, 0o700)
        env.update(QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime.name, HOME=home.name,
                   XDG_CONFIG_HOME=os.path.join(home.name, ".config"),
                   XDG_DATA_HOME=os.path.join(home.name, ".local", "share"))
        app = subprocess.Popen([os.path.join(prefix, PLACES["binary"]), "--scene", "wide"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(app)

        def window():
            if app.poll() is not None:
                fail("zarn-mail exited with %r" % app.returncode)
            r = run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], env=env)
            ids = r.stdout.split()
            return ids[0] if ids else None

        wid = wait_for("the window", window, limit=60.0)
        r = run(["xprop", "-id", wid, "WM_CLASS"], env=env)
        # WM_CLASS(STRING) = "instance", "class"
        parts = [p.strip().strip('"') for p in r.stdout.split("=", 1)[-1].split(",")]
        if r.returncode != 0 or len(parts) != 2:
            fail("xprop gave no WM_CLASS: %r" % (r.stdout + r.stderr))
        return parts[1]
    finally:
        stop_all(procs)
        runtime.cleanup()
        home.cleanup()


def main():
    build_dir = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="mail-install-") as prefix:
        install(build_dir, prefix)
        validate(prefix)
        entry = read_entry(prefix)
        wm_class = window_class(prefix)
        if entry.get("StartupWMClass") != wm_class:
            fail("the entry's StartupWMClass %r is not the window's class %r"
                 % (entry.get("StartupWMClass"), wm_class))
    print("ok: installed, validated, StartupWMClass=%s matches the window" % wm_class)


if __name__ == "__main__":
    main()
