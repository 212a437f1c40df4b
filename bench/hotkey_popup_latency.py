#!/usr/bin/env python3
"""The time from the hot key to the pop-up on the screen, p50, side by side on an X11 desktop
(Xvfb, openbox), a headless sway and a headless GNOME Shell, with Mousepad and Galculator
(native Wayland clients on the Wayland desktops): settled (the window in front for a while),
and 50 ms after a switch to the other window.

    bench/hotkey_popup_latency.py [--build build] [--runs 10] [--desktops x11,sway,gnome]

The key paths measured:
- x11: Alt+Z, grabbed by Tarnlow itself;
- sway exec, gnome media-keys: Alt+X, bound by the benchmark in the desktop's own settings to
  run `tarnlow popup` (a sway `bindsym … exec`, a GNOME custom keybinding run by
  gsd-media-keys), as a user binds it by hand;
- the same with Qt: Alt+W runs `linked_tarnlow popup` (bench/probe/linked_tarnlow.cpp), the
  program linked with Qt as one executable, as `tarnlow` was before it sent its commands
  without the toolkit;
- sway/gnome Alt+Z: the shortcut as Tarnlow registers it with the desktop itself (in-process
  over sway's IPC, or GNOME's custom keybinding), where it does;
- the floor of a desktop-run command: Alt+Y bound to run `date`, the key to the time it ran.

"On the screen" is the pop-up's surface mapped: on X11 its override-redirect window mapped
(bench/probe/popup_latency_probe); on Wayland the first buffer Tarnlow commits to a surface
after the key (its Wayland protocol log, WAYLAND_DEBUG=client), which maps the surface. The
switch is `xdotool windowactivate --sync`, sway's `focus` command, or GNOME's Alt+Tab until
the frame reports itself active; the 50 ms count from then. Run as root, the benchmark goes on
as the tests' unprivileged user (sway refuses root).

Last, without a desktop, the command clients' own cost: on a bus of their own, with a stand-in
for the running instance that answers at once, the time from starting `tarnlow popup` (and
`linked_tarnlow popup`) to its call reaching the instance, and to its exit; `true` for the
cost of starting any program.
"""

import argparse
import glob
import os
import re
import shlex
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from tarnlow_session import TarnlowDesktop, TarnlowError, top_menus, wait_until  # noqa: E402
from wayland_desktop import GnomeDesktop, SwayDesktop, become_test_user, skip_reason  # noqa: E402

MENUS = {"mousepad": ["File", "Edit", "Search", "View", "Document", "Help"],
         "galculator": ["File", "Edit", "View", "Calculator", "Help"]}
WRAP_US = 1 << 32  # the Wayland log's clock: real time in microseconds, in 32 bits
COMMIT = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+-> wl_surface@(\d+)\.(attach\(wl_buffer@|commit\(\))",
                    re.M)
MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys"
BINDING_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tarnlow-bench/"
FLOOR_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tarnlow-bench-floor/"
LINKED_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tarnlow-bench-linked/"

# Stands in for the running Tarnlow: answers every Popup at once and prints when the call came
# (CLOCK_MONOTONIC, microseconds).
INSTANCE = r"""
from gi.repository import Gio, GLib
node = Gio.DBusNodeInfo.new_for_xml(
    "<node><interface name='org.tarnlow.Tarnlow'><method name='PopupWithHints'>"
    "<arg type='a{sv}' direction='in'/></method></interface></node>")
def called(connection, sender, path, interface, method, parameters, invocation):
    print(GLib.get_monotonic_time(), flush=True)
    invocation.return_value(None)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/org/tarnlow/Tarnlow", node.interfaces[0], called, None, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("org.tarnlow.Tarnlow", 4)), None, 0, -1, None)
print("ready", flush=True)
GLib.MainLoop().run()
"""


