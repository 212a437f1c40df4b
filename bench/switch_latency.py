#!/usr/bin/env python3
"""The time from the hot key to the pop-up's window being mapped, on a virtual desktop with
Mousepad and Galculator: (a) settled, the window in front for a while; (b) 50 ms after a switch
to the other window; (c) 50 ms after a newly started application (Geany, a new process each
run) came to the front, so that the hot key meets an application that nobody has read yet.
Prints the median of N runs of each and the ratios.

    bench/switch_latency.py [--tarnlow build/src/tarnlow] [--probe build/bench/popup_latency_probe] [--runs 10]
                            [--fresh-runs 8] [--fresh-delay 50]

The probe presses Alt+Z with XTest and waits for the new override-redirect window, so the time
includes everything from the key to the menu on the screen; the switch is made with
`xdotool windowactivate --sync`, and (b)'s 50 ms count from its return.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from tarnlow_session import TarnlowDesktop, wait_until  # noqa: E402

MENUS = {"mousepad": "File | Edit | Search | View | Document | Help",
         "galculator": "File | Edit | View | Calculator | Help",
         "geany": "File | Edit | Search | View | Document | Project | Build | Tools | Help"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnlow", default=os.path.join(HERE, "..", "build", "src", "tarnlow"))
    parser.add_argument("--probe", default=os.path.join(HERE, "..", "build", "bench", "popup_latency_probe"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--fresh-runs", type=int, default=8)
    parser.add_argument("--fresh-delay", type=int, default=50, help="ms from the front to the hot key in (c)")
    parser.add_argument("--logs", default="/tmp/tarnlow-switch-latency")
    args = parser.parse_args()

    with TarnlowDesktop(args.logs, os.path.abspath(args.tarnlow)) as s:
        calculator = s.desk.launch(["galculator"])
        s.desk.wait_for_menus(calculator.pid)
        windows = {"mousepad": s.desk.window_ids(s.desk.app.pid)[0],
                   "galculator": s.desk.window_ids(calculator.pid)[0]}
        s.move_pointer(300, 200)

        def measure(app, delay_ms):
            opened = len(s.popups())
            done = subprocess.run([args.probe, str(delay_ms)], env=s.desk.env, capture_output=True,
                                  timeout=30)
            m = re.search(r"mapped_ms: ([\d.]+)", done.stdout.decode())
            if not m:
                sys.exit("no pop-up window was mapped (%s)" % done.stdout.decode().strip())
            wait_until(lambda: len(s.popups()) > opened, 10, "the pop-up's trace")
            popup = s.popups()[opened]
            shown = " | ".join(popup.titles or [])
            s.xdotool("key", "Escape")
            wait_until(lambda: not s.popup_window_at(popup.position), 10, "the pop-up to close")
            return float(m.group(1)), shown.startswith(MENUS[app])

        settled, switched, right = [], [], {"settled": 0, "switched": 0}
        apps = ["mousepad", "galculator"]
        for run in range(args.runs):
            app = apps[run % 2]
            s.xdotool("windowactivate", "--sync", windows[app])
            time.sleep(2.0)  # the switch's waits and read-ahead are long over
            ms, ok = measure(app, 0)
            settled.append(ms)
            right["settled"] += ok
            other = apps[(run + 1) % 2]
            s.xdotool("windowactivate", "--sync", windows[other])
            ms, ok = measure(other, 50)
            switched.append(ms)
            right["switched"] += ok
            time.sleep(0.5)

        # (c): a new Geany process (its own instance and settings) each run; the hot key comes
        # --fresh-delay ms after its window is the active one.
        fresh = []
        right["fresh"] = 0
        for run in range(args.fresh_runs):
            config = tempfile.mkdtemp(prefix="tarnlow-bench-geany-")
            geany = s.desk.launch(["geany", "--new-instance", "--no-session", "-c", config])
            deadline = time.monotonic() + 30
            while s.desk.active_window_pid() != geany.pid:
                if time.monotonic() > deadline or geany.poll() is not None:
                    sys.exit("Geany's window did not come to the front")
                time.sleep(0.01)
            ms, ok = measure("geany", args.fresh_delay)
            fresh.append(ms)
            right["fresh"] += ok
            geany.kill()
            geany.wait()
            time.sleep(0.5)

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "?")
    a, b = statistics.median(settled), statistics.median(switched)
    print("machine: %d cores, %s" % (os.cpu_count(), cpu))
    print("(a) settled:               %.1f ms (median of %d; menus of the window in front %d/%d)"
          % (a, len(settled), right["settled"], len(settled)))
    print("(b) 50 ms after a switch:  %.1f ms (median of %d; menus of the window in front %d/%d)"
          % (b, len(switched), right["switched"], len(switched)))
    print("ratio (b) / (a): %.2f; (b) - (a): %+.1f ms (goal: at most +50 ms)" % (b / a, b - a))
    if fresh:
        c = statistics.median(fresh)
        print("(c) %d ms after a new application came to the front: %.1f ms (median of %d; its menus %d/%d)"
              % (args.fresh_delay, c, len(fresh), right["fresh"], len(fresh)))
        print("ratio (c) / (a): %.2f; (c) - (a): %+.1f ms" % (c / a, c - a))


if __name__ == "__main__":
    main()
