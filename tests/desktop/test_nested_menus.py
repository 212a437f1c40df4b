#!/usr/bin/env python3
"""tarnlow-dump against a Qt application whose submenus are titled like its top-level menus, one
of them holding the top-level menu it lies in: each submenu shows its own items, and the read
that opens every submenu ends, saying where it stopped.

    test_nested_menus.py PATH/TO/tarnlow-dump PATH/TO/qt_nested_menus_app [unittest arguments]
"""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from virtual_desktop import VirtualDesktop  # noqa: E402

DUMP = APP = None


class NestedMenusTest(unittest.TestCase):
    def test_each_submenu_shows_its_own_items_and_the_read_ends(self):
        with VirtualDesktop(app=[APP], extra_env={"QT_QPA_PLATFORM": "xcb"}) as desk:
            done = subprocess.run([DUMP, "--json", "--verbose"], env=desk.env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            top = {i["title"]: i["items"] for i in json.loads(done.stdout.decode())["items"]}

            def titles(items):
                return [i["title"] for i in items or []]

            def sub(items, title):
                return next(i["items"] for i in items if i["title"] == title)

            self.assertEqual(titles(top["Tracks"]), ["Add New", "Mix and Render"])
            self.assertEqual(titles(sub(top["Select"], "Tracks")), ["In All Tracks"])
            again = sub(sub(top["Tools"], "External Tools"), "Tools")
            self.assertEqual(titles(again), ["Mode", "External Tools"])
            self.assertEqual(sub(again, "External Tools"), [], "not opened a second time")
            self.assertIn("holds itself", done.stderr.decode())
            self.assertIsNone(desk.app.poll(), "the application still runs")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    DUMP, APP = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
