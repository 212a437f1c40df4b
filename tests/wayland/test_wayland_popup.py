#!/usr/bin/env python3
"""Tarnlow in a Wayland session, on a headless sway, GNOME Shell or KWin, over native Wayland
applications (Mousepad, GTK 3; qt_menu_app, Qt 6), driven with the virtual keyboard and pointer
as a user would: Alt+Z, the shortcut Tarnlow registers with the desktop itself.

    test_wayland_popup.py sway|gnome|kwin mousepad|qt [unittest arguments]

with TARNLOW_BIN, TARNLOW_VIRTUAL_INPUT, QT_MENU_APP and TARNLOW_E2E_OUT in the environment.
Run as root, it goes on as the unprivileged test user.
"""

import os
import re
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from wayland_desktop import DESKTOPS, become_test_user, reachable_folder, require_desktop  # noqa: E402
from tarnlow_session import SessionTestCase, TarnlowError, top_menus, wait_until  # noqa: E402

DESKTOP = APP = None
MOUSEPAD_MENUS = ["File", "Edit", "Search", "View", "Document", "Help"]
QT_MENUS = ["File", "Edit"]
APPS = {"mousepad": {"menus": MOUSEPAD_MENUS}, "qt": {"menus": QT_MENUS}}
OTHER = {"mousepad": "qt", "qt": "mousepad"}
ATSPI_ROLE_MENU_BAR = 34
ATSPI_ROLE_TEXT = 61


