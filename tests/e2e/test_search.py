#!/usr/bin/env python3
"""End-to-end: typing in the pop-up over Geany searches the commands of its whole menu bar, and
the command chosen among the results runs in Geany.

Needs TARNLOW_BIN (the program), TARNLOW_DUMP (tarnlow-dump) and TARNLOW_E2E_OUT (the folder for
logs and screenshots); CMake sets them."""

import json
import os
import re
import subprocess
import time
import unittest

from tarnlow_session import SessionTestCase, TarnlowDesktop, wait_until

PYTHON = "Document \u203a Set Filetype \u203a Scripting Languages \u203a Python source file"


class SearchTest(SessionTestCase):

    def start(self, **settings):
        self.session = TarnlowDesktop(self.out, self.bin, app=("geany",), settings=settings)
        self.session.start()
        self.session.desk.wait_for_menus(self.session.desk.app.pid)
        return self.session

    def pop_up(self):
        s = self.session
        s.move_pointer(300, 200)
        s.pop_up(lambda: s.xdotool("key", "alt+z"))

    def searches(self):
        """Every shown set of results: (typed text, result titles)."""
        found = []
        for m in re.finditer(r'^tarnlow-menu: search "(.*)": (.*)$', self.session.log_text(), re.M):
            found.append((m.group(1), [t for t in m.group(2).split(" | ") if t]))
        return found

    def results_for(self, typed, containing):
        def shown():
            for text, titles in reversed(self.searches()):
                if text == typed and containing in titles:
                    return titles
            return None
        return wait_until(shown, 30, "results for %r holding %r" % (typed, containing))

    def python_checked(self):
        out = subprocess.run([os.environ["TARNLOW_DUMP"], "--pid", str(self.session.desk.app.pid),
                              "--search", "set filetype python source", "--json"],
                             env=self.session.desk.env, capture_output=True, text=True, timeout=60)
        results = json.loads(out.stdout)["results"]
        return [r["state"] for r in results if r["title"] == "Python source file"] == [1]

    def test_typing_finds_a_command_of_the_whole_menu_bar_and_runs_it(self):
        s = self.start()
        self.assertFalse(self.python_checked())
        self.pop_up()
        s.xdotool("type", "--delay", "60", "filetype py")
        titles = self.results_for("filetype py", PYTHON)
        time.sleep(0.3)
        s.screenshot("search.png")
        # Return chooses the highlighted result, the best one; Down moves on.
        for _ in range(titles.index(PYTHON)):
            s.xdotool("key", "Down")
        s.xdotool("key", "Return")
        wait_until(lambda: s.chosen(), 20, "the chosen command")
        self.assertEqual(s.chosen(), [PYTHON])
        wait_until(self.python_checked, 30, "Geany's document type to become Python")

        # Chosen once for this text, it comes first the next time.
        self.pop_up()
        before = len(self.searches())
        s.xdotool("type", "--delay", "60", "filetype py")
        wait_until(lambda: [t for t, _ in self.searches()[before:]].count("filetype py"), 30, "the results")
        self.assertEqual(self.results_for("filetype py", PYTHON)[0], PYTHON)
        s.close_menus()

    def test_typing_in_a_submenu_backspace_edits_escape_shows_the_menus_and_closes(self):
        s = self.start()
        self.pop_up()
        opened = len(s.opened_menus("Wickerly"))
        # Typing in an open submenu searches too.
        s.xdotool("key", "Down")
        s.xdotool("key", "Right")
        wait_until(lambda: s.opened_menus("File"), 20, "the File menu")
        s.xdotool("type", "--delay", "60", "savx")
        wait_until(lambda: any(t == "savx" for t, _ in self.searches()), 20, "the search for 'savx'")
        s.xdotool("key", "BackSpace")
        self.results_for("sav", "File \u203a Save As...")
        s.xdotool("key", "Escape")
        wait_until(lambda: len(s.opened_menus("Wickerly")) > opened, 20, "the menus again")
        self.assertEqual(s.opened_menus("Wickerly")[-1][:2], ["File", "Edit"])
        self.assertTrue(s.menu_windows())
        s.xdotool("key", "Escape")
        wait_until(lambda: not s.menu_windows(), 20, "the pop-up to close")
        self.assertEqual(s.chosen(), [])

    def line_wrapping(self):
        """The check mark of Geany's Document › Line Wrapping, read afresh."""
        out = subprocess.run([os.environ["TARNLOW_DUMP"], "--pid", str(self.session.desk.app.pid),
                              "--json", "--depth", "2"],
                             env=self.session.desk.env, capture_output=True, text=True, timeout=60)
        document = next(i for i in json.loads(out.stdout)["items"] if i["title"] == "Document")
        return next(i["state"] for i in document["items"] if i["title"] == "Line Wrapping")

    def choose_line_wrapping(self, *keys):
        """Document's access key, then Line Wrapping's, each when its menu is open."""
        s = self.session
        s.xdotool("key", keys[0])
        wait_until(lambda: s.opened_menus("Document"), 20, "the Document menu")
        s.xdotool("key", keys[1])
        wait_until(lambda: s.chosen(), 20, "the chosen command")
        self.assertEqual(s.chosen(), ["Line Wrapping"])

    def test_with_type_to_search_off_the_letters_are_the_access_keys(self):
        s = self.start(TypeToSearch=False)
        self.assertEqual(self.line_wrapping(), 0)
        self.pop_up()
        self.choose_line_wrapping("d", "l")
        self.assertEqual(self.searches(), [])
        wait_until(lambda: self.line_wrapping() == 1, 30, "Geany's line wrapping on")

    def test_while_typing_searches_alt_and_the_letter_chooses_the_access_key(self):
        s = self.start()
        self.pop_up()
        s.xdotool("key", "d")
        wait_until(lambda: any(t == "d" for t, _ in self.searches()), 20, "the search for 'd'")
        s.xdotool("key", "Escape")
        wait_until(lambda: len(s.opened_menus("Wickerly")) > 1, 20, "the menus again")
        searched = len(self.searches())
        self.choose_line_wrapping("alt+d", "alt+l")
        self.assertEqual(len(self.searches()), searched)
        wait_until(lambda: self.line_wrapping() == 1, 30, "Geany's line wrapping on")

if __name__ == "__main__":
    unittest.main()
