#!/usr/bin/env python3
"""End-to-end: with two windows of one application, a command chosen in the pop-up acts in the
window in front, also after switching between the windows and to another application and back.

Needs TARNLOW_BIN and TARNLOW_E2E_OUT; CMake sets them."""

import re
import time
import unittest

from tarnlow_session import SessionTestCase, TarnlowDesktop, wait_until

# Long enough for the switch's rebuild and the reading ahead that follows it.
SETTLE = 2.0


class WindowsTest(SessionTestCase):

    def title(self, window):
        out = self.session.run(["xprop", "-id", str(window), "_NET_WM_NAME"]) or ""
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else None

    def activate(self, window):
        self.session.xdotool("windowactivate", "--sync", window)
        wait_until(lambda: self.session.desk.active_window_pid() is not None, 10, "an active window")
        time.sleep(SETTLE)

    def choose_new(self):
        """File > New through the pop-up, with the keyboard."""
        s = self.session
        s.move_pointer(600, 400)
        chosen = len(s.chosen())
        s.pop_up(lambda: s.xdotool("key", "alt+z"))
        s.xdotool("key", "Down")
        s.xdotool("key", "Right")
        wait_until(lambda: s.opened_menus("File"), 20, "the File menu")
        s.xdotool("key", "Return")
        wait_until(lambda: len(s.chosen()) > chosen, 20, "the chosen item")
        self.assertEqual(s.chosen()[-1], "New")
        wait_until(lambda: not s.visible_windows(), 10, "the pop-up to close")

    def act_in(self, window, others):
        """File > New in the pop-up opens a new document in the window, and only there."""
        before = {w: self.title(w) for w in [window] + others}
        self.choose_new()
        wait_until(lambda: self.title(window) != before[window], 20,
                   "a new document in window %#x (%s)" % (window, before[window]))
        for w in others:
            self.assertEqual(self.title(w), before[w], "window %#x left alone" % w)

    def test_commands_act_in_the_window_in_front(self):
        s = self.session = TarnlowDesktop(self.out, self.bin)
        s.start()
        mousepad = s.desk.app.pid
        first = s.window_ids(mousepad)[0]
        s.xdotool("type", "--delay", "10", "alpha")
        # A second window, with a text of its own.
        s.xdotool("key", "ctrl+shift+n")
        wait_until(lambda: len(s.window_ids(mousepad)) == 2, 30, "the second window")
        second = [w for w in s.window_ids(mousepad) if w != first][0]
        self.activate(second)
        s.xdotool("type", "--delay", "10", "beta")
        self.assertNotEqual(self.title(first), self.title(second))

        # B in front.
        self.act_in(second, [first])
        # A, B, another application, B.
        self.activate(first)
        self.act_in(first, [second])
        self.activate(second)
        calculator = s.desk.launch(["galculator"])
        s.desk.wait_for_menus(calculator.pid)
        time.sleep(SETTLE)
        self.activate(second)
        self.act_in(second, [first])


if __name__ == "__main__":
    unittest.main(verbosity=2)
