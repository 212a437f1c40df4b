#!/usr/bin/env python3
"""Reading a real application's whole menu tree: tarnlow-dump (the product's mirror over its
AT-SPI layer) against a plain AT-SPI client (python3-pyatspi reading title, role, states and key
binding of every item), both against the same running application on a virtual desktop, for
Mousepad, Geany, Gnumeric, AbiWord, Inkscape, LibreOffice Writer, Kate, GIMP (with gail) and Qt
applications.

    bench/atspi_vs_pyatspi.py [PATH/TO/tarnlow-dump] [--runs N] [--qt-app PATH] [--apps a,b]
                              [--busy N] [--reader PATH] [--search TEXT]

Both times are measured inside the readers (from the start of their work to its end, their own
connection to the accessibility bus included), so neither includes starting its process; the
runs alternate, and the median of N runs of each is printed with their ratio (tarnlow-dump's time
over pyatspi's: the goal is 0.1 or less). tarnlow-dump reads the application in front, and again
picked by name (--name, the "named" columns). Beside each time, the CPU time the application
itself spent answering that reader (all its threads, from /proc/PID/task/*/schedstat): no reader
can be faster than the application's own work for it. "requests" gives the first read's requests
and the most any later read asked: a full read's requests are a function of the tree, so the two
are the same whatever the machine's load. --busy N keeps N processes spinning meanwhile (a loaded
machine); --reader times another reader beside ours (a program that prints "time_ms: T" on
standard error, run on the same desktop with TARNLOW_TEST_APP_PID set). --search TEXT times the
search as the pop-up runs it (tarnlow-dump --search): how many commands are there at once (read
ahead with the pop-up's menus: every result is on screen at the first key where that is all of
them), and from its start the fresh read's first commands and all of them.

The applications (an application that is not installed is left out with a note), on Debian 12:

    apt-get install -y --no-install-recommends mousepad geany gnumeric abiword inkscape \
        libreoffice-writer libreoffice-gtk3 kate gimp python3-pyatspi

Inkscape opens a drawing of its own, a blank one: without one it starts with its welcome window,
which has no menu bar, and never shows its menus. It and LibreOffice take long to start the first
time (a fresh profile each run): they are given two minutes. GIMP 2 is a GTK 2 application and shows itself on the bus only with the
gail and atk-bridge modules, which it is started with.
"""

import argparse
import glob
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from virtual_desktop import VirtualDesktop  # noqa: E402

