#!/usr/bin/env python3
"""End-to-end: with two windows of one application, a command chosen in the pop-up acts in the
window in front, also after switching between the windows and to another application and back.

Needs TARNLOW_BIN and TARNLOW_E2E_OUT; CMake sets them."""

import ctypes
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

    def tell_in_front(self, window):
        """Sets the root window's _NET_ACTIVE_WINDOW to the window, as the window manager does
        before the application learns that its window is active, and leaves the keyboard alone."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.session.desk.env["DISPLAY"].encode())
        self.assertTrue(display, "the virtual display")
        xa_window, replace = 33, 0
        value = (ctypes.c_ulong * 1)(window)  # format 32 travels as longs
        x11.XChangeProperty(display, x11.XDefaultRootWindow(display),
                            x11.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0), xa_window, 32, replace,
                            value, 1)
        x11.XCloseDisplay(display)
        wait_until(lambda: "%#x" % window in (self.session.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]) or ""),
                   10, "window %#x told in front" % window)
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
        # B told in front while A still holds the keyboard and the bridge calls A active: the
        # window in front is the one the window manager names.
        self.activate(first)
        self.tell_in_front(second)
        self.act_in(second, [first])


if __name__ == "__main__":
    unittest.main(verbosity=2)
