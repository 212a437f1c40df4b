#!/usr/bin/env python3
"""End-to-end: Tarnlow in the session's language. In a German session its own menu and the
shortcuts read as the desktop writes them in German; in a Hebrew one the pop-up opens mirrored,
to the left of the pointer, as Qt mirrors its own menus.

Needs TARNLOW_BIN (the program) and TARNLOW_E2E_OUT (the folder for logs and screenshots);
CMake sets them."""

import os
import unittest

from tarnlow_session import SessionTestCase, TarnlowDesktop, TarnlowError, wait_until


class LanguageTest(SessionTestCase):

    def start_in(self, locale, **settings):
        # LC_ALL first: whatever the test's own environment holds, Tarnlow gets this language.
        self.session = TarnlowDesktop(self.out, self.bin, settings=settings,
                                      tarnlow_env={"LC_ALL": locale, "LANG": locale, "LANGUAGE": ""})
        self.session.start()
        return self.session

    def has_german(self):
        """A build's translations, or an installed program's."""
        program = os.path.dirname(os.path.realpath(self.bin))
        return any(os.path.exists(os.path.join(program, "..", where, "translations", "tarnlow_de.qm"))
                   for where in ("resources", os.path.join("share", "tarnlow")))

    def test_german_session_speaks_german_with_the_german_key_names(self):
        if not self.has_german():
            self.skipTest("built without Qt's Linguist tools")
        s = self.start_in("de_DE.UTF-8", ShowKeyEquivalents=True)
        s.move_pointer(400, 300)
        s.pop_up(self.hot_key)
        s.xdotool("key", "Up")      # the last entry: our own menu
        s.xdotool("key", "Right")
        own = wait_until(lambda: s.opened_menus("Tarnlow"), 20, "Tarnlow's own menu")[-1]
        self.assertEqual(own, ["Über Tarnlow …", "Einstellungen …", "Beenden"])
        s.xdotool("key", "Escape")
        s.xdotool("key", "alt+f")   # File, by its access key
        file_menu = wait_until(lambda: s.opened_menus("File"), 20, "the File menu")[-1]
        s.screenshot("file-menu.png")
        self.assertIn("New [Strg+N]", file_menu)
        self.assertIn("New Window [Strg+Umschalt+N]", file_menu)
        s.close_menus()

    def test_hebrew_session_mirrors_the_pop_up(self):
        s = self.start_in("he_IL.UTF-8")
        s.move_pointer(700, 300)
        # As pop_up() does, but for a window that does not start at the pointer: the hot key is
        # grabbed a moment after the ready message, so an early press is repeated.
        for _ in range(3):
            self.hot_key()
            try:
                wait_until(lambda: s.popups(), 15, "the pop-up")
                break
            except TarnlowError:
                continue

        def mirrored():
            # Its top-right corner at the pointer.
            return [w for w in s.visible_windows() if abs(w[1] + w[3] - 700) <= 6 and abs(w[2] - 300) <= 6]
        wait_until(mirrored, 20, "the pop-up to the left of the pointer")
        s.screenshot("mirrored.png")
        s.xdotool("key", "Escape")


if __name__ == "__main__":
    unittest.main()
