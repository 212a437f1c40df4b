#!/usr/bin/env python3
"""Tarnlow in a KDE Plasma session on a headless KWin, as a KDE user meets it: KDE's global
shortcuts hold Tarnlow's shortcut under Tarnlow's own names while it runs and free it when it
quits, and with two windows of one application the pop-up presses into the one in front.

    test_kwin_session.py [unittest arguments]

with TARNLOW_BIN, TARNLOW_VIRTUAL_INPUT and TARNLOW_E2E_OUT in the environment. Run as root, it
goes on as the unprivileged test user.
"""

import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from wayland_desktop import KWinDesktop, become_test_user, reachable_folder, require_desktop  # noqa: E402
from tarnlow_session import (READY_MESSAGE, SessionTestCase, TarnlowDesktop, TarnlowError,  # noqa: E402
                             top_menus, wait_until)

MOUSEPAD_MENUS = ["File", "Edit", "Search", "View", "Document", "Help"]
# Alt+Z as a Qt key sequence, the way KDE's global shortcuts store it.
ALT_Z = 0x08000000 | 0x5A


class KWinSessionTest(SessionTestCase):
    default_out = "/tmp/tarnlow-kwin"

    def setUp(self):
        super().setUp()
        require_desktop(self, "kwin")

    def start(self, **settings):
        self.session = s = TarnlowDesktop(self.out, self.bin, settings=settings, desktop=KWinDesktop)
        s.start()
        wait_until(lambda: ALT_Z in self.tarnlow_keys(), 30, "Tarnlow's shortcut in KDE's list")
        return s

    # -- KDE's global shortcuts ---------------------------------------------------------------

    def global_accel(self, path, method, *args):
        done = subprocess.run(["dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                               "--dest=org.kde.kglobalaccel", path, method] + list(args),
                              env=self.session.desk.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)
        return done.stdout if done.returncode == 0 else ""

    def tarnlow_actions(self):
        """Tarnlow's actions as KDE's shortcut settings list them: (action, its name, the
        component's name, the keys)."""
        out = self.global_accel("/component/tarnlow",
                                "org.kde.kglobalaccel.Component.allShortcutInfos")
        actions = []
        for entry in re.findall(r"struct \{(.*?)\n\s*\}", out, re.S):
            texts = re.findall(r'string "([^"]*)"', entry)
            keys = re.search(r"array \[(.*?)\]", entry, re.S)
            actions.append((texts[0], texts[1], texts[3],
                            [int(k) for k in re.findall(r"int32 (-?\d+)", keys.group(1))]))
        return actions

    def tarnlow_keys(self):
        return [k for action in self.tarnlow_actions() for k in action[3]]

    def is_free(self, key):
        """Whether KDE would give the key to another application."""
        out = self.global_accel("/kglobalaccel", "org.kde.KGlobalAccel.isGlobalShortcutAvailable",
                                "int32:%d" % key, "string:another")
        return "boolean true" in out

    # -- driving ------------------------------------------------------------------------------

    def pop_up(self):
        """Alt+Z; the pop-up once it holds the keyboard."""
        s = self.session
        front = s.desk.active_window_pid()
        before = len(s.popups())
        s.desk.key("alt+z")
        wait_until(lambda: len(s.popups()) > before, 10, "the pop-up")
        wait_until(lambda: s.desk.active_window_pid() != front, 10, "the pop-up to take the keys")
        return s.popups()[before]

    # -- the cases ----------------------------------------------------------------------------

    def test_kde_holds_the_shortcut_while_tarnlow_runs_and_frees_it_at_quit(self):
        s = self.start()
        # KDE's settings show the shortcut under Tarnlow's names, and keep it from others.
        self.assertEqual(self.tarnlow_actions(), [("popup", "Pop up the menu", "Tarnlow", [ALT_Z])])
        self.assertFalse(self.is_free(ALT_Z))
        self.assertEqual(top_menus(self.pop_up()), MOUSEPAD_MENUS)
        s.desk.key("Escape")
        wait_until(lambda: s.desk.active_window_pid() == s.desk.app.pid, 10, "the focus back")
        subprocess.run([self.bin, "quit"], env=s.desk.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        wait_until(lambda: s.tarnlow.poll() is not None, 20, "Tarnlow to quit")
        self.assertEqual(s.tarnlow.returncode, 0)
        # The action stays listed, without keys; Alt+Z is the applications' again.
        self.assertEqual(self.tarnlow_actions(), [("popup", "Pop up the menu", "Tarnlow", [])])
        self.assertTrue(self.is_free(ALT_Z))
        # Started again, Tarnlow takes it back.
        s.tarnlow = s.desk.launch([self.bin], name="tarnlow")
        wait_until(lambda: s.log_text().count(READY_MESSAGE) >= 2, 60, "Tarnlow's start again")
        wait_until(lambda: ALT_Z in self.tarnlow_keys(), 30, "the shortcut taken again")
        self.assertEqual(top_menus(self.pop_up()), MOUSEPAD_MENUS)

    def test_with_two_windows_of_one_application_the_front_one_gets_the_press(self):
        s = self.start()
        desk = s.desk
        first = desk.frames(desk.app.pid)
        self.assertEqual(len(first), 1)
        desk.key("ctrl+shift+n")
        wait_until(lambda: len(desk.frames(desk.app.pid)) == 2, 15, "Mousepad's second window")
        second = [f for f in desk.frames(desk.app.pid) if f not in first]
        wait_until(lambda: desk.is_active(second[0]), 10, "the second window in front")
        # Back to the first window, as the user would; the press closes the window in front.
        desk.key("alt+Tab")
        wait_until(lambda: desk.is_active(first[0]), 10, "the first window in front again")
        self.pop_up()
        self.session.choose_by_search("close window", "File \u203a Close Window")
        try:
            wait_until(lambda: desk.frames(desk.app.pid) == second, 15, "the first window to close")
        except TarnlowError:
            self.fail("windows left: %r (first %r, second %r)"
                      % (desk.frames(desk.app.pid), first, second))


if __name__ == "__main__":
    out = reachable_folder(os.environ.get("TARNLOW_E2E_OUT", KWinSessionTest.default_out))
    os.environ["TARNLOW_E2E_OUT"] = out
    become_test_user([out], ["TARNLOW_BIN", "TARNLOW_VIRTUAL_INPUT"])
    unittest.main(verbosity=2)
