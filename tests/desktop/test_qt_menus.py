#!/usr/bin/env python3
"""tarnlow-dump against a Qt application (qt_menu_app) on a virtual desktop: Qt's shape of menus
(an item holding its menu) and key bindings ("Ctrl+Shift+N") come through, a press reaches the
real item, and the reading leaves the application running.

    test_qt_menus.py PATH/TO/tarnlow-dump PATH/TO/qt_menu_app [unittest arguments]
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from virtual_desktop import VirtualDesktop  # noqa: E402

DUMP = APP = None


class QtMenusTest(unittest.TestCase):
    def setUp(self):
        self.log = tempfile.NamedTemporaryFile(prefix="qt-menu-app-", delete=False)
        self.addCleanup(os.unlink, self.log.name)
        self.desk = VirtualDesktop(app=[APP], extra_env={"QT_MENU_APP_LOG": self.log.name,
                                                         "QT_QPA_PLATFORM": "xcb"})
        self.desk.start()
        self.addCleanup(self.desk.stop)

    def dump(self, *args):
        return subprocess.run([DUMP] + list(args), env=self.desk.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)

    def test_the_name_is_the_desktop_entrys(self):
        folder = os.path.join(self.desk.env["XDG_DATA_HOME"], "applications")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "org.example.QtMenus.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Qt Menus\nName[de]=Qt-Menüs\nExec=%s --new\n"
                        "[Desktop Action other]\nName=Other\nExec=%s\n" % (APP, APP))
        for language, name in (("C.UTF-8", "Qt Menus"), ("de_DE.UTF-8", "Qt-Menüs")):
            done = subprocess.run([DUMP, "--json", "--depth", "1"], env=dict(self.desk.env, LC_ALL=language),
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            self.assertEqual(json.loads(done.stdout.decode())["app"], name)
        # A tool picks it by that name too.
        done = subprocess.run([DUMP, "--name", "qt menus", "--json", "--depth", "1"], env=self.desk.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(json.loads(done.stdout.decode())["app"], "Qt Menus")

    def test_qt_menus_come_through(self):
        done = self.dump("--json", "--show-key-equivalents")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        tree = json.loads(done.stdout.decode())
        # Without a desktop entry, the name the application gave itself, as it stands.
        self.assertEqual(tree["app"], "qt-menu-app")
        self.assertEqual([i["title"] for i in tree["items"]], ["File", "Edit"])
        items = tree["items"][0]["items"]
        self.assertEqual([(i["title"], i["separator"]) for i in items],
                         [("New", False), ("New Window", False), ("", True), ("Open Recent", False),
                          ("Word Wrap", False), ("Reload", False), ("Fullscreen", False)])
        f = {i["title"]: i for i in items}
        self.assertEqual((f["New"]["key"], f["New"]["mask"]), ("n", 0x100000))
        self.assertEqual((f["New Window"]["key"], f["New Window"]["mask"]), ("n", 0x120000))
        self.assertEqual((f["Fullscreen"]["key"], f["Fullscreen"]["mask"]), ("\uf70e", 0))
        self.assertEqual([i["title"] for i in f["Open Recent"]["items"]], ["Clear History"])
        self.assertEqual(f["Open Recent"]["key"], "", "the mnemonic Alt+R is no shortcut")
        # Access keys: what Qt gives for an entry without a shortcut (Alt and the letter).
        self.assertEqual([i["access"] for i in tree["items"]], ["f", "e"])
        self.assertEqual(f["Open Recent"]["access"], "r")
        self.assertEqual(f["Word Wrap"]["state"], 1)
        self.assertFalse(f["Reload"]["enabled"])
        edit = {i["title"]: i for i in tree["items"][1]["items"]}
        self.assertEqual((edit["Line Up"]["key"], edit["Line Up"]["mask"]), ("\uf700", 0x80000))
        # Keys and modifiers as the application means them: Del is the forward Delete key, Meta
        # is Super (Control in the mask), a keypad key is the key itself.
        for title, key, mask in [("Delete", "\uf728", 0), ("Overwrite", "\uf727", 0), ("Screenshot", "\uf72e", 0),
                                 ("Launcher", " ", 0x40000), ("Everything", "k", 0x1E0000),
                                 ("Far Key", "\uf711", 0x20000), ("Keypad Plus", "+", 0x100000)]:
            self.assertEqual((edit[title]["key"], edit[title]["mask"]), (key, mask), title)
        # A submenu that reads empty is only said to be empty.
        self.assertEqual([(i["title"], i["enabled"]) for i in edit["Recent Projects"]["items"]], [("Empty", False)])
        self.assertIsNone(self.desk.app.poll(), "the application still runs")

    def test_press_reaches_the_qt_item(self):
        done = self.dump("--press", "Edit>Select All")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.log.name) as f:
                if f.read().splitlines() == ["Select All"]:
                    break
            time.sleep(0.1)
        with open(self.log.name) as f:
            self.assertEqual(f.read().splitlines(), ["Select All"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    DUMP = sys.argv.pop(1)
    APP = sys.argv.pop(1)
    unittest.main(verbosity=2)
