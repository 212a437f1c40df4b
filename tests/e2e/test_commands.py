#!/usr/bin/env python3
"""Tarnlow's command line: its options, the commands to the running instance over the session
bus, and start-ups that cannot go on (no display, the bus name held by another program).

Needs TARNLOW_BIN (the program), TARNLOW_DUMP (tarnlow-dump) and TARNLOW_E2E_OUT (the folder for logs); CMake sets them."""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from tarnlow_session import SessionTestCase, TarnlowDesktop, wait_until  # noqa: E402
from virtual_desktop import VirtualDesktop  # noqa: E402

BIN = os.environ.get("TARNLOW_BIN", "tarnlow")
DUMP = os.environ.get("TARNLOW_DUMP", "tarnlow-dump")

# Holds Tarnlow's bus name. "silent": then stops itself, so that calls are never answered;
# "other": serves nothing, so that the bus answers every call with an error.
SQUATTER = r"""
import os, signal, sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", ("org.tarnlow.Tarnlow", 4)),
                      None, 0, -1, None)
print("owned" if reply.unpack()[0] == 1 else "not owned", flush=True)
if sys.argv[1] == "silent":
    os.kill(os.getpid(), signal.SIGSTOP)
GLib.MainLoop().run()
"""


# Serves Tarnlow's bus name as a caller may find it: "record" answers the hinted Popup and prints
# its hints; "old" serves the plain methods only, as a Tarnlow from before the hints; "odd"
# answers every call with an error of its own.
SERVER = r"""
import sys, time
from gi.repository import Gio, GLib
how = sys.argv[1]
methods = ("<method name='PopupWithHints'><arg type='a{sv}' direction='in'/></method>"
           if how != "old" else "<method name='Popup'/><method name='Quit'/>")
node = Gio.DBusNodeInfo.new_for_xml(
    "<node><interface name='org.tarnlow.Tarnlow'>%s</interface></node>" % methods)
def called(connection, sender, path, interface, method, parameters, invocation):
    if how == "odd":
        invocation.return_dbus_error("org.example.Nonsense", "what?")
        return
    hints = parameters.unpack()[0] if parameters.n_children() else {}
    print(method, " ".join("%s=%s" % (k, "number" if k == "deadline" and isinstance(v, int) else v)
                           for k, v in sorted(hints.items())), flush=True)
    invocation.return_value(None)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/org/tarnlow/Tarnlow", node.interfaces[0], called, None, None)
for _ in range(250):  # the bus lets the last server's name go a moment after it ended
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", ("org.tarnlow.Tarnlow", 4)),
                          None, 0, -1, None)
    if reply.unpack()[0] == 1:
        break
    time.sleep(0.02)
print("owned" if reply.unpack()[0] == 1 else "not owned", flush=True)
GLib.MainLoop().run()
"""


# Makes N calls of a method at once and waits for every answer; prints how many failed.
FLOOD = r"""
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
method, count = sys.argv[1], int(sys.argv[2])
left, failed = [count], [0]
loop = GLib.MainLoop()
def answered(connection, result, _):
    try:
        connection.call_finish(result)
    except GLib.Error:
        failed[0] += 1
    left[0] -= 1
    if not left[0]:
        loop.quit()
for _ in range(count):
    bus.call("org.tarnlow.Tarnlow", "/org/tarnlow/Tarnlow", "org.tarnlow.Tarnlow", method, None, None,
             0, 60000, None, answered, None)
loop.run()
print(failed[0])
"""


def run(argv, env=None, timeout=30):
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


