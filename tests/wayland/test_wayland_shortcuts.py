#!/usr/bin/env python3
"""Tarnlow's shortcut as the desktop holds it, on a headless sway, GNOME Shell or KWin: the
desktop's own key press pops the menu up (sway over its IPC, GNOME running `tarnlow popup`,
KDE's global shortcuts telling Tarnlow over D-Bus), a changed shortcut acts and the old one no
longer does, nothing is left behind at quit; on sway the binding survives a reload of its
config, and a mouse button is bound too.

    test_wayland_shortcuts.py sway|gnome|kwin [unittest arguments]

with TARNLOW_BIN, TARNLOW_VIRTUAL_INPUT and TARNLOW_E2E_OUT in the environment. Run as root, it
goes on as the unprivileged test user.
"""

import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from wayland_desktop import DESKTOPS, become_test_user, require_desktop  # noqa: E402
from tarnlow_session import (READY_MESSAGE, SessionTestCase, TarnlowDesktop, TarnlowError,  # noqa: E402
                             settings_text, top_menus, wait_until)

DESKTOP = None
MOUSEPAD_MENUS = ["File", "Edit", "Search", "View", "Document", "Help"]
# Ctrl+Shift+M: virtual key 0x2E with Command and Shift.
FRONT_WINDOW = "tarnlow: front window: process"
REBOUND = "sway reloaded its config: Tarnlow's bindings are made again."
CTRL_SHIFT_M = {"TriggerCharacterUInt": 0x2E, "TriggerModifiers": 0x120000, "NewTrigger": "Ctrl+Shift+M"}


class WaylandShortcutsTest(SessionTestCase):
    default_out = "/tmp/tarnlow-wayland"

    def setUp(self):
        super().setUp()
        require_desktop(self, DESKTOP)

    def start(self, **settings):
        self.session = s = TarnlowDesktop(self.out, self.bin, settings=settings, desktop=DESKTOPS[DESKTOP])
        s.start()
        self.wait_for_front_window(1)
        return s

    def wait_for_front_window(self, starts):
        """Until Tarnlow (started `starts` times) knows the window in front."""
        s = self.session
        wait_until(lambda: s.log_text().count(FRONT_WINDOW) >= starts, 30, "the window in front")

    def restart_tarnlow(self, **settings):
        """Quits Tarnlow and starts it again with other settings."""
        s = self.session
        subprocess.run([self.bin, "quit"], env=s.desk.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        wait_until(lambda: s.tarnlow.poll() is not None, 20, "Tarnlow to quit")
        s.settings.update(settings)
        with open(os.path.join(s.desk.env["XDG_CONFIG_HOME"], "tarnlow", "settings.conf"), "w") as f:
            f.write(settings_text(s.settings))
        # Counted before the launch: the new instance may be ready before the next look.
        starts = s.log_text().count(READY_MESSAGE) + 1
        s.tarnlow = s.desk.launch([self.bin], name="tarnlow")
        wait_until(lambda: s.log_text().count(READY_MESSAGE) >= starts, 60, "Tarnlow's start again")
        self.wait_for_front_window(starts)

    def pops_up(self, *press, timeout=5):
        """Whether pressing the keys (or a mouse button, an int) brings a pop-up of the whole
        menu bar; the pop-up is closed again."""
        s = self.session
        before = len(s.popups())
        for item in press:
            s.desk.click(item) if isinstance(item, int) else s.desk.key(item)
        try:
            wait_until(lambda: len(s.popups()) > before, timeout, "the pop-up")
        except TarnlowError:
            return False
        self.assertEqual(top_menus(s.popups()[before]), MOUSEPAD_MENUS)
        self.close_pop_up()
        return True

    def close_pop_up(self):
        s = self.session
        closed = s.log_text().count("tarnlow-menu: closed after")
        time.sleep(0.3)
        s.desk.key("Escape")
        wait_until(lambda: s.log_text().count("tarnlow-menu: closed after") > closed, 10, "the close")
        time.sleep(0.5)

    def pops_up_once_taken_up(self, keys):
        """Whether the keys pop the menu up once the desktop has taken up the binding: Tarnlow
        binds it a moment after its start, GNOME's daemon grabs a new entry of its list a moment
        after it is written, sway has Tarnlow's binding again a moment after a reload; a press
        before is lost, and pressed again. A press taken only slowly (sway busy with its reload)
        brings its pop-up after the one of a later press: such pop-ups are let come and closed,
        so that no later step takes them for its own."""
        s = self.session
        first = len(s.popups())
        presses = 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            presses += 1
            if self.pops_up(keys, timeout=1):
                while len(s.popups()) < first + presses:
                    shown = len(s.popups())
                    try:
                        wait_until(lambda: len(s.popups()) > shown, 3, "a slow press's pop-up")
                    except TarnlowError:
                        break  # the earlier presses were lost
                    self.close_pop_up()
                return True
        return False

    def gnome_entries(self):
        out = subprocess.run(["gsettings", "get", "org.gnome.settings-daemon.plugins.media-keys",
                              "custom-keybindings"], env=self.session.desk.env, capture_output=True,
                             text=True, timeout=30).stdout
        return out.strip()

    def test_the_desktop_holds_the_shortcut_set_in_the_preferences(self):
        self.start()
        started = time.monotonic()
        self.assertTrue(self.pops_up_once_taken_up("alt+z"))
        print("first pop-up %.1f s after the start" % (time.monotonic() - started), file=sys.stderr)
        self.assertTrue(self.pops_up("alt+z"))
        if DESKTOP == "gnome":
            self.assertIn("tarnlow", self.gnome_entries())
        self.restart_tarnlow(**CTRL_SHIFT_M)
        self.assertTrue(self.pops_up_once_taken_up("ctrl+shift+m"))
        self.assertFalse(self.pops_up("alt+z", timeout=3))
        # No shortcut: the desktop holds nothing for Tarnlow.
        self.restart_tarnlow(EnableHotkey=False)
        self.assertFalse(self.pops_up("ctrl+shift+m", timeout=3))
        if DESKTOP == "gnome":
            self.assertNotIn("tarnlow", self.gnome_entries())

    def test_sway_binds_again_after_a_reload_and_binds_the_mouse_button(self):
        if DESKTOP != "sway":
            self.skipTest("sway alone binds a mouse button")
        s = self.start(EnableMouseButton=True, MouseButton=2)
        s.desk.move_pointer(400, 300)
        self.assertTrue(self.pops_up_once_taken_up("alt+z"))
        s.desk.swaymsg("reload")
        # Bound again once Tarnlow has heard of the reload; a press taken then is not lost, and
        # is not pressed again (a press made before would bring its pop-up late, in a later step).
        wait_until(lambda: REBOUND in s.log_text(), 20, "the bindings made again")
        self.assertTrue(self.pops_up("alt+z", timeout=15))
        self.assertTrue(self.pops_up(2))
        # Another button: the middle one is the application's again.
        self.restart_tarnlow(MouseButton=3)
        self.assertFalse(self.pops_up(2, timeout=3))


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in DESKTOPS:
        sys.exit(__doc__)
    DESKTOP = sys.argv.pop(1)
    out = os.path.join(os.environ.get("TARNLOW_E2E_OUT", WaylandShortcutsTest.default_out), DESKTOP)
    os.environ["TARNLOW_E2E_OUT"] = out
    become_test_user([out], ["TARNLOW_BIN", "TARNLOW_VIRTUAL_INPUT"])
    unittest.main(verbosity=2)
