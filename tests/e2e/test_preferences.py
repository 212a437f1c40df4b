#!/usr/bin/env python3
"""End-to-end: the preferences window on a virtual desktop. A second launch opens it in the
running program; a setting changed in it shows in the next pop-up; its panes, the tray menu and
the accessibility alert are photographed next to the logs.

Needs TARNLOW_BIN (the program) and TARNLOW_E2E_OUT (the folder for logs and screenshots);
CMake sets them. With TARNLOW_SCREENSHOTS set to a folder, cropped copies of the pictures are
saved there as prefs-*.png (docs/screenshots)."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from tarnlow_session import (SessionTestCase, TarnlowDesktop, TarnlowError, settings_text,
                             wait_until)

PREFS_TITLE = "Tarnlow Preferences"


class PreferencesDesktop(TarnlowDesktop):
    """Tarnlow with a system tray (trayer) on the desktop, optionally without accessibility."""

    def __init__(self, out_dir, tarnlow_bin, accessibility=True, settings_file_text=None,
                 **kwargs):
        super().__init__(out_dir, tarnlow_bin, **kwargs)
        self.accessibility = accessibility
        self.settings_file_text = settings_file_text

    def start(self):
        self.desk.start()
        try:
            # A grey desktop rather than black, for the pictures.
            backdrop = os.path.join(self.out_dir, "backdrop.png")
            subprocess.run(["convert", "-size", "64x64", "xc:#6e7d8c", backdrop], check=False)
            self.run(["display", "-window", "root", backdrop], timeout=10)
            if shutil.which("trayer"):
                self.desk.launch(["trayer", "--edge", "bottom", "--align", "right",
                                  "--widthtype", "request", "--height", "28",
                                  "--transparent", "true", "--alpha", "0", "--tint", "0xd8d8d8",
                                  "--SetDockType", "true", "--expand", "true"], name="trayer")
                wait_until(lambda: self.run(["xdotool", "search", "--onlyvisible", "--class",
                                             "trayer"]), 20, "the system tray")
            saved_env = dict(self.desk.env)
            if not self.accessibility:
                # Accessibility off: the desktop says so, and Tarnlow finds no registry.
                self.desk._dbus_send(["--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                      "org.freedesktop.DBus.Properties.Set",
                                      "string:org.a11y.Status", "string:IsEnabled",
                                      "variant:boolean:false"])
                self.desk.env["AT_SPI_BUS_ADDRESS"] = "unix:path=/nonexistent/at-spi-bus"
            config = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnlow")
            os.makedirs(config, exist_ok=True)
            with open(self.settings_path(), "w") as f:
                f.write(self.settings_file_text if self.settings_file_text is not None
                        else settings_text(self.settings))
            self.tarnlow = self.desk.launch([self.tarnlow_bin], name="tarnlow")
            self.desk.env = saved_env
            if self.accessibility:
                self.wait_for_log("Successfully created Accessibility object.", 60)
        except BaseException:
            self.stop()
            raise

    def visible_windows(self):
        # Not the tray icon: only windows larger than an icon.
        return [w for w in super().visible_windows() if w[3] > 40 or w[4] > 40]

    def tray_icons(self):
        return [w for w in super().visible_windows() if w[3] <= 40 and w[4] <= 40]

    def settings_path(self):
        return os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnlow", "settings.conf")

    def stored_settings(self):
        try:
            with open(self.settings_path()) as f:
                return dict(re.findall(r"^(\w+)=(\S+)$", f.read(), re.M))
        except OSError:
            return {}

    def window_named(self, name, timeout=20):
        def found():
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name])
            return int(out.split()[0]) if out and out.split() else None
        return wait_until(found, timeout, "the window %r" % name)

    def window_name(self, wid):
        return (self.run(["xdotool", "getwindowname", str(wid)]) or "").strip()

    def geometry(self, wid):
        out = self.run(["xdotool", "getwindowgeometry", "--shell", str(wid)]) or ""
        v = dict(re.findall(r"(\w+)=(-?\d+)", out))
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def painted(self, wid):
        """Whether the window shows more than a plain colour on the screen."""
        path = self.screenshot("probe.png")
        x, y, w, h = self.geometry(wid)
        out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                              "-format", "%k", "info:"], capture_output=True, text=True)
        os.remove(path)
        return out.returncode == 0 and int(out.stdout.strip() or 0) > 20

    def close_preferences(self):
        """Alt+C, the Close button, and the preferences window gone from the screen."""
        self.xdotool("key", "alt+c")
        wait_until(lambda: not self.run(["xdotool", "search", "--onlyvisible", "--name",
                                         "^%s$" % PREFS_TITLE]), 10, "the window to close")

    def activate(self, wid):
        self.xdotool("windowactivate", "--sync", wid)
        time.sleep(0.3)

    def photograph(self, name, wid=None, docs_name=None):
        """A screenshot of the whole screen next to the logs, and a copy cropped to the window
        (with its title bar) for the documentation."""
        path = self.screenshot(name)
        target = os.environ.get("TARNLOW_SCREENSHOTS")
        if target and wid is not None:
            x, y, w, h = self.geometry(wid)
            crop = "%dx%d+%d+%d" % (w + 16, h + 52, max(0, x - 8), max(0, y - 44))
            os.makedirs(target, exist_ok=True)
            subprocess.run(["convert", path, "-crop", crop, "+repage",
                            os.path.join(target, docs_name or name)], check=True)
        return path


class PreferencesTest(SessionTestCase):

    default_out = "/tmp/tarnlow-e2e-prefs"

    def test_second_launch_opens_preferences_and_a_setting_acts_on_the_next_popup(self):
        s = self.session = PreferencesDesktop(self.out, self.bin)
        s.start()
        mousepad = s.desk.window_ids(s.desk.app.pid)[0]

        # The own menu ends the pop-up while "ShowTarnlowMenu" is on.
        s.move_pointer(420, 260)
        popup, _ = s.pop_up(lambda: s.xdotool("key", "alt+z"))
        self.assertEqual(popup.titles[-2:], ["-", "Tarnlow"], popup)
        s.close_menus()

        # The tray icon's menu offers the three commands.
        tray = s.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"])
        if tray:
            tx, ty, tw, th = s.geometry(int(tray.split()[0]))
            before = set(w[0] for w in s.visible_windows())
            s.move_pointer(tx + tw // 2, ty + th // 2)
            s.xdotool("click", "1")
            menu = wait_until(lambda: [w for w in s.visible_windows() if w[0] not in before
                                       and w[3] > 60], 15, "the tray menu")[0]
            time.sleep(0.4)
            s.photograph("tray-menu.png")
            if os.environ.get("TARNLOW_SCREENSHOTS"):
                x, y, w, h = menu[1:]
                left, top = max(0, min(x, tx) - 40), max(0, min(y, ty) - 40)
                right, bottom = max(x + w, tx + tw) + 40, max(y + h, ty + th) + 10
                subprocess.run(["convert", os.path.join(s.out_dir, "tray-menu.png"), "-crop",
                                "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                                "+repage", os.path.join(os.environ["TARNLOW_SCREENSHOTS"],
                                                        "prefs-tray-menu.png")], check=True)
            s.close_menus()

        # Starting the program again asks the running one to show its preferences; the second
        # launch then ends with status 0.
        second = s.desk.launch([self.bin], name="second-launch")
        self.assertEqual(second.wait(timeout=30), 0)
        prefs = s.window_named(PREFS_TITLE)
        time.sleep(0.5)
        s.photograph("prefs-triggers.png", prefs)
        stored = s.stored_settings()
        self.assertEqual(stored.get("TriggerCharacterUInt"), "uint:6", stored)
        # Shown on every desktop.
        props = s.run(["xprop", "-id", str(prefs), "_NET_WM_DESKTOP", "_NET_WM_STATE"]) or ""
        self.assertIn("_NET_WM_DESKTOP(CARDINAL) = 4294967295", props)
        supported = s.run(["xprop", "-root", "_NET_SUPPORTED"]) or ""
        if "_NET_WM_STATE_STICKY" in supported:
            self.assertIn("_NET_WM_STATE_STICKY", props)

        # The panes are told apart by their heights: the title stays the program's.
        s.activate(prefs)
        height_triggers = s.geometry(prefs)[3]
        s.xdotool("key", "ctrl+1")
        wait_until(lambda: s.geometry(prefs)[3] != height_triggers, 10, "the General pane")
        time.sleep(0.6)  # the resize animation
        self.assertEqual(s.window_name(prefs), PREFS_TITLE)
        s.photograph("prefs-general.png", prefs)
        _, top_before, _, height_general = s.geometry(prefs)

        # Alt+T is the mnemonic of "Add the Tarnlow menu at the end".
        s.xdotool("key", "alt+t")
        wait_until(lambda: s.stored_settings().get("ShowTarnlowMenu") == "bool:false", 10,
                   "ShowTarnlowMenu stored as false")

        # Alt+I: "Show the icon in the system tray" takes the icon away and brings it back.
        if tray:
            self.assertEqual(len(s.tray_icons()), 1)
            s.xdotool("key", "alt+i")
            wait_until(lambda: not s.tray_icons(), 10, "the tray icon to go")
            s.xdotool("key", "alt+i")
            wait_until(lambda: len(s.tray_icons()) == 1, 10, "the tray icon to come back")

        # Alt+L: "Start Tarnlow at login" puts an autostart entry for this very program.
        entry = os.path.join(s.desk.env["XDG_CONFIG_HOME"], "autostart", "tarnlow.desktop")
        s.xdotool("key", "alt+l")
        wait_until(lambda: os.path.exists(entry), 10, "the autostart entry")
        with open(entry) as f:
            self.assertIn("\nExec=%s\n" % os.path.abspath(self.bin), f.read())
        self.assertEqual(s.stored_settings().get("LaunchOnLogin"), "bool:true")
        s.xdotool("key", "alt+l")
        wait_until(lambda: not os.path.exists(entry), 10, "the autostart entry to go")

        s.xdotool("key", "ctrl+3")
        wait_until(lambda: s.geometry(prefs)[3] != height_general, 10, "the About pane")
        time.sleep(0.6)
        self.assertEqual(s.window_name(prefs), PREFS_TITLE)
        s.photograph("prefs-about.png", prefs)
        _, top_after, _, height_about = s.geometry(prefs)
        # The window fits the pane and keeps its top edge.
        self.assertEqual(top_after, top_before)
        self.assertNotEqual(height_about, height_general)

        s.xdotool("key", "ctrl+1")
        wait_until(lambda: s.geometry(prefs)[3] == height_general, 10, "the General pane again")
        time.sleep(0.5)
        s.close_preferences()

        # The next pop-up follows the setting at once: no own menu at its end.
        s.activate(mousepad)
        s.move_pointer(400, 300)
        popup, _ = s.pop_up(lambda: s.xdotool("key", "alt+z"))
        self.assertNotIn("Tarnlow", popup.titles, popup)
        self.assertNotEqual(popup.titles[-1], "-", popup)
        s.close_menus()
        self.assertIsNone(s.tarnlow.poll())

    def test_recorded_shortcut_becomes_the_hot_key(self):
        s = self.session = PreferencesDesktop(self.out, self.bin)
        s.start()
        mousepad = s.desk.window_ids(s.desk.app.pid)[0]
        s.desk.launch([self.bin], name="second-launch").wait(timeout=30)
        prefs = s.window_named(PREFS_TITLE)
        s.activate(prefs)
        # Alt+S focuses the recorder, Space starts recording, then the new combination.
        s.xdotool("key", "alt+s")
        s.xdotool("key", "space")
        time.sleep(0.3)
        s.xdotool("key", "ctrl+alt+x")
        # Ctrl is Command (0x100000), Alt is Option (0x80000); X is key code 7. The display
        # text is stored last, after the key code and the modifiers.
        def stored_text():
            with open(s.settings_path(), encoding="utf-8") as f:
                return 'NewTrigger=string:"Ctrl+Alt+X"' in f.read()
        wait_until(stored_text, 10, "the recorded shortcut's text")
        stored = s.stored_settings()
        self.assertEqual(stored.get("TriggerCharacterUInt"), "uint:7", stored)
        self.assertEqual(stored.get("TriggerModifiers"), "uint:%d" % (0x100000 | 0x80000), stored)
        s.close_preferences()

        # The new combination pops the mirror up; the old one no longer does.
        s.activate(mousepad)
        s.move_pointer(450, 320)
        popup, _ = s.pop_up(lambda: s.xdotool("key", "ctrl+alt+x"))
        self.assertEqual(popup.titles[-2:], ["-", "Tarnlow"], popup)
        s.close_menus()
        count = len(s.popups())
        s.xdotool("key", "alt+z")
        time.sleep(1.5)
        self.assertEqual(len(s.popups()), count)

    def test_damaged_settings_file_is_kept_aside_and_defaults_used(self):
        damaged = "EnableHotkey=bool:perhaps\n\x01garbage\n"
        s = self.session = PreferencesDesktop(self.out, self.bin, settings_file_text=damaged)
        s.start()
        self.assertIn("damaged", s.log_text())
        folder = os.path.dirname(s.settings_path())
        copies = [n for n in os.listdir(folder) if n.startswith("settings.conf.damaged-")]
        self.assertEqual(len(copies), 1, os.listdir(folder))
        with open(os.path.join(folder, copies[0])) as f:
            self.assertEqual(f.read(), damaged)
        # The defaults: a first run (the preferences open) and the Alt+Z hot key.
        prefs = s.window_named(PREFS_TITLE, timeout=30)
        s.xdotool("key", "--window", prefs, "alt+c")
        wait_until(lambda: "FirstRun=bool:true" in open(s.settings_path()).read(), 10,
                   "the new settings file")
        s.activate(s.desk.window_ids(s.desk.app.pid)[0])
        s.move_pointer(400, 300)
        popup, _ = s.pop_up(lambda: s.xdotool("key", "alt+z"))
        self.assertEqual(popup.titles[-2:], ["-", "Tarnlow"], popup)
        s.close_menus()

    def test_alert_without_accessibility_and_its_quit_button(self):
        s = self.session = PreferencesDesktop(self.out, self.bin, accessibility=False)
        s.start()
        # Without access the preferences window opens with the alert on it.
        alert = s.window_named("Tarnlow", timeout=40)
        prefs = s.window_named(PREFS_TITLE)
        wait_until(lambda: s.painted(alert), 30, "the alert to be drawn")
        s.photograph("prefs-alert.png", prefs)
        ax, ay, aw, ah = s.geometry(alert)
        px, py, pw, ph = s.geometry(prefs)
        # A sheet: over the preferences window.
        self.assertTrue(px <= ax + aw // 2 <= px + pw and py <= ay + ah // 2 <= py + ph + 200,
                        (s.geometry(alert), s.geometry(prefs)))
        # "Nah, Quit Tarnlow" is the second button; Escape chooses it.
        s.activate(alert)
        s.xdotool("key", "Escape")
        status = wait_until(lambda: s.tarnlow.poll() is not None and [s.tarnlow.returncode],
                            20, "Tarnlow to quit")
        self.assertEqual(status, [0])


if __name__ == "__main__":
    unittest.main()
