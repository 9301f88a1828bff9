#!/usr/bin/env python3
"""A live start of `zarn-mail` over an account whose store holds COUNT
messages in its Inbox: wall time from exec to the first frame, and the
process's peak resident memory once the whole store is in the list.

Usage: bench/startup/stored_start.py BUILD_DIR COUNT [RUNS]
The account points at a port on 127.0.0.1 where nothing listens, so the
window shows the stored mail and the failed connect; the store is made once
by bench/seed_store (a finished sync of COUNT messages).

First frame: `zarn-mail --screenshot` (which ends after 2 s at the latest,
possibly before the rest of the store has been read). Memory: the window
itself, offscreen, until it says (ZARN_MAIL_TRACE_LISTED) that every stored
message is listed and the search catalogue has caught up with them, then one
more second; its peak (VmHWM) and what it holds then (VmRSS) are read before
it is ended.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

LISTED_LIMIT_S = 120


def status_kib(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def listed_memory(exe: str, env: dict, tmp: str):
    """Peak and resident MiB of a window once the whole store is listed."""
    # NB: a display name only so that the window itself runs (offscreen); no
    # session bus, so nothing reaches the desktop of whoever runs this.
    env = dict(env, ZARN_MAIL_TRACE_LISTED="1", DISPLAY=":offscreen")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    log = os.path.join(tmp, "listed.txt")
    with open(log, "w") as err_file:
        child = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=err_file)
    start = time.time()
    try:
        while True:
            with open(log) as f:
                if "stored-listed-realtime-ns" in f.read():
                    break
            if child.poll() is not None or time.time() - start > LISTED_LIMIT_S:
                with open(log) as f:
                    print(f.read(), file=sys.stderr)
                return None
            time.sleep(0.05)
        listed_s = time.time() - start
        time.sleep(1.0)
        peak = status_kib(child.pid, "VmHWM") / 1024
        held = status_kib(child.pid, "VmRSS") / 1024
        return peak, held, listed_s
    finally:
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)
        child.wait()


def main() -> int:
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    exe = os.path.join(build, "apps", "mail", "zarn-mail")
    email = "bench@example.com"
    first, peak = [], []
    with tempfile.TemporaryDirectory() as tmp:
        config = os.path.join(tmp, "config")
        data = os.path.join(tmp, "data")
        subprocess.run([os.path.join(build, "bench", "seed_account"), os.path.join(config, "zarn"),
                        email, "127.0.0.1", "9", "bench", "bench-password"], check=True)
        seeded = time.time()
        subprocess.run([os.path.join(build, "bench", "seed_store"),
                        os.path.join(data, "zarn", "mail"), email, str(count)], check=True)
        seed_s = time.time() - seeded
        env = dict(os.environ, ZARN_UI_TRACE_FIRST_FRAME="1", XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=data, QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        for _ in range(runs):
            log = os.path.join(tmp, "stderr.txt")
            with open(log, "w") as err_file:
                start = time.time_ns()
                child = subprocess.Popen([exe, "--screenshot", os.path.join(tmp, "out.png")],
                                         env=env, stdout=subprocess.DEVNULL, stderr=err_file)
                # This child's own peak, not that of the seeding before it.
                _, _, usage = os.wait4(child.pid, 0)
            with open(log) as err_file:
                err = err_file.read()
            stamp = [l for l in err.splitlines() if l.startswith("first-frame-realtime-ns")]
            if not stamp:
                print(err, file=sys.stderr)
                return 1
            first.append((int(stamp[0].split()[1]) - start) / 1e6)
            peak.append(usage.ru_maxrss / 1024)
        listed = []
        for _ in range(max(1, min(runs, 3))):
            got = listed_memory(exe, env, tmp)
            if got is None:
                print("the window never said the whole store was listed", file=sys.stderr)
                return 1
            listed.append(got)
    print(f"stored messages={count} runs={runs} (store seeded in {seed_s:.1f} s)")
    print(f"first frame ms: median {statistics.median(first):.1f} "
          f"min {min(first):.1f} max {max(first):.1f}")
    print(f"peak resident MiB of the screenshot: {max(peak):.1f}")
    peaks = [p for p, _, _ in listed]
    print(f"peak resident MiB, whole store listed: max {max(peaks):.1f} min {min(peaks):.1f} "
          f"(runs {len(listed)}; held then: max {max(h for _, h, _ in listed):.1f}; "
          f"listed after {statistics.median(s for _, _, s in listed):.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