class WaylandPopupTest(SessionTestCase):
    default_out = "/tmp/tarnlow-wayland"

    def setUp(self):
        super().setUp()
        require_desktop(self, DESKTOP)
        self.qt_log = tempfile.NamedTemporaryFile(prefix="qt-menu-app-", delete=False)
        self.addCleanup(os.unlink, self.qt_log.name)

    def argv(self, app):
        return ["mousepad"] if app == "mousepad" else [os.environ["QT_MENU_APP"]]

    def start(self, apps=None, **settings):
        apps = apps or [APP]
        self.session = s = self._session(apps[0], settings)
        s.start()
        self.pids = {apps[0]: s.desk.app.pid}
        for app in apps[1:]:
            proc = s.desk.launch(self.argv(app))
            s.desk.wait_for_menus(proc.pid)
            self.pids[app] = proc.pid
        return s

    def _session(self, app, settings):
        from tarnlow_session import TarnlowDesktop
        session = TarnlowDesktop(self.out, self.bin, app=self.argv(app), settings=settings,
                                 desktop=DESKTOPS[DESKTOP])
        session.desk.extra_env["QT_MENU_APP_LOG"] = self.qt_log.name
        return session

    # -- driving ------------------------------------------------------------------------------

    def pop_up(self, keys="alt+z", attempts=3):
        """Presses the shortcut; returns the pop-up once it holds the keyboard (the window in
        front is no longer active). Tarnlow registers its shortcut a moment after its ready
        message, so an early press may reach the application instead; it is then pressed
        again."""
        s = self.session
        front = s.desk.active_window_pid()
        before = len(s.popups())
        for _ in range(attempts):
            s.desk.key(keys)
            try:
                wait_until(lambda: len(s.popups()) > before, 5, "the pop-up")
                break
            except TarnlowError:
                continue
        else:
            raise TarnlowError("no pop-up after %d presses of %s" % (attempts, keys))
        wait_until(lambda: s.desk.active_window_pid() != front, 10, "the pop-up to take the keys")
        return s.popups()[before]

    def changed_box(self, before, after, area):
        """Where the two screenshots differ inside `area` (x, y, width, height): the box's
        (x, y, width, height) on the screen, or None (ImageMagick)."""
        x, y, w, h = area
        out = self.session.desk._run(
            ["convert", before, after, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
             "-compose", "difference", "-composite", "-threshold", "5%", "-trim", "info:-"])
        m = re.search(r" (\d+)x(\d+) \d+x\d+\+(\d+)\+(\d+) ", out or "")
        if not m or out.count(" 1x1 ") and "+0+0" in out:
            return None
        return x + int(m.group(3)), y + int(m.group(4)), int(m.group(1)), int(m.group(2))

    def closings(self):
        return self.session.log_text().count("tarnlow-menu: closed after")

    def focus(self, app):
        """Brings the application's window to the front as the user would."""
        desk = self.session.desk
        pid = self.pids[app]
        if DESKTOP == "sway":
            # Answered once the compositor has moved the focus.
            desk.swaymsg("[pid=%d]" % pid, "focus")
        elif DESKTOP == "gnome":
            # The shell switches when Alt is let go; its answer comes as the frame activates.
            desk.key("alt+Tab")
            try:
                wait_until(lambda: desk.active_window_pid() == pid, 10, "the switch", interval=0.01)
            except TarnlowError as error:
                # Once in some hundred runs under load; what each window said, for the cause.
                raise TarnlowError("%s; frames active by process: %r" % (error, self.active_frames()))
        else:
            # A Qt window left asks KWin to be activated again on the lone Alt it saw, and now
            # and then is given it, a moment after the switch: then the switch is made again.
            for attempt in range(3):
                desk.key("alt+Tab")
                try:
                    wait_until(lambda: desk.active_window_pid() == pid, 3, "the switch",
                               interval=0.01)
                    time.sleep(0.3)
                    if desk.active_window_pid() == pid:
                        break
                except TarnlowError:
                    pass
                if attempt == 2:
                    raise TarnlowError("KWin did not switch to process %d; frames active by "
                                       "process: %r" % (pid, self.active_frames()))
        return pid

    def active_frames(self):
        """Whether each frame of each application on the accessibility bus is active."""
        desk = self.session.desk
        result = {}
        for pid in sorted(set(self.pids.values()) | {self.session.tarnlow.pid}):
            app = desk.accessible_application(pid)
            result[pid] = [desk.is_active(f) for f in desk.frames(pid)] if app else None
        return result

    def shown_texts(self, pid, most=150):
        """The names of the process's accessible objects, its windows' widgets among them."""
        desk = self.session.desk
        names = []
        pending = [desk.accessible_application(pid)]
        while pending and len(names) < most:
            ref = pending.pop(0)
            if not ref:
                continue
            out = desk.a11y_call(ref[0], ref[1], "org.freedesktop.DBus.Properties", "Get",
                                 "string:org.a11y.atspi.Accessible", "string:Name")
            m = re.search(r'string "(.*)"', out or "")
            if m and m.group(1):
                names.append(m.group(1))
            pending += re.findall(r'string "([^"]*)"\s+object path "([^"]*)"',
                                  desk.a11y_call(ref[0], ref[1], "org.a11y.atspi.Accessible",
                                                 "GetChildren") or "")
        return names

    def new_window_ran(self, app):
        if app == "mousepad":
            return len(self.session.desk.frames(self.pids[app])) >= 2
        with open(self.qt_log.name) as f:
            return "New Window" in f.read().splitlines()

    # -- the cases ----------------------------------------------------------------------------

    def test_the_pop_up_shows_at_the_pointer(self):
        s = self.start()
        pointer = (1000, 450)
        s.desk.move_pointer(*pointer)
        time.sleep(0.5)
        before = s.desk.screenshot(os.path.join(self.out, "before.png"))
        popup = self.pop_up()
        # A still pointer is told to a new surface only once it moves (GNOME): the menu shows
        # where the pointer was last known, and goes to the pointer as it moves (here up and
        # left, off the menu's items).
        s.desk.move_pointer(pointer[0] - 1, pointer[1] - 1)
        least_height = 20 * len(popup.titles)

        def menu_box():
            time.sleep(0.2)
            after = s.desk.screenshot(os.path.join(self.out, "popup.png"))
            # Left of the pointer KWin redraws the deactivated window's frame.
            box = self.changed_box(before, after, (pointer[0] - 30, pointer[1] - 30, 300, 350))
            return box if box and abs(box[0] - pointer[0]) <= 4 and \
                abs(box[1] - pointer[1]) <= 4 and box[3] >= least_height else None
        wait_until(menu_box, 10, "the menu at the pointer %r" % (pointer,))

    def test_the_pop_up_shows_the_whole_menu_bar_and_runs_new_window(self):
        s = self.start()
        popup = self.pop_up()
        self.assertEqual(top_menus(popup), APPS[APP]["menus"], popup)
        self.assertEqual(popup.titles[-2:], ["-", "Tarnlow"], popup)
        s.desk.key("Down", "Right")
        file_menu = wait_until(lambda: s.opened_menus("File"), 10, "the File menu")[-1]
        self.assertEqual(file_menu[:2], ["New", "New Window"])
        # The submenu's surface takes the keys a moment after Qt opens it, and nothing tells
        # when.
        time.sleep(0.5)
        s.desk.key("Down", "Return")
        wait_until(lambda: "New Window" in s.chosen(), 10, "New Window chosen")
        wait_until(lambda: self.new_window_ran(APP), 15, "New Window to run")

    def test_a_quick_switch_then_the_pop_up_shows_the_new_front_windows_menus(self):
        other = OTHER[APP]
        self.start(apps=[APP, other])
        front = APP if self.session.desk.active_window_pid() == self.pids[APP] else other
        for _ in range(4):
            front = OTHER[front]
            self.focus(front)
            time.sleep(0.05)
            popup = self.pop_up()
            self.assertEqual(top_menus(popup), APPS[front]["menus"], popup)
            closed = self.closings()
            self.session.desk.key("Escape")
            wait_until(lambda: self.closings() > closed, 10, "the pop-up to close")
            wait_until(lambda: self.session.desk.active_window_pid() == self.pids[front], 10,
                       "the focus back in the front window")

    def test_escape_closes_the_pop_up_and_gives_the_focus_back(self):
        s = self.start()
        for _ in range(2):
            self.pop_up()
            closed = self.closings()
            s.desk.key("Escape")
            wait_until(lambda: self.closings() > closed, 10, "the pop-up to close")
            wait_until(lambda: s.desk.active_window_pid() == self.pids[APP], 10,
                       "the focus back in the application")

    def test_quick_pop_ups_closed_by_escape_leave_tarnlow_running(self):
        # Each close hides the pop-up's surfaces while their first frames may be in flight.
        s = self.start()
        # The shortcut is registered once the first pop-up shows.
        self.pop_up()
        closed = self.closings()
        s.desk.key("Escape")
        wait_until(lambda: self.closings() > closed, 10, "the first pop-up to close")
        delays = [0, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1]
        for cycle in range(60):
            before = len(s.popups())
            closed = self.closings()
            s.desk.key("alt+z")
            wait_until(lambda: len(s.popups()) > before or s.tarnlow.poll() is not None, 10,
                       "pop-up %d" % cycle, interval=0.005)
            time.sleep(delays[cycle % len(delays)])
            for _ in range(2):
                # An Escape before the pop-up holds the keyboard reaches the application.
                s.desk.key("Escape")
                try:
                    wait_until(lambda: self.closings() > closed or s.tarnlow.poll() is not None,
                               2, "pop-up %d to close" % cycle, interval=0.005)
                    break
                except TarnlowError:
                    continue
            self.assertIsNone(s.tarnlow.poll(), "Tarnlow ended in cycle %d" % cycle)
            self.assertGreater(self.closings(), closed, "pop-up %d closed" % cycle)
        wait_until(lambda: s.desk.active_window_pid() == self.pids[APP], 10, "the focus back")
        popup = self.pop_up()
        self.assertEqual(top_menus(popup), APPS[APP]["menus"], popup)

    def test_a_click_outside_closes_the_pop_up_and_gives_the_focus_back(self):
        s = self.start()
        s.desk.move_pointer(300, 200)
        self.pop_up()
        closed = self.closings()
        s.desk.move_pointer(1100, 700)
        s.desk.click()
        wait_until(lambda: self.closings() > closed, 10, "the pop-up to close")
        wait_until(lambda: s.desk.active_window_pid() == self.pids[APP], 10,
                   "the focus back in the application")
        self.assertEqual(s.chosen(), [])

    def test_a_changed_shortcut_pops_up_and_the_old_one_no_longer_does(self):
        s = self.start()
        # A second launch shows the preferences; Alt+S focuses the recorder, Space starts
        # recording, then the new combination; Alt+C closes the window.
        s.desk.launch([self.bin], name="second-launch").wait(timeout=30)
        wait_until(lambda: s.desk.active_window_pid() == s.tarnlow.pid, 15,
                   "the preferences window in front")
        s.desk.key("alt+s", "space")
        time.sleep(0.3)
        s.desk.key("ctrl+alt+x")
        settings = os.path.join(s.desk.env["XDG_CONFIG_HOME"], "tarnlow", "settings.conf")

        def stored():
            with open(settings, encoding="utf-8") as f:
                return 'NewTrigger=string:"Ctrl+Alt+X"' in f.read()
        try:
            wait_until(stored, 10, "the recorded shortcut")
        except TarnlowError as error:
            # Once in some hundred runs under load; what the window showed, for the cause.
            raise TarnlowError("%s; the preferences show %r" % (error, self.shown_texts(s.tarnlow.pid)))
        s.desk.key("alt+c")
        wait_until(lambda: s.desk.active_window_pid() == self.pids[APP], 15,
                   "the application in front again")

        popup = self.pop_up("ctrl+alt+x")
        self.assertEqual(top_menus(popup), APPS[APP]["menus"], popup)
        closed = self.closings()
        s.desk.key("Escape")
        wait_until(lambda: self.closings() > closed, 10, "the pop-up to close")
        wait_until(lambda: s.desk.active_window_pid() == self.pids[APP], 10, "the focus back")
        count = len(s.popups())
        s.desk.key("alt+z")
        time.sleep(1.5)
        self.assertEqual(len(s.popups()), count, "the old shortcut pops up no more")

    def test_a_typed_search_runs_the_command(self):
        s = self.start()
        self.pop_up()
        wanted = "File \u203a New Window"
        s.choose_by_search("new window", wanted)
        self.assertEqual(s.chosen(), [wanted])
        wait_until(lambda: self.new_window_ran(APP), 15, "New Window to run from the search")

    def document_text(self):
        """Mousepad's text, as its accessible text view holds it."""
        desk = self.session.desk
        app = desk.accessible_application(self.pids["mousepad"])
        if not app:
            return None

        def text_view(ref, depth):
            role = re.search(r"uint32 (\d+)", desk.a11y_call(*ref, "org.a11y.atspi.Accessible",
                                                             "GetRole") or "")
            if not role or int(role.group(1)) == ATSPI_ROLE_MENU_BAR:
                return None
            if int(role.group(1)) == ATSPI_ROLE_TEXT:
                return ref
            children = re.findall(r'string "([^"]*)"\s+object path "([^"]*)"',
                                  desk.a11y_call(*ref, "org.a11y.atspi.Accessible",
                                                 "GetChildren") or "")
            for child in children[:20] if depth < 12 else []:
                found = text_view(child, depth + 1)
                if found:
                    return found
            return None
        view = text_view(app, 0)
        out = view and desk.a11y_call(*view, "org.a11y.atspi.Text", "GetText", "int32:0",
                                      "int32:-1")
        m = re.search(r'string "(.*)"', out or "", re.S)
        return m.group(1) if m else None

    def test_paste_shows_enabled_and_pastes(self):
        if APP != "mousepad":
            self.skipTest("Mousepad's states")
        s = self.start()
        # Text in the clipboard, Mousepad's own; the selection let go.
        s.desk.type_text("tarn")
        wait_until(lambda: self.document_text() == "tarn", 10, "the typed text")
        s.desk.key("ctrl+a", "ctrl+c", "End")
        self.pop_up()
        s.desk.key("Down", "Down", "Right")
        edit = wait_until(lambda: s.opened_menus("Edit"), 10, "the Edit menu")[-1]
        disabled = (s.disabled_entries("Edit") or [[]])[-1]
        for title in ("Paste", "Select All"):
            self.assertIn(title, edit)
            self.assertNotIn(title, disabled, "%s shown disabled" % title)
        # Keys move over the entries that can be chosen.
        steps = [t for t in edit if t != "-" and t not in disabled].index("Paste")
        time.sleep(0.5)
        s.desk.key(*(["Down"] * steps + ["Return"]))
        wait_until(lambda: "Paste" in s.chosen(), 10, "Paste chosen")
        wait_until(lambda: self.document_text() == "tarntarn", 10, "the text pasted")


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in DESKTOPS or sys.argv[2] not in APPS:
        sys.exit(__doc__)
    DESKTOP = sys.argv.pop(1)
    APP = sys.argv.pop(1)
    os.environ["TARNLOW_E2E_OUT"] = reachable_folder(
        os.environ.get("TARNLOW_E2E_OUT", WaylandPopupTest.default_out))
    become_test_user([os.environ["TARNLOW_E2E_OUT"]],
                     ["TARNLOW_BIN", "TARNLOW_VIRTUAL_INPUT", "QT_MENU_APP"])
    unittest.main(verbosity=2)
