#!/usr/bin/env python3
"""tarnlow-dump against GTK applications whose menus the accessibility bus does not tell whole,
on a virtual desktop: the check marks of menus made from a menu model (Mousepad) come from the
application's actions.

    test_gtk_menus.py PATH/TO/tarnlow-dump [unittest arguments]
"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from virtual_desktop import VirtualDesktop  # noqa: E402

DUMP = None


class DumpTest(unittest.TestCase):
    app = None

    def setUp(self):
        self.desk = VirtualDesktop(app=self.app)
        self.desk.start()
        self.addCleanup(self.desk.stop)

    def dump(self, *args):
        return subprocess.run([DUMP] + list(args), env=self.desk.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def menus(self):
        done = self.dump("--json")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return json.loads(done.stdout.decode())["items"]

    @staticmethod
    def menu(top, *titles):
        items = top
        for t in titles:
            items = next(i for i in items if i["title"] == t)["items"]
        return {i["title"]: i for i in items if not i["separator"]}


class MenuModelTest(DumpTest):
    app = ["mousepad"]

    def test_toggles_show_the_applications_check_marks(self):
        top = self.menus()
        marks = lambda *titles: {t: i["state"] for t, i in self.menu(top, *titles).items()}  # noqa: E731
        view = marks("View")
        self.assertEqual((view["Menubar"], view["Line Numbers"], view["Fullscreen"]), (1, 0, 0))
        self.assertEqual(marks("View", "Color Scheme")["None"], 1)
        self.assertEqual(sum(marks("View", "Color Scheme").values()), 1, "one radio entry")
        tab_size = marks("Document", "Tab Size")
        self.assertEqual([tab_size[t] for t in ("2", "3", "4", "8")], [0, 0, 0, 1])
        self.assertEqual(marks("Document")["Word Wrap"], 0)

        # Pressed through the mirror, the toggle's new state shows at the next reading.
        done = self.dump("--press", "Document > Word Wrap")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            top = self.menus()
            if marks("Document")["Word Wrap"]:
                break
            time.sleep(0.2)
        self.assertEqual(marks("Document")["Word Wrap"], 1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DUMP = sys.argv.pop(1)
    unittest.main(verbosity=2)
