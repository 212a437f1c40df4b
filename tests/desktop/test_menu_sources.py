#!/usr/bin/env python3
"""tarnlow-dump against applications whose menus the accessibility bus does not tell whole, on a
virtual desktop: entries Geany hides are left out; the check marks of menus made from a GTK
menu model (Mousepad) come from the application's actions, and the menus it fills only as they
open are filled through that model; menus Firefox fills only when they open are opened there to be read,
and closed again, leaving the keyboard where it was; those of xfce4-terminal say that it fills
them only when they open.

    test_menu_sources.py PATH/TO/tarnlow-dump [unittest arguments]
"""

import json
import os
import shutil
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

    def mapped_windows(self, pid):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                              env=self.desk.env, stdout=subprocess.PIPE, timeout=30)
        return len(done.stdout.split())

    def press_opens_a_window(self, pid, path):
        windows = len(self.desk.window_ids(pid))
        done = self.dump("--press", path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        deadline = time.monotonic() + 20
        while len(self.desk.window_ids(pid)) <= windows and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(self.desk.window_ids(pid)), windows + 1)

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


class TemplatesTest(DumpTest):
    app = None

    def setUp(self):
        super().setUp()
        # Mousepad's templates folder, as the session names it, with one template.
        templates = os.path.join(self.desk.log_dir, "templates")
        os.makedirs(templates, exist_ok=True)
        with open(os.path.join(templates, "Letter.txt"), "w") as f:
            f.write("Dear\n")
        with open(os.path.join(self.desk.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_TEMPLATES_DIR="%s"\n' % templates)
        self.desk.wait_for_menus(self.desk.launch(["mousepad"]).pid)

    def test_a_menu_its_model_fills_on_opening_is_filled(self):
        # File > New From Template names a submenu action: Mousepad fills it as it opens, and
        # setting the action fills it without opening it.
        done = self.dump("--json")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        dump = json.loads(done.stdout.decode())
        self.assertEqual(dump["app"], "Mousepad")
        self.assertEqual(list(self.menu(dump["items"], "File", "New From Template")), ["Letter"])
        # Pressed through the mirror, the template opens.
        done = self.dump("--press", "File > New From Template > Letter")
        self.assertEqual(done.returncode, 0, done.stderr.decode())


class FilledWhenOpenedTest(DumpTest):
    app = ["xfce4-terminal"]

    def test_gtk_menus_filled_when_opened_say_so(self):
        pid = self.desk.app.pid
        before = self.mapped_windows(pid)
        top = self.menus()
        self.assertEqual([i["title"] for i in top], ["File", "Edit", "View", "Terminal", "Tabs", "Help"])
        notice = "Xfce Terminal fills this menu only when it opens it"  # the name its desktop entry gives
        for title in ("File", "Edit", "View", "Terminal", "Help"):
            entries = self.menu(top, title)
            self.assertEqual(list(entries), [notice], title)
            self.assertFalse(entries[notice]["enabled"])
        self.assertIn("Move Tab Left", self.menu(top, "Tabs"), "a menu it keeps filled is read as it is")
        # Nothing was opened in the application: its keyboard still reaches Tarnlow's hot key.
        self.assertEqual(self.mapped_windows(pid), before)


class HiddenEntriesTest(DumpTest):
    app = ["geany"]

    def test_entries_the_application_hides_are_left_out(self):
        # Geany keeps an entry named "invisible" in Document > Set Filetype that its own menu
        # never shows.
        top = self.menus()
        entries = self.menu(top, "Document", "Set Filetype")
        self.assertNotIn("invisible", entries)
        self.assertIn("Programming Languages", entries)
        # Its Recent Files, empty on a new desktop, is only said to be so: nothing tells that
        # Geany fills it as it opens.
        self.assertEqual(list(self.menu(top, "File", "Recent Files")), ["Empty"])


class GeckoTest(DumpTest):
    app = None

    def setUp(self):
        super().setUp()
        profile = os.path.join(self.desk.log_dir, "profile")
        os.makedirs(profile, exist_ok=True)
        self.firefox = self.desk.launch(["firefox-esr", "--no-remote", "--new-instance", "-profile", profile,
                                         "about:blank"])
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            done = self.dump("--json", "--depth", "1")
            if done.returncode == 0 and "Bookmarks" in done.stdout.decode():
                return
            time.sleep(0.5)
        self.fail("Firefox's menus did not appear")

    def test_menus_filled_when_opened_are_opened_to_be_read(self):
        # The keyboard in the address bar.
        address = "combo box: Search or enter address"
        subprocess.run(["xdotool", "key", "ctrl+l"], env=self.desk.env, timeout=30)
        deadline = time.monotonic() + 10
        while self.firefox_focus() != address and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.firefox_focus(), address)
        top = self.menus()
        self.assertEqual([i["title"] for i in top],
                         ["File", "Edit", "View", "History", "Bookmarks", "Tools", "Help"])
        self.assertIn("New Tab", self.menu(top, "File"))
        self.assertIn("Quit", self.menu(top, "File"))
        self.assertIn("About Firefox", self.menu(top, "Help"))
        # A submenu, opened while its menu was open.
        self.assertIn("Zoom In", self.menu(top, "View", "Zoom"))
        # Every menu opened to be read was closed again (Firefox takes down a closed menu's
        # window a moment after the close).
        deadline = time.monotonic() + 5
        while self.mapped_windows(self.firefox.pid) > 1 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.mapped_windows(self.firefox.pid), 1)
        # Its menu bar, hidden until Alt is pressed, is hidden again.
        deadline = time.monotonic() + 5
        while self.firefox_menu_bar_showing() != "False" and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.firefox_menu_bar_showing(), "False")
        # And the keyboard is where it was.
        self.assertEqual(self.firefox_focus(), address)
        self.press_opens_a_window(self.firefox.pid, "File > New Window")

    def firefox_focus(self):
        """The role and name of what has the keyboard in Firefox's window."""
        probe = (
            "import pyatspi\n"
            "app = next(a for a in pyatspi.Registry.getDesktop(0) if a and a.name == 'Firefox')\n"
            "c = app[0].queryCollection()\n"
            "rule = c.createMatchRule(pyatspi.StateSet(pyatspi.STATE_FOCUSED), c.MATCH_ALL, '', c.MATCH_NONE, [],\n"
            "                         c.MATCH_NONE, '', c.MATCH_NONE, False)\n"
            "found = c.getMatches(rule, c.SORT_ORDER_CANONICAL, 1, True)\n"
            "print('%s: %s' % (found[0].getRoleName(), found[0].name) if found else 'nothing')\n")
        done = subprocess.run(["/usr/bin/python3", "-c", probe], env=self.desk.env, capture_output=True, timeout=60)
        return done.stdout.decode().strip() or done.stderr.decode()

    def firefox_menu_bar_showing(self):
        probe = (
            "import pyatspi\n"
            "def bar(a, d=0):\n"
            "    if a.getRole() == pyatspi.ROLE_MENU_BAR: return a\n"
            "    for c in (a if d < 14 else []):\n"
            "        b = c and bar(c, d + 1)\n"
            "        if b: return b\n"
            "app = next(a for a in pyatspi.Registry.getDesktop(0) if a and a.name == 'Firefox')\n"
            "print(bar(app).getState().contains(pyatspi.STATE_SHOWING))\n")
        done = subprocess.run(["/usr/bin/python3", "-c", probe], env=self.desk.env, capture_output=True, timeout=60)
        return done.stdout.decode().strip() or done.stderr.decode()


