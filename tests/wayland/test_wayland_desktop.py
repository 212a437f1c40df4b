#!/usr/bin/env python3
"""Native Wayland applications on a headless sway, GNOME Shell and KWin, as Tarnlow meets them:
the front application's frame turns active with the virtual keyboard plugged in, the product's
reader gets its whole menu bar, and a press through it reaches the real item.

    test_wayland_desktop.py sway|gnome|kwin mousepad|qt [unittest arguments]

with TARNLOW_DUMP, TARNLOW_VIRTUAL_INPUT and QT_MENU_APP in the environment. Run as root, it
goes on as the unprivileged test user.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from wayland_desktop import DESKTOPS, become_test_user, reachable_folder, require_desktop  # noqa: E402

DESKTOP = APP = None
OUT = os.environ.get("TARNLOW_E2E_OUT", "/tmp/tarnlow-wayland")

# Each application: its command, its name on the accessibility bus, its top menus, and how to
# tell that its New Window item ran.
APPS = {
    "mousepad": {"argv": ["mousepad"], "name": "Mousepad",
                 "menus": ["File", "Edit", "Search", "View", "Document", "Help"]},
    "qt": {"argv": None, "name": "qt-menu-app", "menus": ["File", "Edit"]},
}


class WaylandApplicationTest(unittest.TestCase):
    def setUp(self):
        require_desktop(self, DESKTOP)
        self.app = APPS[APP]
        self.log = tempfile.NamedTemporaryFile(prefix="qt-menu-app-", delete=False)
        self.addCleanup(os.unlink, self.log.name)
        argv = self.app["argv"] or [os.environ["QT_MENU_APP"]]
        self.out = os.path.join(OUT, self._testMethodName)
        os.makedirs(self.out, exist_ok=True)
        for old in os.listdir(self.out):
            os.remove(os.path.join(self.out, old))
        self.desk = DESKTOPS[DESKTOP](app=argv, log_dir=self.out,
                                      extra_env={"QT_MENU_APP_LOG": self.log.name})
        self.addCleanup(self.desk.stop)
        self.addCleanup(self.print_logs_on_failure)
        self.desk.start()
        self.pid = self.desk.app.pid

    def print_logs_on_failure(self):
        if not any(error for _, error in self._outcome.result.errors + self._outcome.result.failures
                   if _ is self):
            return
        for name in sorted(os.listdir(self.out)):
            with open(os.path.join(self.out, name), errors="replace") as f:
                print("--- %s ---\n%s" % (name, f.read()[-4000:]), file=sys.stderr)

    def dump(self, *args):
        done = subprocess.run([os.environ["TARNLOW_DUMP"], "--pid", str(self.pid)] + list(args),
                              env=self.desk.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def new_window_ran(self):
        """Whether the application's New Window item ran: Mousepad shows a second frame, the
        Qt application writes the item's title to its log."""
        if APP == "mousepad":
            return len(self.desk.frames(self.pid)) >= 2
        with open(self.log.name) as f:
            return "New Window" in f.read().splitlines()

    def wait_for(self, predicate, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.1)

    def test_the_whole_menu_bar_is_read(self):
        # The desktop started the application and saw its frame turn active.
        self.assertEqual(self.desk.active_window_pid(), self.pid)
        tree = json.loads(self.dump("--json"))
        self.assertEqual(tree["app"], self.app["name"])
        self.assertEqual([i["title"] for i in tree["items"]], self.app["menus"])
        new_window = next(i for i in tree["items"][0]["items"] if i["title"] == "New Window")
        self.assertTrue(new_window["enabled"])

    def test_keys_reach_the_front_window(self):
        self.desk.key("ctrl+shift+n")
        self.wait_for(self.new_window_ran, "New Window from its shortcut")

    def test_press_through_the_reader_runs_the_item(self):
        self.dump("--press", "File>New Window")
        self.wait_for(self.new_window_ran, "New Window from the press")
        self.assertIsNone(self.desk.app.poll(), "the application still runs")


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in DESKTOPS or sys.argv[2] not in APPS:
        sys.exit(__doc__)
    DESKTOP = sys.argv.pop(1)
    APP = sys.argv.pop(1)
    OUT = reachable_folder(os.path.join(OUT, "%s-%s" % (DESKTOP, APP)))
    become_test_user([OUT], ["TARNLOW_DUMP", "TARNLOW_VIRTUAL_INPUT", "QT_MENU_APP"])
    unittest.main(verbosity=2)