class Bench:
    """One desktop with Tarnlow, Mousepad and Galculator; subclasses press and switch."""

    name = None

    def __init__(self, args):
        self.args = args
        self.session = None
        self.windows = {}

    def run(self, paths):
        """{path: (settled ms list, switched ms list, right count, total)}."""
        results = {}
        with self.make_session() as s:
            self.session = s
            calculator = s.desk.launch(["galculator"])
            s.desk.wait_for_menus(calculator.pid)
            self.pids = {"mousepad": s.desk.app.pid, "galculator": calculator.pid}
            self.prepare()
            for path in paths:
                if path == "floor":
                    results[path] = self.measure_floor()
                    continue
                if not self.available(path):
                    results[path] = None
                    continue
                settled, switched, right = [], [], 0
                apps = ["mousepad", "galculator"]
                for run in range(self.args.runs):
                    app = apps[run % 2]
                    self.switch(app)
                    time.sleep(1.5)  # the switch's waits and read-ahead are long over
                    ms, ok = self.measure(path, app)
                    settled.append(ms)
                    right += ok
                    other = apps[(run + 1) % 2]
                    self.switch(other)
                    time.sleep(0.05)
                    ms, ok = self.measure(path, other)
                    switched.append(ms)
                    right += ok
                    time.sleep(0.3)
                results[path] = (settled, switched, right, 2 * self.args.runs)
        return results

    def measure(self, path, app):
        s = self.session
        opened = len(s.popups())
        closed = s.log_text().count("tarnlow-menu: closed after")
        ms = self.press(path)
        wait_until(lambda: len(s.popups()) > opened, 10, "the pop-up's trace")
        popup = s.popups()[opened]
        self.close_popup(closed)
        return ms, top_menus(popup) == MENUS[app]

    def floor_file(self):
        return os.path.join(self.args.logs, self.name, "floor.txt")

    def floor_command(self):
        return "date +%%s%%N >> %s" % shlex.quote(self.floor_file())

    def measure_floor(self):
        """The desktop's own cost of running a command from a key binding: Alt+Y runs `date`,
        which writes the time it ran."""
        times = []
        for _ in range(self.args.runs):
            count = self._floor_lines()
            pressed = time.time()
            self.session.desk.key("alt+y")
            wait_until(lambda: self._floor_lines() > count, 10, "the bound command to run")
            with open(self.floor_file()) as f:
                ran = int(f.read().split()[-1]) / 1e9
            times.append((ran - pressed) * 1000)
            time.sleep(0.3)
        return times, None, None, None

    def _floor_lines(self):
        try:
            with open(self.floor_file()) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def close_popup(self, closed):
        """Presses Escape until the pop-up has closed (an early press may miss its grab)."""
        s = self.session
        for _ in range(5):
            self.close()
            try:
                wait_until(lambda: s.log_text().count("tarnlow-menu: closed after") > closed, 2,
                           "the pop-up to close")
                return
            except TarnlowError:
                pass
        raise TarnlowError("the pop-up does not close")

    def available(self, path):
        """Whether the key path gives a pop-up at all: Tarnlow's own shortcut only where it
        registers it with this desktop."""
        s = self.session
        for _ in range(3):
            opened = len(s.popups())
            closed = s.log_text().count("tarnlow-menu: closed after")
            self.press_key(path)
            try:
                wait_until(lambda: len(s.popups()) > opened, 3, "a pop-up")
            except TarnlowError:
                continue
            self.close_popup(closed)
            return True
        return False


class X11Bench(Bench):
    name = "x11"

    def make_session(self):
        return TarnlowDesktop(os.path.join(self.args.logs, "x11"), self.args.tarnlow)

    def prepare(self):
        self.windows = {app: self.session.desk.window_ids(pid)[0] for app, pid in self.pids.items()}
        self.session.move_pointer(300, 200)

    def switch(self, app):
        self.session.xdotool("windowactivate", "--sync", self.windows[app])

    def press_key(self, path):
        self.session.xdotool("key", "alt+z")

    def press(self, path):
        done = subprocess.run([self.args.probe, "0"], env=self.session.desk.env,
                              capture_output=True, timeout=30)
        m = re.search(r"mapped_ms: ([\d.]+)", done.stdout.decode())
        if not m:
            raise TarnlowError("no pop-up window was mapped (%s)" % done.stdout.decode().strip())
        return float(m.group(1))

    def close(self):
        self.session.xdotool("key", "Escape")