@unittest.skipUnless(shutil.which("featherpad"), "FeatherPad is not installed")
class QtHiddenEntriesTest(DumpTest):
    app = ["featherpad"]

    def test_entries_qt5_hides_are_left_out(self):
        # Qt 5 marks no entry of a closed menu visible; those FeatherPad hides have no place on
        # screen.
        top = self.menus()
        file = self.menu(top, "File")
        self.assertIn("Save As", file)
        self.assertNotIn("Run", file)
        self.assertNotIn("Document Properties", file)
        edit = self.menu(top, "Edit")
        self.assertIn("Undo", edit)
        self.assertNotIn("Edit", edit)


LIBREOFFICE = "/usr/lib/libreoffice/program/soffice"
# Without its GTK platform LibreOffice is not on the accessibility bus.
LIBREOFFICE_GTK = "/usr/lib/libreoffice/program/libvclplug_gtk3lo.so"


@unittest.skipUnless(os.path.exists(LIBREOFFICE) and os.path.exists(LIBREOFFICE_GTK),
                     "LibreOffice Writer (libreoffice-writer, libreoffice-gtk3) is not installed")
class LibreOfficeTest(DumpTest):
    app = None

    def setUp(self):
        super().setUp()
        profile = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "libreoffice-profile")
        self.desk.launch([LIBREOFFICE, "--writer", "--norestore", "--nologo",
                          "-env:UserInstallation=file://" + profile], extra_env={"SAL_USE_VCLPLUGIN": "gtk3"})
        # Its process is a launcher's child, and its first start restarts it: found by name.
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            done = self.dump("--name", "soffice", "--json", "--depth", "1")
            if done.returncode == 0 and '"View"' in done.stdout.decode():
                return
            time.sleep(0.5)
        self.fail("LibreOffice's menus did not appear")

    def test_the_menus_libreoffice_shows(self):
        done = self.dump("--name", "soffice", "--json", "--show-key-equivalents")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        top = json.loads(done.stdout.decode())["items"]
        self.assertEqual([i["title"] for i in top][:3], ["File", "Edit", "View"])
        # Its other menu bar, which takes no room on screen, has document management entries
        # in File and other shortcuts.
        file = self.menu(top, "File")
        for hidden in ("Check Out", "Cancel Checkout", "Check In..."):
            self.assertNotIn(hidden, file)
        self.assertIn("Open...", file)
        marks = self.menu(top, "View")["Formatting Marks"]
        self.assertEqual((marks["key"], marks["mask"]), ("\uf70d", 0x100000), "Ctrl+F10")
        # The key of Insert > Formatting Mark > Insert Non-breaking Space is the space bar.
        space = self.menu(top, "Insert", "Formatting Mark")["Insert non-breaking space"]
        self.assertEqual((space["key"], space["mask"]), (" ", 0x120000), "Ctrl+Shift+Space")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DUMP = sys.argv.pop(1)
    unittest.main(verbosity=2)