class CommandLineTest(unittest.TestCase):
    """Options need neither a display nor a bus: Tarnlow answers them itself."""

    def test_options(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        cases = [
            # arguments, exit status, text on standard output, text on standard error
            (["--help"], 0, "Usage: tarnlow", ""),
            (["-h"], 0, "Usage: tarnlow", ""),
            (["--version"], 0, "tarnlow ", ""),
            (["--verbose", "--help"], 0, "Usage: tarnlow", ""),
            (["--bogus"], 2, "", "unknown option --bogus\nUsage: tarnlow"),
            (["bogus"], 2, "", "unknown command bogus\nUsage: tarnlow"),
            (["popup", "quit"], 2, "", "one command at a time"),
            # Qt's own options are not Qt's to take here.
            (["-display", ":5"], 2, "", "unknown option -display"),
            (["-stylesheet", "/dev/zero"], 2, "", "unknown option -stylesheet"),
            (["-platform", "offscreen"], 2, "", "unknown option -platform"),
        ]
        for argv, status, out, err in cases:
            with self.subTest(argv=argv):
                result = run([BIN] + argv, env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(out, result.stdout)
                self.assertIn(err, result.stderr)
                if status == 0:
                    self.assertEqual(result.stderr, "")


    def test_dump_options(self):
        cases = [
            (["--help"], 0, "Exit status: 0 done", ""),
            (["--version"], 0, "tarnlow-dump ", ""),
            (["--bogus"], 2, "", "unknown option --bogus\nusage: tarnlow-dump"),
            (["--pid"], 2, "", "--pid needs a process id"),
            (["--depth", "0"], 2, "", "--depth needs a number of levels"),
        ]
        for argv, status, out, err in cases:
            with self.subTest(argv=argv):
                result = run([DUMP] + argv)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(out, result.stdout)
                self.assertIn(err, result.stderr)


class StartUpFailureTest(unittest.TestCase):
    """A start-up that cannot go on says why, on standard error and in the log, and fails."""

    @classmethod
    def setUpClass(cls):
        out = os.path.join(os.environ.get("TARNLOW_E2E_OUT", "/tmp/tarnlow-e2e"), "startup")
        os.makedirs(out, exist_ok=True)
        cls.desk = VirtualDesktop(app=None, log_dir=out)
        cls.desk.start()

    @classmethod
    def tearDownClass(cls):
        cls.desk.stop()

    def env(self, **changes):
        env = dict(self.desk.env)
        env.pop("TARNLOW_LOG_STDERR", None)
        env.update(changes)
        return {k: v for k, v in env.items() if v is not None}

    def test_missing_display(self):
        for display in [":77", "nohost:0", "garbage", None]:
            with self.subTest(display=display):
                result = run([BIN], env=self.env(DISPLAY=display))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("tarnlow: ", result.stderr)
                self.assertIn("display", result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                # --verbose shows what goes to the log: the same words, as an error.
                verbose = run([BIN, "--verbose"], env=self.env(DISPLAY=display))
                self.assertEqual(verbose.returncode, 1)
                self.assertIn("tarnlow: error: " + result.stderr[len("tarnlow: "):].strip(),
                              verbose.stderr)

    def test_wayland_display_naming_no_compositor(self):
        for wayland, display, said in [
                ("/nonexistent/wayland-9", None, "cannot reach the Wayland compositor at /nonexistent/wayland-9"),
                ("wayland-9", None, "wayland-9"),
                ("/nonexistent/wayland-9", ":77", "no X display to run on instead (cannot open the X display \":77\")")]:
            with self.subTest(wayland=wayland, display=display):
                result = run([BIN], env=self.env(WAYLAND_DISPLAY=wayland, DISPLAY=display))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)

    def test_commands_without_a_running_instance(self):
        for command in ["popup", "preferences", "quit"]:
            with self.subTest(command=command):
                result = run([BIN, command], env=self.env())
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("Tarnlow is not running", result.stderr)

    def squat(self, how):
        squatter = subprocess.Popen(["/usr/bin/python3", "-c", SQUATTER, how], env=self.env(),
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (squatter.kill(), squatter.wait(), squatter.stdout.close()))
        self.assertEqual(squatter.stdout.readline().strip(), "owned")
        return squatter

    def test_name_held_by_a_program_that_never_answers(self):
        self.squat("silent")
        result = run([BIN], env=self.env(), timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("org.tarnlow.Tarnlow does not answer", result.stderr)
        popup = run([BIN, "popup"], env=self.env(), timeout=60)
        self.assertEqual(popup.returncode, 1, popup.stderr)
        self.assertIn("does not answer", popup.stderr)

    def test_name_held_by_another_program(self):
        self.squat("other")
        result = run([BIN, "--verbose"], env=self.env(), timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("tarnlow: error: not started: the program that holds Tarnlow's "
                      "session-bus name org.tarnlow.Tarnlow is not Tarnlow", result.stderr)


class CommandClientTest(unittest.TestCase):
    """`tarnlow popup` and the other commands are sent without the toolkit, to whatever holds
    the name: what it answers decides the exit status and the message."""

    @classmethod
    def setUpClass(cls):
        bus = run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"]).stdout.split()
        cls.bus_pid = int(bus[1])
        cls.env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID")}
        cls.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]

    @classmethod
    def tearDownClass(cls):
        os.kill(cls.bus_pid, signal.SIGTERM)

    def serve(self, how):
        """The server, running until the test or the next server."""
        if getattr(self, "server", None):
            self.stop_server()
        else:
            self.addCleanup(self.stop_server)
        self.server = subprocess.Popen(["/usr/bin/python3", "-c", SERVER, how], env=self.env,
                                       stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.server.stdout.readline().strip(), "owned")
        return self.server

    def stop_server(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()

    def test_what_the_holder_of_the_name_answers(self):
        cases = [
            # server, command, extra environment, exit status, line the server printed, message
            ("record", "popup", {}, 0, "PopupWithHints deadline=number", ""),
            ("record", "popup", {"XDG_ACTIVATION_TOKEN": "xdg-1", "DESKTOP_STARTUP_ID": "startup-1"}, 0,
             "PopupWithHints activation-token=xdg-1 deadline=number", ""),
            ("record", "popup", {"DESKTOP_STARTUP_ID": "startup-2"}, 0,
             "PopupWithHints activation-token=startup-2 deadline=number", ""),
            # A token the bus cannot carry is left out; the pop-up comes all the same.
            ("record", "popup", {"XDG_ACTIVATION_TOKEN": "bad-\udcff"}, 0, "PopupWithHints deadline=number", ""),
            ("old", "popup", {"XDG_ACTIVATION_TOKEN": "xdg-3"}, 0, "Popup", ""),
            ("old", "quit", {}, 0, "Quit", ""),
            ("old", "preferences", {}, 1, None, "session-bus name org.tarnlow.Tarnlow is not Tarnlow"),
            ("odd", "popup", {}, 1, None, "session-bus name org.tarnlow.Tarnlow is not Tarnlow"),
        ]
        for how, command, extra, status, line, message in cases:
            with self.subTest(server=how, command=command, env=extra):
                server = self.serve(how)
                env = dict(self.env)
                env.update(extra)
                result = run([BIN, command], env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                if not message:
                    self.assertEqual(result.stderr, "")
                if line is not None:
                    self.assertEqual(server.stdout.readline().strip(), line)

    def test_a_command_loads_no_toolkit(self):
        self.serve("record")
        if "libQt6" in run(["readelf", "-d", BIN]).stdout:
            self.skipTest("a sanitizer build links the program's Qt part in")
        result = run([BIN, "popup"], env=dict(self.env, LD_DEBUG="files"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("libdbus-1", result.stderr)
        self.assertNotIn("libQt6", result.stderr)
        # A failed command says why in the user's language, which the toolkit's part knows.
        german = run([BIN, "popup"], env=dict(self.env, LC_ALL="de_DE.UTF-8", LANGUAGE="",
                                               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
        self.assertEqual(german.returncode, 1, german.stderr)
        self.assertIn("kein Sitzungsbus", german.stderr)


class RefusedHotKeyTest(SessionTestCase):
    """Another program holds Alt+Z (here, a Tarnlow of another session bus on the same display):
    the log says so, as an error."""

    def test_refused_hot_key_is_logged_as_an_error(self):
        # The first holds Alt+Z from its start on (no preferences window re-installs it).
        s = self.session = TarnlowDesktop(self.out, self.bin, app=None,
                                          settings={"NewTrigger": "Alt+Z"})
        s.start()
        bus = run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                  env=s.desk.env).stdout.split()
        self.addCleanup(lambda: os.kill(int(bus[1]), signal.SIGTERM))
        env = dict(s.desk.env, DBUS_SESSION_BUS_ADDRESS=bus[0],
                   XDG_CONFIG_HOME=os.path.join(s.out_dir, "second-config"))
        env.pop("TARNLOW_LOG_STDERR", None)
        log_path = os.path.join(s.out_dir, "second.log")
        with open(log_path, "w") as log:
            second = subprocess.Popen([self.bin, "--verbose"], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(lambda: (second.terminate(), second.wait()))

        def refusal():
            with open(log_path) as f:
                return next((line.strip() for line in f if "Alt+Z" in line), None)
        line = wait_until(refusal, 30, "the refusal in the second one's log")
        self.assertEqual(line, "tarnlow: error: The shortcut Alt+Z cannot be had: "
                         "another program holds it, or no key gives it.")
        self.assertNotIn("cannot be had", s.log_text())


class CommandsTest(SessionTestCase):
    """The commands reach the running Tarnlow."""

    def test_popup_preferences_and_quit(self):
        s = self.session = TarnlowDesktop(self.out, self.bin)
        s.start()
        pointer = s.move_pointer(420, 260)

        def popup_command():
            result = run([self.bin, "popup"], env=s.desk.env)
            self.assertEqual(result.returncode, 0, result.stderr)

        popup, _ = s.pop_up(popup_command)
        self.assertEqual(popup.titles[0], "File", popup)
        self.assertEqual(popup.titles[-2:], ["-", "Tarnlow"], popup)
        self.assertLessEqual(abs(popup.position[0] - pointer[0]), 1, popup)
        self.assertLessEqual(abs(popup.position[1] - pointer[1]), 1, popup)
        s.close_menus()

        result = run([self.bin, "preferences"], env=s.desk.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(s.visible_windows, 20, "the preferences window")

        result = run([self.bin, "quit"], env=s.desk.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(s.tarnlow.wait(timeout=20), 0)

    def test_popup_from_the_window_managers_own_shortcut(self):
        """The desktop's keyboard settings bind `tarnlow popup` to a key of their own: the
        window manager holds that key's grab while the pop-up takes the keyboard."""
        s = self.session = TarnlowDesktop(self.out, self.bin)
        s.start()
        rc = os.path.join(s.desk._tmp, "openbox-rc.xml")
        with open(rc) as f:
            config = f.read()
        binding = ("<keyboard><keybind key='W-p'><action name='Execute'><command>%s popup"
                   "</command></action></keybind></keyboard></openbox_config>" % self.bin)
        with open(rc, "w") as f:
            f.write(config.replace("</openbox_config>", binding))
        self.assertEqual(run(["openbox", "--reconfigure"], env=s.desk.env).returncode, 0)
        pointer = s.move_pointer(380, 300)
        popup, _ = s.pop_up(lambda: s.xdotool("key", "super+p"))
        self.assertEqual(popup.titles[0], "File", popup)
        self.assertLessEqual(abs(popup.position[0] - pointer[0]), 1, popup)
        # The pop-up has the keyboard: Escape closes it.
        s.close_menus()
        self.assertIsNone(s.tarnlow.poll())


def entries(folder):
    return len(os.listdir(folder))


class CallsTest(SessionTestCase):
    """Calls as no person makes them reach the running Tarnlow: a flood, a late command."""

    def test_a_flood_of_calls_is_taken_as_one(self):
        s = self.session = TarnlowDesktop(self.out, self.bin, app=None)
        s.start()
        # What the first pop-up and the first preferences window take is there before the count.
        s.pop_up(lambda: run([self.bin, "popup"], env=s.desk.env))
        s.xdotool("key", "Escape")
        result = run([self.bin, "preferences"], env=s.desk.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: len(s.visible_windows()) == 1, 20, "the preferences window alone")
        pid = s.tarnlow.pid
        threads, fds = entries("/proc/%d/task" % pid), entries("/proc/%d/fd" % pid)
        popups = len(s.popups())
        for method in ("Reopen", "Popup"):
            with self.subTest(method=method):
                start = time.monotonic()
                flood = run(["/usr/bin/python3", "-c", FLOOD, method, "3000"], env=s.desk.env, timeout=60)
                self.assertEqual(flood.stdout.strip(), "0", flood.stderr)
                self.assertLess(time.monotonic() - start, 15)
                # Still answering, at once.
                start = time.monotonic()
                self.assertEqual(run([self.bin, "preferences"], env=s.desk.env).returncode, 0)
                self.assertLess(time.monotonic() - start, 3)
        # One preferences window, one pop-up.
        wait_until(lambda: len(s.popups()) > popups, 10, "the pop-up")
        time.sleep(1)
        self.assertEqual(len(s.popups()), popups + 1, s.popups())
        s.xdotool("key", "Escape")
        wait_until(lambda: len(s.visible_windows()) == 1, 10, "one window (now %r)" % s.visible_windows())
        # (Qt paints on threads of a pool of its own, each with a descriptor, which it lets go
        # after half a minute idle.)
        wait_until(lambda: entries("/proc/%d/fd" % pid) <= fds, 40,
                   "the descriptors back at %d (now %d)" % (fds, entries("/proc/%d/fd" % pid)))
        wait_until(lambda: entries("/proc/%d/task" % pid) <= threads, 40,
                   "the threads back at %d (now %d)" % (threads, entries("/proc/%d/task" % pid)))

    def test_a_command_reported_as_failed_is_not_done_later(self):
        s = self.session = TarnlowDesktop(self.out, self.bin, app=None)
        s.start()
        os.kill(s.tarnlow.pid, signal.SIGSTOP)
        try:
            result = run([self.bin, "quit"], env=s.desk.env, timeout=60)
        finally:
            os.kill(s.tarnlow.pid, signal.SIGCONT)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("does not answer", result.stderr)
        s.wait_for_log("after its caller had given up", 10)
        self.assertIsNone(s.tarnlow.poll())
        self.assertEqual(run([self.bin, "quit"], env=s.desk.env).returncode, 0)
        self.assertEqual(s.tarnlow.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