class WaylandBench(Bench):
    def make_session(self):
        return TarnlowDesktop(os.path.join(self.args.logs, self.name), self.args.tarnlow,
                              desktop=self.desktop, tarnlow_env={"WAYLAND_DEBUG": "client"},
                              input_tool=self.args.input_tool, **self.desktop_args())

    def desktop_args(self):
        return {}

    def prepare(self):
        self.session.desk.move_pointer(300, 200)

    def press_key(self, path):
        self.session.desk.key(self.keys[path])

    def press(self, path):
        log = glob.glob(os.path.join(self.session.out_dir, "app-tarnlow-*.log"))[0]
        offset = os.path.getsize(log)
        pressed_us = int(time.time() * 1e6) % WRAP_US
        self.press_key(path)

        def first_frame():
            with open(log, errors="replace") as f:
                f.seek(offset)
                text = f.read()
            attached = set()
            for m in COMMIT.finditer(text):
                stamp = (int(m.group(1)) * 1000 + int(m.group(2))) % WRAP_US
                since = (stamp - pressed_us) % WRAP_US
                if since > 10_000_000:
                    continue  # before the key
                if m.group(4).startswith("attach"):
                    attached.add(m.group(3))
                elif m.group(3) in attached:
                    return since / 1000.0
            return None
        return wait_until(first_frame, 10, "the pop-up's first frame", interval=0.02)

    def close(self):
        self.session.desk.key("Escape")


class SwayBench(WaylandBench):
    name = "sway"
    desktop = SwayDesktop
    keys = {"exec": "alt+x", "linked": "alt+w", "tarnlow": "alt+z"}

    def desktop_args(self):
        return {"config_lines": ["bindsym Mod1+x exec %s popup" % shlex.quote(self.args.tarnlow),
                                 "bindsym Mod1+w exec %s popup" % shlex.quote(self.args.linked),
                                 "bindsym Mod1+y exec " + self.floor_command()]}

    def switch(self, app):
        self.session.desk.swaymsg("[pid=%d]" % self.pids[app], "focus")


class GnomeBench(WaylandBench):
    name = "gnome"
    desktop = GnomeDesktop
    keys = {"exec": "alt+x", "linked": "alt+w", "tarnlow": "alt+z"}

    def prepare(self):
        super().prepare()
        desk = self.session.desk

        def gsettings(*args):
            subprocess.run(["gsettings"] + list(args), env=desk.env, check=True,
                           stdout=subprocess.DEVNULL, timeout=30)
        current = subprocess.run(["gsettings", "get", MEDIA_KEYS, "custom-keybindings"],
                                 env=desk.env, capture_output=True, text=True).stdout
        paths = re.findall(r"'([^']+)'", current) + [BINDING_PATH, LINKED_PATH, FLOOR_PATH]
        for path, command, binding in (
                (BINDING_PATH, "%s popup" % shlex.quote(self.args.tarnlow), "<Alt>x"),
                (LINKED_PATH, "%s popup" % shlex.quote(self.args.linked), "<Alt>w"),
                (FLOOR_PATH, "sh -c %s" % shlex.quote(self.floor_command()), "<Alt>y")):
            schema = MEDIA_KEYS + ".custom-keybinding:" + path
            gsettings("set", schema, "name", "Tarnlow benchmark " + binding)
            gsettings("set", schema, "command", command)
            gsettings("set", schema, "binding", binding)
        gsettings("set", MEDIA_KEYS, "custom-keybindings", repr(paths))
        time.sleep(1)  # gsd-media-keys takes the new binding

    def switch(self, app):
        desk = self.session.desk
        if desk.active_window_pid() == self.pids[app]:
            return
        desk.key("alt+Tab")
        wait_until(lambda: desk.active_window_pid() == self.pids[app], 10, "the switch",
                   interval=0.005)


