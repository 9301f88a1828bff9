#!/usr/bin/env python3
"""A live start of `zarn-mail --screenshot` over an account whose store holds
COUNT messages in its Inbox: wall time from exec to the first frame, and the
process's peak resident memory.

Usage: bench/startup/stored_start.py BUILD_DIR COUNT [RUNS]
The account points at a port on 127.0.0.1 where nothing listens, so the
window shows the stored mail and the failed connect; the store is made once
by bench/seed_store (a finished sync of COUNT messages).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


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
    print(f"stored messages={count} runs={runs} (store seeded in {seed_s:.1f} s)")
    print(f"first frame ms: median {statistics.median(first):.1f} "
          f"min {min(first):.1f} max {max(first):.1f}")
    print(f"peak resident MiB: {max(peak):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
