#!/usr/bin/env python3
"""End-to-end: the hot key and the middle button pop the mirror up at the pointer over real
applications, and a command chosen in it runs in that application.

Needs TARNLOW_BIN (the program), TARNLOW_BUTTON_PROBE (a window that reports button presses)
and TARNLOW_E2E_OUT (the folder for logs and screenshots); CMake sets them."""

import os
import signal
import subprocess
import sys
import unittest

from tarnlow_session import (GALCULATOR_MENUS, MOUSEPAD_MENUS, SessionTestCase,
                             TarnlowError, top_menus, wait_until)


class PopupTest(SessionTestCase):

    def assert_popup_at_pointer(self, popup, window, pointer, menus):
        self.assertEqual(top_menus(popup), menus, popup)
        self.assertEqual(popup.titles[-2:], ["-", "Tarnlow"], popup)
        self.assertLessEqual(abs(popup.position[0] - pointer[0]), 1, popup)
        self.assertLessEqual(abs(popup.position[1] - pointer[1]), 1, popup)
        self.assertGreater(window[3], 40)
        self.assertGreater(window[4], 40)

    # -- the cases ------------------------------------------------------------------------------

    def test_hotkey_pops_up_mousepad_menus_at_pointer(self):
        s = self.start()
        pointer = s.move_pointer(420, 260)
        popup, window = s.pop_up(self.hot_key)
        s.screenshot("popup.png")
        self.assert_popup_at_pointer(popup, window, pointer, MOUSEPAD_MENUS)
        s.close_menus()
        # A second press opens it again, just as full.
        pointer = s.move_pointer(300, 400)
        popup, window = s.pop_up(self.hot_key)
        self.assert_popup_at_pointer(popup, window, pointer, MOUSEPAD_MENUS)
        s.close_menus()

    def test_keyboard_chooses_new_window(self):
        s = self.start(ShowKeyEquivalents=True)
        mousepad = s.desk.app.pid
        windows = len(s.window_ids(mousepad))
        s.move_pointer(400, 300)
        s.pop_up(self.hot_key)
        s.screenshot("popup.png")
        s.xdotool("key", "Down")
        s.xdotool("key", "Right")
        file_menu = wait_until(lambda: s.opened_menus("File"), 20, "the File menu")[-1]
        s.screenshot("file-menu.png")
        # Key equivalents in the desktop's notation.
        self.assertEqual(file_menu[:2], ["New [Ctrl+N]", "New Window [Ctrl+Shift+N]"], file_menu)
        s.xdotool("key", "Down")
        s.xdotool("key", "Return")
        wait_until(lambda: s.chosen(), 20, "the chosen item")
        self.assertEqual(s.chosen(), ["New Window"])
        wait_until(lambda: len(s.window_ids(mousepad)) > windows, 30,
                   "a new Mousepad window")
        wait_until(lambda: not s.visible_windows(), 10, "the pop-up to close")

    def test_switching_application_shows_its_menus(self):
        s = self.start()
        s.move_pointer(500, 300)
        popup, _ = s.pop_up(self.hot_key)
        self.assertEqual(top_menus(popup), MOUSEPAD_MENUS)
        s.close_menus()

        calculator = s.desk.launch(["galculator"])
        s.desk.wait_for_menus(calculator.pid)
        pointer = s.move_pointer(520, 320)
        # The mirror is rebuilt a moment after the switch; a press meanwhile waits for it.
        popup, window = s.pop_up(self.hot_key)
        s.screenshot("popup-galculator.png")
        self.assert_popup_at_pointer(popup, window, pointer, GALCULATOR_MENUS)
        s.close_menus()

    def test_application_is_named_as_its_desktop_entry_names_it(self):
        # xfce4-terminal's accessible name is its command and its menus fill only as they open:
        # the pop-up says so in the name its desktop entry gives, not its window's class.
        s = self.start(app=("xfce4-terminal", "--disable-server"))
        s.move_pointer(500, 300)
        s.pop_up(self.hot_key)
        s.xdotool("key", "Down")
        s.xdotool("key", "Right")
        file_menu = wait_until(lambda: s.opened_menus("File"), 20, "the File menu")[-1]
        self.assertEqual(file_menu, ["Xfce Terminal fills this menu only when it opens it"])
        s.close_menus()

    def test_middle_button_pops_up_and_reaches_application(self):
        s = self.start(EnableMouseButton=True, MouseButton=2)
        probe = s.desk.launch([os.environ["TARNLOW_BUTTON_PROBE"], "640", "360", "400", "300"],
                              name="probe")
        probe_log = lambda: open(os.path.join(s.out_dir, [
            n for n in os.listdir(s.out_dir) if n.startswith("app-probe")][0])).read()
        wait_until(lambda: "ready" in probe_log(), 20, "the probe window")
        pointer = s.move_pointer(700, 420)
        popup, window = s.pop_up(lambda: s.xdotool("click", "2"), attempts=1)
        s.screenshot("popup-middle-button.png")
        self.assert_popup_at_pointer(popup, window, pointer, MOUSEPAD_MENUS)
        wait_until(lambda: "press 2" in probe_log(), 10, "the press at the probe window")
        s.close_menus()
        # Other buttons are no trigger.
        count = len(s.popups())
        s.xdotool("click", "9")
        wait_until(lambda: "press 9" in probe_log(), 10, "button 9 at the probe window")
        self.assertEqual(len(s.popups()), count)
        self.assertFalse(s.visible_windows())
        probe.terminate()

    def test_disabled_hotkey_does_nothing(self):
        s = self.start(EnableHotkey=False, EnableMouseButton=True)
        # Tarnlow is up and serving its triggers: the middle button works.
        s.move_pointer(400, 300)
        s.pop_up(lambda: s.xdotool("click", "2"), attempts=1)
        s.screenshot("popup.png")
        s.close_menus()
        count = len(s.popups())
        s.xdotool("key", "alt+z")
        with self.assertRaises(TarnlowError):
            wait_until(lambda: len(s.popups()) > count or s.visible_windows(), 4,
                       "a pop-up that must not come")
        s.screenshot("no-popup.png")
        self.assertIsNone(s.tarnlow.poll())

    # -- the program's own life -----------------------------------------------------------------

    def test_quit_from_own_menu(self):
        s = self.start()
        s.move_pointer(400, 300)
        s.pop_up(self.hot_key)
        s.xdotool("key", "Up")      # the last entry: our own menu
        s.xdotool("key", "Right")
        own = wait_until(lambda: s.opened_menus("Tarnlow"), 20, "Tarnlow's own menu")[-1]
        s.screenshot("own-menu.png")
        self.assertEqual(own, ["About Tarnlow...", "Preferences...", "Quit"], own)
        s.xdotool("key", "Up")
        s.xdotool("key", "Return")
        self.assertEqual(wait_until(lambda: s.tarnlow.poll() is not None and [s.tarnlow.poll()],
                                    20, "Tarnlow to quit"), [0])
        self.assertEqual(s.chosen(), ["Quit"])

    def test_signals_quit_cleanly(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                s = self.start()
                s.tarnlow.send_signal(number)
                self.assertEqual(wait_until(
                    lambda: s.tarnlow.poll() is not None and [s.tarnlow.poll()], 20,
                    "Tarnlow to quit"), [0])
                s.stop()

    def test_second_launch_reopens_running_instance(self):
        s = self.start()
        self.assertFalse(s.visible_windows())
        second = subprocess.run([self.bin], env=s.desk.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(second.returncode, 0, second.stdout)
        # The running one shows its preferences window.
        window = wait_until(s.visible_windows, 20, "the preferences window")[0]
        s.screenshot("reopen.png")
        self.assertGreater(window[3], 100)
        # Tarnlow itself is now the active application: it mirrors nothing of itself and shows
        # its own menu at once.
        wait_until(lambda: s.desk.active_window_pid() == s.tarnlow.pid, 20,
                   "the preferences window to be active")
        s.move_pointer(200, 650)
        popup, _ = s.pop_up(self.hot_key, attempts=1, timeout=2)
        self.assertEqual(popup.titles, ["About Tarnlow...", "Preferences...", "Quit"])
        s.close_menus()
        self.assertIsNone(s.tarnlow.poll())


if __name__ == "__main__":
    unittest.main()