def measure_clients(args):
    """{client: (to the call ms list, to the exit ms list)}: each started anew, on a bus of its
    own whose stand-in instance answers at once."""
    daemon = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                             "--print-pid=1"], capture_output=True, text=True, check=True).stdout.split()
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID")}
    env["DBUS_SESSION_BUS_ADDRESS"] = daemon[0]
    instance = subprocess.Popen(["/usr/bin/python3", "-c", INSTANCE], env=env, stdout=subprocess.PIPE,
                                text=True)
    results = {}
    try:
        if instance.stdout.readline().strip() != "ready":
            raise TarnlowError("the stand-in instance did not start")
        clients = {"tarnlow popup": [args.tarnlow, "popup"],
                   "linked_tarnlow popup": [args.linked, "popup"], "true": ["true"]}
        for name, argv in clients.items():
            to_call, to_exit = [], []
            for _ in range(max(args.runs, 20)):
                started = time.monotonic()
                done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                ended = time.monotonic()
                if done.returncode != 0:
                    raise TarnlowError("%s failed: %s" % (name, done.stderr.decode().strip()))
                to_exit.append((ended - started) * 1000)
                if argv[0] != "true":
                    called = int(instance.stdout.readline()) / 1e6
                    to_call.append((called - started) * 1000)
            results[name] = (to_call, to_exit)
    finally:
        instance.kill()
        instance.wait()
        os.kill(int(daemon[1]), 15)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--desktops", default="x11,sway,gnome")
    parser.add_argument("--logs", default="/tmp/tarnlow-hotkey-latency")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["TARNLOW_BENCH_TARNLOW"] = os.path.join(build, "src", "tarnlow")
    os.environ["TARNLOW_BENCH_LINKED"] = os.path.join(build, "bench", "linked_tarnlow")
    os.environ["TARNLOW_BENCH_PROBE"] = os.path.join(build, "bench", "popup_latency_probe")
    os.environ["TARNLOW_VIRTUAL_INPUT"] = os.path.join(build, "tests", "wayland", "virtual_input")
    become_test_user([args.logs], ["TARNLOW_BENCH_TARNLOW", "TARNLOW_BENCH_LINKED", "TARNLOW_BENCH_PROBE",
                                   "TARNLOW_VIRTUAL_INPUT"])
    args.tarnlow = os.environ["TARNLOW_BENCH_TARNLOW"]
    args.linked = os.environ["TARNLOW_BENCH_LINKED"]
    args.probe = os.environ["TARNLOW_BENCH_PROBE"]
    args.input_tool = os.environ["TARNLOW_VIRTUAL_INPUT"]

    rows = []
    for desktop in args.desktops.split(","):
        if desktop != "x11" and skip_reason(desktop):
            rows.append((desktop, "-", None, skip_reason(desktop)))
            continue
        bench = {"x11": X11Bench, "sway": SwayBench, "gnome": GnomeBench}[desktop](args)
        paths = ["tarnlow"] if desktop == "x11" else ["floor", "exec", "linked", "tarnlow"]
        for path, result in bench.run(paths).items():
            rows.append((desktop, path, result, None))

    load = os.getloadavg()
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "?")
    print("machine: %d cores, %s; load %.1f %.1f %.1f" % ((os.cpu_count(), cpu) + load))
    print("%-6s %-9s %12s %18s %10s %8s" % ("desktop", "key path", "settled p50",
                                            "after switch p50", "difference", "menus"))
    for desktop, path, result, reason in rows:
        label = {"x11": "Alt+Z", "sway": {"exec": "exec", "linked": "exec Qt", "tarnlow": "IPC",
                                          "floor": "exec date"},
                 "gnome": {"exec": "media-keys", "linked": "keys Qt", "tarnlow": "Tarnlow's",
                           "floor": "run date"}}[desktop]
        label = label if isinstance(label, str) else label[path] if path in label else path
        if result is None:
            print("%-6s %-9s %s" % (desktop, label, reason or "not registered by Tarnlow here"))
            continue
        settled, switched, right, total = result
        if switched is None:
            print("%-6s %-9s %9.1f ms   (the desktop running a bound command, no pop-up)"
                  % (desktop, label, statistics.median(settled)))
            continue
        a, b = statistics.median(settled), statistics.median(switched)
        print("%-6s %-9s %9.1f ms %15.1f ms %+7.1f ms %5d/%d" % (desktop, label, a, b, b - a,
                                                                right, total))
    print("%-21s %14s %12s" % ("client", "to call p50", "to exit p50"))
    for name, (to_call, to_exit) in measure_clients(args).items():
        print("%-21s %11s ms %9.1f ms" % (name, "%.1f" % statistics.median(to_call) if to_call else "-",
                                          statistics.median(to_exit)))
    print("(exec Qt, keys Qt, linked_tarnlow: the program linked with Qt, as before)")
    print("goals: settled <= 50 ms where the desktop starts `tarnlow popup`, <= 25 ms where the "
          "key reaches Tarnlow in-process; after a switch <= settled + 50 ms")


if __name__ == "__main__":
    main()
