#!/usr/bin/env python3
"""tarnlow-dump against a real Mousepad on a virtual desktop: the mirror built by the product's
own code matches the application's menus, pressing through the mirror presses the real item,
and an application that stops answering or quits leaves the reader working.

    test_mousepad.py PATH/TO/tarnlow-dump [unittest arguments]
"""

import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from virtual_desktop import VirtualDesktop, wait_until  # noqa: E402

DUMP = None
# The request time limit of the accessibility layer, in seconds.
REQUEST_TIME_LIMIT = 1.5


def strip(name):
    return name.rstrip(" \t")


class MousepadTest(unittest.TestCase):
    def setUp(self):
        self.desk = VirtualDesktop(app=["mousepad"])
        self.desk.start()
        self.addCleanup(self.desk.stop)
        self.pid = self.desk.app.pid

    def dump(self, *args, timeout=60):
        return subprocess.run([DUMP] + list(args), env=self.desk.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def dump_json(self, *args):
        done = self.dump("--json", "--show-key-equivalents", *args)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return json.loads(done.stdout.decode())

    # An independent read of one real menu with plain D-Bus calls: (title, is separator, count of
    # children) of every entry.
    def real_menu(self, titles):
        bus, path = self.desk.accessible_application(self.pid)
        node = (bus, path)

        def children(ref):
            out = self.desk.a11y_call(ref[0], ref[1], "org.a11y.atspi.Accessible", "GetChildren")
            return re.findall(r'string "([^"]*)"\s+object path "([^"]*)"', out or "")

        def role(ref):
            out = self.desk.a11y_call(ref[0], ref[1], "org.a11y.atspi.Accessible", "GetRole")
            return int(re.search(r"uint32 (\d+)", out).group(1))

        def name(ref):
            out = self.desk.a11y_call(ref[0], ref[1], "org.freedesktop.DBus.Properties", "Get",
                                      "string:org.a11y.atspi.Accessible", "string:Name")
            return re.search(r'string "(.*)"', out).group(1)

        # Down to the menu bar, then along the titles.
        queue = [node]
        while queue:
            ref = queue.pop(0)
            if role(ref) == 34:
                node = ref
                break
            queue.extend(children(ref))
        for title in titles:
            node = next(c for c in children(node) if strip(name(c)) == title)
        return [(strip(name(c)), role(c) == 50, role(c) == 33) for c in children(node)]

    def test_mirror_matches_the_real_menus(self):
        tree = self.dump_json()
        self.assertEqual(tree["app"], "Mousepad")
        self.assertEqual(tree["pid"], self.pid)
        top = tree["items"]
        self.assertEqual([i["title"] for i in top], ["File", "Edit", "Search", "View", "Document", "Help"])
        for item in top:
            self.assertIsNotNone(item["items"], item["title"])

        def menu(*titles):
            items = top
            for t in titles:
                items = next(i for i in items if i["title"] == t)["items"]
            return items

        # Titles, order, separators and submenus as the application has them.
        for path in (["File"], ["Edit"], ["View"], ["Document"], ["File", "Open Recent"],
                     ["Edit", "Convert"]):
            with self.subTest(path=path):
                real = self.real_menu(path)
                mirror = menu(*path)
                self.assertEqual([(i["title"], i["separator"], i["items"] is not None) for i in mirror],
                                 real)

        file_menu = {i["title"]: i for i in menu("File") if not i["separator"]}
        self.assertEqual([i["title"] for i in file_menu["Open Recent"]["items"]], ["Clear History"])
        self.assertEqual((file_menu["New"]["key"], file_menu["New"]["mask"]), ("n", 0x100000))
        self.assertEqual((file_menu["New Window"]["key"], file_menu["New Window"]["mask"]), ("n", 0x120000))
        self.assertEqual((file_menu["Save As..."]["key"], file_menu["Save As..."]["mask"]), ("s", 0x120000))
        self.assertIsNone(file_menu["New"]["items"])
        self.assertTrue(file_menu["New"]["enabled"])
        self.assertFalse(file_menu["Reload"]["enabled"])
        self.assertEqual(file_menu["Save All"]["key"], "")
        # Access keys as GTK gives them, of the menu bar's menus, of items and of submenus.
        self.assertEqual([i["access"] for i in top], ["f", "e", "s", "v", "d", "h"])
        self.assertEqual((file_menu["Save As..."]["access"], file_menu["Open Recent"]["access"]), ("a", "e"))

        edit = {i["title"]: i for i in menu("Edit") if not i["separator"]}
        self.assertFalse(edit["Undo"]["enabled"], "a fresh document has nothing to undo")
        self.assertTrue(edit["Paste"]["enabled"])
        # The forward Delete key, not Backspace.
        self.assertEqual((edit["Delete Line"]["key"], edit["Delete Line"]["mask"]), ("\uf728", 0x120000))
        self.assertEqual((edit["Delete Selection"]["key"], edit["Delete Selection"]["mask"]), ("\uf728", 0))
        move = {i["title"]: i for i in menu("Edit", "Move")}
        self.assertEqual((move["Line Up"]["key"], move["Line Up"]["mask"]), ("\uf700", 0x80000))

        view = {i["title"]: i for i in menu("View") if not i["separator"]}
        self.assertEqual((view["Fullscreen"]["key"], view["Fullscreen"]["mask"]), ("\uf70e", 0))
        help_menu = {i["title"]: i for i in menu("Help")}
        self.assertEqual((help_menu["Contents"]["key"], help_menu["Contents"]["mask"]), ("\uf704", 0))

    def test_each_read_shows_the_current_state(self):
        def undo():
            edit = next(i for i in self.dump_json("--depth", "2")["items"] if i["title"] == "Edit")
            return next(i for i in edit["items"] if i["title"] == "Undo")["enabled"]

        self.assertFalse(undo())
        subprocess.run(["xdotool", "type", "--delay", "20", "hello"], env=self.desk.env, check=True,
                       timeout=30)
        deadline = time.monotonic() + 10
        while not undo() and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(undo(), "typing made Undo possible")

    def test_display_settings_and_depth(self):
        # Key equivalents are off by default; the modifier mask is kept.
        done = self.dump("--json", "--depth", "1")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        top = json.loads(done.stdout.decode())["items"]
        self.assertEqual(len(top), 6)
        self.assertTrue(all(i["items"] == [] for i in top), "depth 1 opens no submenu")
        done = self.dump("--json", "--depth", "2")
        file_menu = {i["title"]: i for i in json.loads(done.stdout.decode())["items"][0]["items"]}
        self.assertEqual(file_menu["New"]["key"], "")
        self.assertEqual(file_menu["Open Recent"]["items"], [])
        # The text form and the statistics line.
        done = self.dump("--stats", "--show-key-equivalents")
        self.assertEqual(done.returncode, 0)
        text = done.stdout.decode()
        self.assertIn("    New Window    Ctrl+Shift+N", text)
        self.assertIn("    Fullscreen    F11", text)
        self.assertRegex(done.stderr.decode(), r"requests: \d+ time_ms: [\d.]+ items: \d+")

    def test_press_through_the_mirror_opens_a_window(self):
        before = len(self.desk.window_ids(self.pid))
        done = self.dump("--press", "File > New Window")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        deadline = time.monotonic() + 15
        while len(self.desk.window_ids(self.pid)) <= before and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(self.desk.window_ids(self.pid)), before + 1)
        # No such item, and an item that only opens a submenu.
        done = self.dump("--press", "File > No Such Item")
        self.assertEqual(done.returncode, 4)
        self.assertIn("no menu item", done.stderr.decode())
        done = self.dump("--press", "File > Open Recent")
        self.assertEqual(done.returncode, 4)

    def test_picking_the_application_by_pid_and_name(self):
        self.assertEqual(self.dump_json("--pid", str(self.pid))["pid"], self.pid)
        self.assertEqual(self.dump_json("--name", "Mousepad")["app"], "Mousepad")
        done = self.dump("--name", "no-such-application")
        self.assertEqual(done.returncode, 3)
        self.assertIn("no accessible application", done.stderr.decode())
        # With another window in front, the check marks of Mousepad's menu model are still its
        # own window's.
        self.desk.launch(["xmessage", "-geometry", "+500+300", "In front."])
        find = ["xdotool", "search", "--onlyvisible", "--class", "Xmessage"]
        window = wait_until(lambda: subprocess.run(find, env=self.desk.env, capture_output=True).stdout.split(), 20,
                            "the xmessage window")[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.desk.env, timeout=30)
        wait_until(lambda: self.desk.active_window_pid() != self.pid, 20, "another window in front")
        for picked in (("--name", "Mousepad"), ("--pid", str(self.pid))):
            with self.subTest(picked=picked):
                view = next(i for i in self.dump_json(*picked)["items"] if i["title"] == "View")["items"]
                self.assertEqual(next(i for i in view if i["title"] == "Menubar")["state"], 1)

    def test_stopped_application_ends_requests_within_the_time_limit(self):
        os.kill(self.pid, signal.SIGSTOP)
        try:
            start = time.monotonic()
            done = self.dump("--json", timeout=60)
            elapsed = time.monotonic() - start
            self.assertNotEqual(done.returncode, 0)
            self.assertGreaterEqual(done.returncode, 0, "no crash")
            # The first unanswered request ends the read: a few time limits at most.
            self.assertLess(elapsed, 4 * REQUEST_TIME_LIMIT + 2, done.stderr.decode())
            self.assertIn("does not answer", done.stderr.decode())
        finally:
            os.kill(self.pid, signal.SIGCONT)
        # Answering again: the next read is whole.
        time.sleep(0.2)
        self.assertEqual(len(self.dump_json()["items"]), 6)

    def test_application_killed_during_a_read(self):
        proc = subprocess.Popen([DUMP, "--json", "--show-key-equivalents"], env=self.desk.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.02)
        os.kill(self.pid, signal.SIGKILL)
        start = time.monotonic()
        out, err = proc.communicate(timeout=30)
        self.assertGreaterEqual(proc.returncode, 0, "no crash: " + err.decode())
        self.assertLess(time.monotonic() - start, 2 * REQUEST_TIME_LIMIT + 2)
        # Tarnlow goes on: with the application gone, the tool says so.
        self.desk.app.wait(timeout=10)
        done = self.dump("--pid", str(self.pid))
        self.assertEqual(done.returncode, 3)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DUMP = sys.argv.pop(1)
    unittest.main(verbosity=2)
