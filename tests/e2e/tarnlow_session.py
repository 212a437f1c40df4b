"""Tarnlow on a virtual desktop, for end-to-end tests and tools/run-tarnlow.

Wraps the virtual desktop harness of tests/desktop: starts Tarnlow with its settings file,
reads what it writes on standard error (the system log's messages with TARNLOW_LOG_STDERR, and
the pop-up's titles with TARNLOW_MENU_TRACE), and drives the desktop with xdotool.
Standard library only.
"""

import fcntl
import glob
import itertools
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))

from virtual_desktop import VirtualDesktop, DesktopError  # noqa: E402
from virtual_desktop import wait_until as desktop_wait_until  # noqa: E402

ROOT_MENU = "Wickerly"
READY_MESSAGE = "Successfully created Accessibility object."

MOUSEPAD_MENUS = ["File", "Edit", "Search", "View", "Document", "Help"]
GALCULATOR_MENUS = ["File", "Edit", "View", "Calculator", "Help"]


def top_menus(popup):
    """The application's part of the pop-up: the titles before the separator and our menu."""
    titles = popup.titles or []
    return titles[:titles.index("-")] if "-" in titles else titles


# Fake input through the XTest extension (as xdotool uses), all sent at once.
BURST = r"""
import ctypes, sys
x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
names = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L", "super": "Super_L"}
for step in sys.argv[1:]:
    if step.startswith("button"):
        for down in (1, 0):
            xtst.XTestFakeButtonEvent(display, int(step[6:]), down, 0)
        continue
    codes = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(names.get(k, k).encode()))
             for k in step.split("+")]
    if 0 in codes:
        sys.exit(2)
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
x11.XSync(display, 0)
"""


class TarnlowError(AssertionError):
    pass


def wait_until(predicate, timeout, what, interval=0.1):
    return desktop_wait_until(predicate, timeout, what, interval, TarnlowError)


def settings_text(settings):
    """The settings file's text for a dict of Python values."""
    lines = []
    for key, value in settings.items():
        if isinstance(value, bool):
            lines.append("%s=bool:%s" % (key, "true" if value else "false"))
        elif isinstance(value, int):
            lines.append("%s=int:%d" % (key, value))
        else:
            text = str(value).replace("\\", "\\\\").replace('"', '\\"')
            lines.append('%s=string:"%s"' % (key, text))
    return "\n".join(lines) + "\n"


class Popup:
    """One pop-up as the trace reported it."""

    def __init__(self, position, titles):
        self.position = position
        self.titles = titles

    def __repr__(self):
        return "Popup(at=%r, titles=%r)" % (self.position, self.titles)


