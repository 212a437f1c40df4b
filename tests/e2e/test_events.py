#!/usr/bin/env python3
"""End-to-end: Tarnlow keeps up with the desktop. It is ready whatever is in front when it
starts, a switch never holds up a trigger, and no press of the hot key is lost.

Needs TARNLOW_BIN and TARNLOW_E2E_OUT; CMake sets them."""

import subprocess
import time
import unittest

from tarnlow_session import (GALCULATOR_MENUS, MOUSEPAD_MENUS, SessionTestCase, top_menus,
                             wait_until)


class EventsTest(SessionTestCase):

    def activate(self, window):
        self.session.xdotool("windowactivate", "--sync", window)

    def test_ready_on_an_empty_desktop_and_over_a_window_without_menus(self):
        s = self.start(app=None)
        s.move_pointer(300, 300)
        popup, _ = s.pop_up(self.hot_key)
        self.assertEqual(popup.titles, ["No window is in front", "-", "Tarnlow"])
        s.close_menus()

        s.desk.launch(["xmessage", "-geometry", "+500+300", "No menus here."])
        # xmessage names no process on its window: find it by its class.
        window = wait_until(lambda: (s.run(["xdotool", "search", "--onlyvisible", "--class",
                                            "Xmessage"]) or "").split(), 20, "the xmessage window")
        self.activate(window[0])
        s.move_pointer(320, 320)
        popup, _ = s.pop_up(self.hot_key)
        s.screenshot("popup-xmessage.png")
        self.assertEqual(len(popup.titles), 3, popup)
        # xmessage is not on the accessibility bus: whether it has menus cannot be told.
        self.assertEqual(popup.titles[0], "Xmessage does not show its menus to accessibility tools", popup)
        self.assertEqual(popup.titles[1:], ["-", "Tarnlow"])
        s.close_menus()

    def test_first_press_after_leaving_the_preferences_is_not_lost(self):
        s = self.start()
        mousepad = s.desk.window_ids(s.desk.app.pid)[0]
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                # A second launch shows the running Tarnlow's preferences window in front.
                subprocess.run([self.bin], env=s.desk.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
                wait_until(lambda: s.desk.active_window_pid() == s.tarnlow.pid, 20,
                           "the preferences window in front")
                self.activate(mousepad)
                s.move_pointer(400, 300)
                popup, _ = s.pop_up(self.hot_key, attempts=1, timeout=5)
                self.assertEqual(top_menus(popup), MOUSEPAD_MENUS, popup)
                s.close_menus()

    def test_a_press_right_after_a_switch_shows_the_new_windows_menus(self):
        s = self.start()
        mousepad = s.desk.window_ids(s.desk.app.pid)[0]
        calculator = s.desk.launch(["galculator"])
        s.desk.wait_for_menus(calculator.pid)
        galculator = s.desk.window_ids(calculator.pid)[0]
        for window, menus in ((mousepad, MOUSEPAD_MENUS), (galculator, GALCULATOR_MENUS),
                              (mousepad, MOUSEPAD_MENUS)):
            self.activate(window)
            time.sleep(0.05)
            s.move_pointer(450, 350)
            popup, _ = s.pop_up(self.hot_key, attempts=1, timeout=5)
            self.assertEqual(top_menus(popup), menus, popup)
            s.close_menus()

    def test_a_trigger_right_after_a_pop_up_closed_is_not_lost(self):
        s = self.start(EnableMouseButton=True, MouseButton=2)
        s.move_pointer(400, 300)
        for trigger in ("alt+z", "button2"):
            with self.subTest(trigger=trigger):
                s.pop_up(lambda: s.burst(trigger))
                for _ in range(5):
                    before = len(s.popups())
                    time.sleep(0.3)
                    # The trigger reaches the server while the pop-up is still closing.
                    s.burst("Escape", trigger)
                    wait_until(lambda: len(s.popups()) > before, 5, "the pop-up again")
                    popup = s.popups()[before]
                    self.assertEqual(top_menus(popup), MOUSEPAD_MENUS, popup)
                    wait_until(lambda: s.popup_window_at(popup.position), 5, "its window")
                s.close_menus()

    def test_entries_show_the_states_of_the_applications_own_menu(self):
        s = self.start()
        # Text on the clipboard and none selected: Paste and Select All are enabled in
        # Mousepad's own Edit menu, Cut and Copy are not.
        s.xdotool("type", "--delay", "10", "hello world")
        s.xdotool("key", "ctrl+a")
        s.xdotool("key", "ctrl+c")
        s.xdotool("key", "End")
        time.sleep(1)
        s.move_pointer(400, 300)
        s.pop_up(self.hot_key)
        for key in ("Down", "Down", "Right"):
            s.xdotool("key", key)
        wait_until(lambda: s.opened_menus("Edit"), 10, "the Edit menu")
        disabled = wait_until(lambda: s.disabled_entries("Edit"), 10, "the Edit menu's states")[-1]
        s.screenshot("edit-menu.png")
        self.assertIn("Cut", disabled)
        self.assertIn("Copy", disabled)
        self.assertNotIn("Paste", disabled)
        self.assertNotIn("Select All", disabled)
        s.close_menus()


if __name__ == "__main__":
    unittest.main()