PYATSPI_READER = r'''
import os, sys, time
import pyatspi
pid = int(os.environ["TARNLOW_TEST_APP_PID"])
name = os.environ.get("TARNLOW_BENCH_APP_NAME", "").lower()
start = time.monotonic()
app = next(a for a in pyatspi.Registry.getDesktop(0)
           if a and (a.name.lower() == name if name else a.get_process_id() == pid))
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


class App:
    """How to start one application and find it on the bus."""

    def __init__(self, command, name, env=None, ready=30.0, by_name=False):
        self.command = command
        self.name = name          # the name it is found by as it starts (else the one it shows)
        self.env = env or {}
        self.ready = ready
        self.by_name = by_name    # its process is a launcher's child: found by name only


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


def dump_once(dump, env, extra):
    done = subprocess.run([dump, "--stats", "--show-key-equivalents", "--json"] + extra,
                          env=env, capture_output=True, timeout=300)
    m = re.search(r"requests: (\d+) time_ms: ([\d.]+) items: (\d+)", done.stderr.decode())
    if done.returncode != 0 or not m:
        sys.exit("tarnlow-dump failed: " + done.stderr.decode())
    shown = json.loads(done.stdout.decode())
    return int(m.group(1)), float(m.group(2)), int(m.group(3)), shown.get("app", "")


def start_desktop(app, dump):
    if not app.by_name:
        desk = VirtualDesktop(app=app.command, ready_timeout=app.ready, extra_env=app.env)
        desk.start()
        return desk, desk.app.pid
    desk = VirtualDesktop(app=None, extra_env=app.env)
    desk.start()
    profile = os.path.join(desk.env["XDG_CONFIG_HOME"], "profile")
    desk.launch(app.command + ["-env:UserInstallation=file://" + profile])
    deadline = time.monotonic() + app.ready
    while time.monotonic() < deadline:
        done = subprocess.run([dump, "--name", app.name, "--json", "--depth", "1"], env=desk.env,
                              capture_output=True, timeout=60)
        if done.returncode == 0 and '"View"' in done.stdout.decode():
            time.sleep(2)  # its first document settles
            return desk, json.loads(done.stdout.decode())["pid"]
        time.sleep(0.5)
    desk.stop()
    sys.exit("%s did not show its menus within %.0f s" % (app.command[0], app.ready))


def search_once(dump, env, text):
    done = subprocess.run([dump, "--search", text, "--stats"], env=env, capture_output=True, timeout=300)
    m = re.search(r"(\d+) commands at once.*more after ([\d.-]+) ms, all (\d+) read after ([\d.]+) ms",
                  done.stderr.decode())
    if done.returncode != 0 or not m:
        sys.exit("tarnlow-dump --search failed: " + done.stderr.decode())
    return float(m.group(2)), int(m.group(3)), float(m.group(4)), int(m.group(1))


def measure(app, dump, python, runs, reader, search=None):
    desk, pid = start_desktop(app, dump)
    try:
        desk.env["TARNLOW_TEST_APP_PID"] = str(pid)
        env = dict(desk.env)
        if app.by_name:
            env["TARNLOW_BENCH_APP_NAME"] = app.name
        ours, named, theirs, others, requests, counts = [], [], [], [], [], set()
        app_ours, app_theirs = [], []
        for _ in range(runs):
            before = cpu_ms(pid)
            r, t, n, shown = dump_once(dump, env, [])
            app_ours.append(cpu_ms(pid) - before)
            requests.append(r)
            ours.append(t)
            counts.add(("tarnlow-dump", n))
            # By the name it shows, as a person would give it.
            r, t, n, _shown = dump_once(dump, env, ["--name", app.name if app.by_name else shown])
            requests.append(r)
            named.append(t)
            before = cpu_ms(pid)
            done = subprocess.run([python, "-c", PYATSPI_READER], env=env, capture_output=True,
                                  timeout=600)
            app_theirs.append(cpu_ms(pid) - before)
            m = re.search(r"items: (\d+) time_ms: ([\d.]+)", done.stdout.decode())
            if done.returncode != 0 or not m:
                sys.exit("pyatspi reader failed: " + done.stderr.decode())
            theirs.append(float(m.group(2)))
            counts.add(("pyatspi", int(m.group(1))))
            if reader:
                done = subprocess.run([reader], env=env, capture_output=True, timeout=120)
                m = re.search(r"time_ms: ([\d.]+)", done.stderr.decode())
                if m:
                    others.append(float(m.group(1)))
        found = [search_once(dump, env, search) for _ in range(runs)] if search else []
    finally:
        desk.stop()
    return {"ours": statistics.median(ours), "named": statistics.median(named),
            "theirs": statistics.median(theirs), "first": requests[0], "most": max(requests[1:] or requests),
            "counts": counts, "other": statistics.median(others) if others else None,
            "search": (statistics.median(f[0] for f in found), found[0][1], statistics.median(f[2] for f in found),
                       min(f[3] for f in found))
            if found else None,
            "app_ours": statistics.median(app_ours), "app_theirs": statistics.median(app_theirs)}


def main():
    parser = argparse.ArgumentParser()
    build = os.path.join(HERE, "..", "build")
    parser.add_argument("dump", nargs="?", default=os.path.join(build, "tools", "tarnlow-dump", "tarnlow-dump"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--qt-app", default=os.path.join(build, "tests", "desktop", "qt_menu_app"))
    parser.add_argument("--apps", default="mousepad,geany,gnumeric,abiword,qt",
                        help="among " + ", ".join(APPS) + ", qt")
    parser.add_argument("--busy", type=int, default=0, help="processes kept spinning meanwhile")
    parser.add_argument("--reader", help="another reader, timed beside ours")
    parser.add_argument("--search", help="times the search for this text too")
    args = parser.parse_args()
    python = pyatspi_python()
    apps = dict(APPS)
    apps["qt"] = App([args.qt_app], "qt_menu_app")
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    spinning = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.busy)]
    try:
        print("machine: %d cores, %s, %d more processes spinning, load %.1f; medians of %d alternating runs" % (
            os.cpu_count(), cpu, args.busy, os.getloadavg()[0], args.runs))
        print("%-11s %12s %9s %11s %9s %9s %12s %9s %7s %7s %9s  %s" % (
            "app", "tarnlow-dump", "(app cpu)", "requests", "named", "pyatspi", "(app cpu)", "other",
            "ratio", "named", "load", "items"))
        for name in args.apps.split(","):
            app = apps[name]
            if not shutil.which(app.command[0]):
                print("%-11s not installed (%s), left out" % (name, app.command[0]))
                continue
            r = measure(app, args.dump, python, args.runs, args.reader, args.search)
            other = "%6.1f ms" % r["other"] if r["other"] is not None else "-"
            print("%-11s %9.1f ms %6.1f ms %5d/%-5d %6.1f ms %6.1f ms %9.1f ms %9s %7.3f %7.3f %9.1f  %s" % (
                name, r["ours"], r["app_ours"], r["first"], r["most"], r["named"], r["theirs"], r["app_theirs"],
                other, r["ours"] / r["theirs"], r["named"] / r["theirs"], os.getloadavg()[0],
                ", ".join("%s %d" % c for c in sorted(r["counts"]))))
            if r["search"]:
                print("%-11s search \"%s\": %d commands at once (read ahead), the read's first after %.1f ms, "
                      "all %d after %.1f ms" % ("", args.search, r["search"][3], r["search"][0], r["search"][1],
                                                r["search"][2]))
            sys.stdout.flush()
    finally:
        for p in spinning:
            p.kill()
            p.wait()


BLANK_DRAWING = os.path.join(tempfile.gettempdir(), "tarnlow-bench-blank.svg")
with open(BLANK_DRAWING, "w") as drawing:
    drawing.write('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"></svg>\n')

APPS = {
    "mousepad": App(["mousepad"], "mousepad"),
    "geany": App(["geany", "--new-instance"], "geany"),
    "gnumeric": App(["gnumeric"], "gnumeric"),
    "abiword": App(["abiword"], "abiword"),
    "featherpad": App(["featherpad"], "featherpad"),
    "inkscape": App(["inkscape", BLANK_DRAWING], "inkscape", ready=120.0),
    "libreoffice": App(["libreoffice", "--writer", "--norestore", "--nologo"], "soffice", ready=120.0,
                       env={"SAL_USE_VCLPLUGIN": "gtk3"}, by_name=True),
    "kate": App(["kate", "-n"], "kate"),
    "gimp": App(["gimp", "--no-splash"], "gimp", ready=120.0, env={"GTK_MODULES": "gail:atk-bridge"}),
}


if __name__ == "__main__":
    main()