def claim_folder(folder):
    """(path, held lock) of a folder for one session's logs: `folder` itself, or `folder`-2,
    -3 and so on while a session running now (a copy of the same test) writes there, as the
    logs of two sessions in one folder would be read as one."""
    for n in itertools.count(1):
        path = folder if n == 1 else "%s-%d" % (folder, n)
        os.makedirs(path, exist_ok=True)
        lock = open(os.path.join(path, ".session-lock"), "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            lock.close()
            continue
        return path, lock


class TarnlowDesktop:
    """A virtual desktop with one application and Tarnlow running on it."""

    def __init__(self, out_dir, tarnlow_bin, app=("mousepad",), settings=None,
                 desktop=VirtualDesktop, tarnlow_env=None, **desktop_args):
        """`desktop` is the kind of desktop (the X11 one unless told), `desktop_args` more
        arguments for it; `tarnlow_env` more environment variables for Tarnlow alone."""
        self.tarnlow_env = tarnlow_env
        self.out_dir, self._folder_lock = claim_folder(out_dir)
        self.tarnlow_bin = tarnlow_bin
        for old in glob.glob(os.path.join(self.out_dir, "*.log")):
            os.remove(old)
        self.desk = desktop(app=app, log_dir=self.out_dir, extra_env={
            "TARNLOW_LOG_STDERR": "1", "TARNLOW_MENU_TRACE": "1"}, **desktop_args)
        # The first launch would show the preferences window and take the focus.
        self.settings = {"FirstRun": True}
        self.settings.update(settings or {})
        self.tarnlow = None
        self._windows_before_popup = set()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.desk.start()
        try:
            config = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnlow")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "settings.conf"), "w") as f:
                f.write(settings_text(self.settings))
            self.tarnlow = self.desk.launch([self.tarnlow_bin], name="tarnlow",
                                            extra_env=self.tarnlow_env)
            self.wait_for_log(READY_MESSAGE, 60)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        self.desk.stop()
        self._folder_lock.close()

    # -- reading Tarnlow ----------------------------------------------------------------------

    def log_text(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.out_dir, "app-tarnlow-*.log"))):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def wait_for_log(self, needle, timeout):
        def seen():
            if self.tarnlow.poll() is not None:
                raise TarnlowError("tarnlow ended with status %s" % self.tarnlow.returncode)
            return needle in self.log_text()
        wait_until(seen, timeout, repr(needle))

    def popups(self):
        """Every pop-up so far: where it opened and the titles of its top menu."""
        result = []
        lines = self.log_text().splitlines()
        titles = None
        for line in lines:
            # The top menu opens just before its pop-up line: the mirror's, or Tarnlow's own
            # menu over Tarnlow's own window.
            m = re.match(r'tarnlow-menu: open "(?:%s|Tarnlow)": (.*)$' % ROOT_MENU, line)
            if m:
                titles = m.group(1).split(" | ")
            m = re.match(r"tarnlow-menu: popup at (-?\d+),(-?\d+)$", line)
            if m:
                result.append(Popup((int(m.group(1)), int(m.group(2))), titles))
                titles = None
        return result

    def opened_menus(self, title):
        """The titles of every opening of the menu titled `title`."""
        pattern = re.compile(r'tarnlow-menu: open "%s": (.*)$' % re.escape(title))
        return [m.group(1).split(" | ") for m in map(pattern.match, self.log_text().splitlines())
                if m]

    def disabled_entries(self, title):
        """The disabled entries of every opening of the menu titled `title` that had any."""
        pattern = re.compile(r'tarnlow-menu: disabled in "%s": (.*)$' % re.escape(title))
        return [m.group(1).split(" | ") for m in map(pattern.match, self.log_text().splitlines())
                if m]

    def chosen(self):
        return re.findall(r'tarnlow-menu: chose "(.*)"$', self.log_text(), re.M)

    def choose_by_search(self, typed, wanted):
        """Types into the open pop-up (a desktop that types text: the Wayland ones) and chooses
        `wanted` among the results: Return chooses the highlighted one, the best; Down moves on."""
        self.desk.type_text(typed)

        def results():
            found = re.findall(r'^tarnlow-menu: search "%s": (.*)$' % re.escape(typed), self.log_text(), re.M)
            titles = found[-1].split(" | ") if found else []
            return titles if wanted in titles else None
        titles = wait_until(results, 15, "results holding " + wanted)
        for _ in range(titles.index(wanted)):
            self.desk.key("Down")
        self.desk.key("Return")
        wait_until(lambda: wanted in self.chosen(), 10, wanted + " chosen")

    def window_ids(self, pid):
        """The mapped windows of a process. (No name pattern: with one, xdotool would take
        windows matching either the pattern or the process.)"""
        out = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
        return [int(w) for w in (out or "").split()]

    def visible_windows(self):
        """(id, x, y, width, height) of Tarnlow's mapped windows."""
        windows = []
        for wid in self.window_ids(self.tarnlow.pid):
            geometry = self.run(["xdotool", "getwindowgeometry", "--shell", str(wid)]) or ""
            values = dict(re.findall(r"(\w+)=(-?\d+)", geometry))
            if values:
                windows.append((int(wid), int(values["X"]), int(values["Y"]),
                                int(values["WIDTH"]), int(values["HEIGHT"])))
        return windows

    def popup_window_at(self, point, tolerance=6):
        x, y = point
        for window in self.visible_windows():
            if abs(window[1] - x) <= tolerance and abs(window[2] - y) <= tolerance:
                return window
        return None

    # -- driving the desktop ------------------------------------------------------------------

    def run(self, argv, timeout=20):
        try:
            done = subprocess.run(argv, env=self.desk.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout.decode(errors="replace") if done.returncode == 0 else None

    def xdotool(self, *args):
        if self.run(["xdotool"] + [str(a) for a in args]) is None:
            raise TarnlowError("xdotool %s failed" % " ".join(map(str, args)))

    def burst(self, *steps):
        """Presses keys ("Escape", "alt+z") and mouse buttons ("button2") one after the other in
        one batch to the server, with no pause between them as xdotool makes."""
        if self.run([sys.executable, "-c", BURST, *steps]) is None:
            raise TarnlowError("the input burst %r failed" % (steps,))

    def pointer(self):
        out = self.run(["xdotool", "getmouselocation", "--shell"]) or ""
        values = dict(re.findall(r"(\w+)=(-?\d+)", out))
        return int(values["X"]), int(values["Y"])

    def move_pointer(self, x, y):
        # xdotool's --sync waits for a motion, which a move to where the pointer already is
        # never makes (it gives up after 15 s).
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)
        return self.pointer()

    def pop_up(self, trigger, attempts=3, timeout=15):
        """Fires the trigger (a callable) until a new pop-up opens; returns it with its window.

        The hot key is grabbed a moment after the ready message, so an early press may reach
        the application instead; it is then pressed again."""
        before = len(self.popups())
        self._windows_before_popup = set(self.window_ids(self.tarnlow.pid))
        for _ in range(attempts):
            trigger()
            try:
                wait_until(lambda: len(self.popups()) > before, timeout, "the pop-up")
            except TarnlowError:
                continue
            popup = self.popups()[before]
            window = wait_until(lambda: self.popup_window_at(popup.position), timeout,
                                "the pop-up window at %r" % (popup.position,))
            return popup, window
        raise TarnlowError("no pop-up after %d tries" % attempts)

    def menu_windows(self):
        """Tarnlow's windows that were not there before the last pop-up."""
        return set(self.window_ids(self.tarnlow.pid)) - self._windows_before_popup

    def close_menus(self):
        for _ in range(6):
            if not self.menu_windows():
                return
            self.xdotool("key", "Escape")
            time.sleep(0.2)
        wait_until(lambda: not self.menu_windows(), 10, "the pop-up to close")

    def screenshot(self, name):
        return self.desk.screenshot(os.path.join(self.out_dir, name))


