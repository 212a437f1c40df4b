#!/usr/bin/env python3
"""The first submenu over a newly started application: a new process (Geany, and Mousepad)
comes to the front, the hot key comes --delay ms later, and --after ms after the pop-up's
window is mapped the first top-level menu ("File") is opened with Down and Right. Times, per
run, the hot key to the pop-up's window and the Down press to the submenu's window (filled
before it shows), then the same two again over the same window settled (2 s later: the
switch's waits and the read-ahead are over). Prints the medians of N runs per application and
pause, each run a new process.

    bench/first_submenu_latency.py [--tarnlow build/src/tarnlow] [--probe build/bench/popup_latency_probe]
                                   [--runs 8] [--delay 50] [--after 0,100] [--apps geany,mousepad]

The probe (bench/probe/popup_latency_probe.cpp) presses the keys with XTest and waits for the
override-redirect windows to be mapped, so each time runs from the key to the menu on the
screen. The entries the submenu showed are checked against Tarnlow's trace.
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
from tarnlow_session import (MOUSEPAD_MENUS, TarnlowDesktop, top_menus,  # noqa: E402
                             wait_until)

# How each application starts as a process of its own, its menus and the first entry of File.
APPS = {
    "geany": (lambda config: ["geany", "--new-instance", "--no-session", "-c", config],
              ["File", "Edit", "Search", "View", "Document", "Project", "Build", "Tools", "Help"],
              "New"),
    "mousepad": (lambda config: ["mousepad"], MOUSEPAD_MENUS, "New"),
}


def probe_times(s, probe, delay_ms, after_ms):
    done = subprocess.run([probe, str(delay_ms), "5000", str(after_ms)], env=s.desk.env,
                          capture_output=True, timeout=30)
    out = done.stdout.decode()
    times = dict(re.findall(r"^(\w+): ([\d.]+)$", out, re.M))
    if "mapped_ms" not in times or "submenu_ms" not in times:
        sys.exit("the probe saw no pop-up or no submenu (%s)" % out.strip())
    return float(times["mapped_ms"]), float(times["submenu_ms"]), float(times["submenu_since_popup_ms"])


def close_all(s):
    for _ in range(6):
        if not s.visible_windows():
            return
        s.xdotool("key", "Escape")
        time.sleep(0.1)
    wait_until(lambda: not s.visible_windows(), 10, "the pop-up to close")


def one_opening(s, probe, delay_ms, after_ms):
    """((pop-up ms, submenu ms, submenu since pop-up ms), the pop-up, the File menu's entries)."""
    popups, files = len(s.popups()), len(s.opened_menus("File"))
    times = probe_times(s, probe, delay_ms, after_ms)
    wait_until(lambda: len(s.opened_menus("File")) > files and len(s.popups()) > popups, 10,
               "the File menu's trace")
    close_all(s)
    return times, s.popups()[popups], s.opened_menus("File")[files]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnlow", default=os.path.join(HERE, "..", "build", "src", "tarnlow"))
    parser.add_argument("--probe", default=os.path.join(HERE, "..", "build", "bench", "popup_latency_probe"))
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--delay", type=int, default=50, help="ms from the front to the hot key")
    parser.add_argument("--after", default="0,100", help="ms from the pop-up to Down, Right (list)")
    parser.add_argument("--apps", default="geany,mousepad")
    parser.add_argument("--logs", default="/tmp/tarnlow-first-submenu")
    args = parser.parse_args()
    pauses = [int(a) for a in args.after.split(",")]
    apps = args.apps.split(",")

    results = {}  # (app, after) -> {"fresh": [(popup, submenu, since)], "settled": [...], "right": n}
    with TarnlowDesktop(args.logs, os.path.abspath(args.tarnlow), app=("galculator",)) as s:
        s.desk.wait_for_menus(s.desk.app.pid)
        s.move_pointer(300, 200)
        # The first pop-up of the session starts what every later one reuses.
        s.pop_up(lambda: s.xdotool("key", "alt+z"))
        close_all(s)
        for app in apps:
            command, menus, first_entry = APPS[app]
            for after in pauses:
                result = results.setdefault((app, after), {"fresh": [], "settled": [], "right": 0})
                for _ in range(args.runs):
                    config = tempfile.mkdtemp(prefix="tarnlow-bench-%s-" % app)
                    process = s.desk.launch(command(config))
                    deadline = time.monotonic() + 30
                    while s.desk.active_window_pid() != process.pid:
                        if time.monotonic() > deadline or process.poll() is not None:
                            sys.exit("%s's window did not come to the front" % app)
                        time.sleep(0.01)
                    times, popup, entries = one_opening(s, args.probe, args.delay, after)
                    result["fresh"].append(times)
                    ok = top_menus(popup) == menus and entries[:1] == [first_entry]
                    time.sleep(2.0)
                    times, popup, entries = one_opening(s, args.probe, 0, after)
                    result["settled"].append(times)
                    result["right"] += ok and top_menus(popup) == menus and \
                        entries[:1] == [first_entry]
                    process.kill()
                    process.wait()
                    time.sleep(0.5)

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "?")
    print("machine: %d cores, %s" % (os.cpu_count(), cpu))
    print("hot key %d ms after a new process came to the front; medians in ms of: the hot key to"
          " the pop-up, Down to the File menu, the pop-up to the File menu" % args.delay)
    print("%-9s %6s | %-30s | %-30s | %s" % ("", "after", "new process", "settled (2 s later)",
                                             "entries right"))
    for (app, after), result in results.items():
        fresh = [statistics.median(t[i] for t in result["fresh"]) for i in range(3)]
        settled = [statistics.median(t[i] for t in result["settled"]) for i in range(3)]
        print("%-9s %6d | %8.1f %8.1f %12.1f | %8.1f %8.1f %12.1f | %d/%d" % (
            app, after, *fresh, *settled, result["right"], len(result["fresh"])))
        print("%-16s | File menu of each new process: %s" % (
            "", " ".join("%.0f" % t[1] for t in result["fresh"])))

if __name__ == "__main__":
    main()
