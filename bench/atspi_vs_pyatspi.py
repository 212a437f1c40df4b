#!/usr/bin/env python3
"""Reading a real application's whole menu tree: tarnlow-dump (the product's mirror over its
AT-SPI layer) against a plain AT-SPI client (python3-pyatspi reading title, role, states and key
binding of every item), both against the same running application on a virtual desktop, for
Mousepad, Geany, Gnumeric and a Qt application.

    bench/atspi_vs_pyatspi.py [PATH/TO/tarnlow-dump] [--runs N] [--qt-app PATH] [--apps a,b]

Both times are measured inside the readers (from the first request to the last), so neither
includes starting its process; the runs alternate, and the median of N runs of each is printed
with their ratio (tarnlow-dump's time over pyatspi's: the goal is 0.1 or less). Beside each time,
the CPU time the application itself spent answering that reader (all its threads, from
/proc/PID/task/*/schedstat): no reader can be faster than the application's own work for it.
An application that is not installed is left out with a note.
"""

import argparse
import os
import glob
import re
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from virtual_desktop import VirtualDesktop  # noqa: E402

PYATSPI_READER = r'''
import os, sys, time
import pyatspi
pid = int(os.environ["TARNLOW_TEST_APP_PID"])
start = time.monotonic()
app = next(a for a in pyatspi.Registry.getDesktop(0) if a and a.get_process_id() == pid)
def menu_bar(acc, depth=0):
    if acc.getRole() == pyatspi.ROLE_MENU_BAR:
        return acc
    if depth < 8:
        for child in acc:
            found = menu_bar(child, depth + 1)
            if found:
                return found
items = 0
def walk(acc):
    global items
    for child in acc:
        items += 1
        child.name; child.getRole(); child.getState().getStates()
        try:
            child.queryAction().getKeyBinding(0)
        except Exception:  # no Action interface (NotImplementedError), or Qt says no such object
            pass
        walk(child)
walk(menu_bar(app))
print("items: %d time_ms: %.1f" % (items, (time.monotonic() - start) * 1000))
'''


def pyatspi_python():
    # The distribution's interpreter holds python3-pyatspi.
    for candidate in ("/usr/bin/python3", sys.executable):
        if subprocess.run([candidate, "-c", "import pyatspi"], capture_output=True).returncode == 0:
            return candidate
    sys.exit("python3-pyatspi is not installed")


def cpu_ms(pid):
    """The CPU time of every thread of the process so far, in ms."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total / 1e6


def measure(command, dump, python, runs):
    with VirtualDesktop(app=command) as desk:
        pid = desk.app.pid
        ours, theirs, requests, counts = [], [], [], set()
        app_ours, app_theirs = [], []
        for _ in range(runs):
            before = cpu_ms(pid)
            done = subprocess.run([dump, "--stats", "--show-key-equivalents", "--json"],
                                  env=desk.env, capture_output=True, timeout=120)
            app_ours.append(cpu_ms(pid) - before)
            m = re.search(r"requests: (\d+) time_ms: ([\d.]+) items: (\d+)", done.stderr.decode())
            if done.returncode != 0 or not m:
                sys.exit("tarnlow-dump failed: " + done.stderr.decode())
            requests.append(int(m.group(1)))
            ours.append(float(m.group(2)))
            counts.add(("tarnlow-dump", int(m.group(3))))
            before = cpu_ms(pid)
            done = subprocess.run([python, "-c", PYATSPI_READER], env=desk.env, capture_output=True,
                                  timeout=300)
            app_theirs.append(cpu_ms(pid) - before)
            m = re.search(r"items: (\d+) time_ms: ([\d.]+)", done.stdout.decode())
            if done.returncode != 0 or not m:
                sys.exit("pyatspi reader failed: " + done.stderr.decode())
            theirs.append(float(m.group(2)))
            counts.add(("pyatspi", int(m.group(1))))
    return {"ours": statistics.median(ours), "theirs": statistics.median(theirs),
            "requests": statistics.median(requests), "counts": counts,
            "app_ours": statistics.median(app_ours), "app_theirs": statistics.median(app_theirs)}


def main():
    parser = argparse.ArgumentParser()
    build = os.path.join(HERE, "..", "build")
    parser.add_argument("dump", nargs="?", default=os.path.join(build, "tools", "tarnlow-dump", "tarnlow-dump"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--qt-app", default=os.path.join(build, "tests", "desktop", "qt_menu_app"))
    parser.add_argument("--apps", default="mousepad,geany,gnumeric,qt",
                        help="among mousepad, geany, gnumeric, qt, abiword, featherpad, inkscape, kate")
    args = parser.parse_args()
    python = pyatspi_python()
    commands = {"mousepad": ["mousepad"], "geany": ["geany", "--new-instance"], "gnumeric": ["gnumeric"],
                "qt": [args.qt_app], "abiword": ["abiword"], "featherpad": ["featherpad"],
                "inkscape": ["inkscape"], "kate": ["kate", "-n"]}
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print("machine: %d cores, %s; medians of %d alternating runs" % (os.cpu_count(), cpu, args.runs))
    print("%-10s %14s %9s %10s %10s %9s %7s  %s" % ("app", "tarnlow-dump", "(app cpu)", "requests", "pyatspi",
                                                   "(app cpu)", "ratio", "items"))
    for name in args.apps.split(","):
        if not shutil.which(commands[name][0]):
            print("%-10s not installed (%s), left out" % (name, commands[name][0]))
            continue
        r = measure(commands[name], args.dump, python, args.runs)
        print("%-10s %11.1f ms %6.1f ms %10d %7.1f ms %6.1f ms %7.3f  %s" % (
            name, r["ours"], r["app_ours"], r["requests"], r["theirs"], r["app_theirs"], r["ours"] / r["theirs"],
            ", ".join("%s %d" % c for c in sorted(r["counts"]))))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