def demo(tarnlow_bin, screenshot, out_dir):
    """Tarnlow on a virtual desktop with Mousepad: pops the mirror up with the hot key, opens
    its File menu and saves a screenshot. Returns the screenshot's path."""
    with TarnlowDesktop(out_dir, tarnlow_bin, settings={"ShowKeyEquivalents": True}) as s:
        s.xdotool("type", "--delay", "20", "Alt+Z pops this window's menus up at the pointer.")
        s.move_pointer(440, 290)
        s.pop_up(lambda: s.xdotool("key", "alt+z"))
        s.xdotool("key", "Down")
        s.xdotool("key", "Right")
        wait_until(lambda: s.opened_menus("File"), 20, "the File menu")
        time.sleep(0.5)  # let the submenu paint before the picture
        s.desk.screenshot(screenshot)
        s.close_menus()
    return screenshot


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser(description="Show Tarnlow on a virtual desktop.")
    parser.add_argument("--tarnlow", required=True, help="the program")
    parser.add_argument("--screenshot", required=True, help="where to save the picture")
    parser.add_argument("--logs", required=True, help="folder for the desktop's logs")
    args = parser.parse_args()
    try:
        path = demo(args.tarnlow, os.path.abspath(args.screenshot), args.logs)
    except (TarnlowError, DesktopError) as error:
        print("run-tarnlow: %s (logs in %s)" % (error, args.logs), file=sys.stderr)
        sys.exit(1)
    print("Screenshot of the pop-up: %s" % path)


class SessionTestCase(unittest.TestCase):
    """A test with one Tarnlow session in self.session, stopped after the test; a failed test
    prints the session's logs. Output goes to $TARNLOW_E2E_OUT/<test> (or under /tmp)."""

    default_out = "/tmp/tarnlow-e2e"

    def setUp(self):
        self.out = os.path.join(os.environ.get("TARNLOW_E2E_OUT", self.default_out),
                                self._testMethodName)
        self.bin = os.environ.get("TARNLOW_BIN", "tarnlow")
        self.session = None

    def start(self, app=("mousepad",), **settings):
        self.session = TarnlowDesktop(self.out, self.bin, app=app, settings=settings)
        self.session.start()
        return self.session

    def hot_key(self):
        self.session.xdotool("key", "alt+z")

    def tearDown(self):
        failed = any(error for _, error in getattr(self._outcome, "errors", []) if error) or \
            bool(getattr(getattr(self._outcome, "result", None), "failures", []))
        if self.session:
            if failed:
                self.print_logs()
            self.session.stop()

    def print_logs(self):
        out = self.session.out_dir
        print("\n--- logs in %s ---" % out, file=sys.stderr)
        for name in sorted(os.listdir(out)):
            if name.endswith(".log"):
                with open(os.path.join(out, name), errors="replace") as f:
                    print("--- %s ---\n%s" % (name, f.read()[-6000:]), file=sys.stderr)
