#!/usr/bin/env python3
"""A throw-away headless Wayland desktop for one test: sway, GNOME Shell or KDE Plasma's KWin, a
D-Bus session bus,
the accessibility bus, a virtual keyboard and pointer (kept plugged in: a headless seat without
a keyboard never activates a window) and one application as a native Wayland client.

sway refuses to run as root, so a test run as root (CI) first becomes an unprivileged test
user, created on first use and reused (`become_test_user`); everything the desktop starts runs
as that user, in process groups of its own, with private sockets and runtime folders.

    become_test_user([out_dir])
    with SwayDesktop(app=["mousepad"], input_tool=PATH) as desk:
        desk.key("ctrl+shift+n")
        desk.screenshot("/tmp/shot.png")

From the shell, to run one command on such a desktop:

    python3 wayland_desktop.py --desktop sway|gnome|kwin --input-tool PATH [--app CMD] -- COMMAND...
"""

import argparse
import atexit
import glob
import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from virtual_desktop import VirtualDesktop, DesktopError, wait_until, _object_refs  # noqa: E402

TEST_USER = "tarnlow-test"
ATSPI_STATE_ACTIVE = 1
SCREEN = (1280, 800)
KWIN_PROGRAM = "/usr/bin/kwin_wayland"


def become_test_user(own=(), program_vars=()):
    """When run as root: goes on as the unprivileged test user (created if missing), after
    making the folders in `own` its own. The programs named by the environment variables in
    `program_vars` (and LeakSanitizer's suppressions) are copied where that user can run them
    if their own folders are closed to it. Elsewhere does nothing."""
    if os.geteuid() != 0:
        return
    try:
        user = pwd.getpwnam(TEST_USER)
    except KeyError:
        # Tests in parallel may race to create it; whoever loses finds it made.
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", TEST_USER],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        user = pwd.getpwnam(TEST_USER)
    for path in own:
        os.makedirs(path, exist_ok=True)
        for root, dirs, files in os.walk(path):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(name, user.pw_uid, user.pw_gid)
    copies = None
    for var in program_vars:
        path = os.environ.get(var)
        if path and not _open_to_all(path):
            copies = copies or tempfile.mkdtemp(prefix="tarnlow-test-programs-")
            os.environ[var] = shutil.copy2(path, os.path.join(copies, var.lower()))
    lsan = os.environ.get("LSAN_OPTIONS", "")
    m = re.search(r"suppressions=([^:]+)", lsan)
    if m and not _open_to_all(m.group(1)):
        copies = copies or tempfile.mkdtemp(prefix="tarnlow-test-programs-")
        copy = shutil.copy2(m.group(1), os.path.join(copies, "lsan.supp"))
        os.environ["LSAN_OPTIONS"] = lsan.replace(m.group(0), "suppressions=" + copy)
    if copies:
        for name in [copies] + [os.path.join(copies, n) for n in os.listdir(copies)]:
            os.chown(name, user.pw_uid, user.pw_gid)
        atexit.register(shutil.rmtree, copies, True)
    os.chdir("/")
    os.setgroups([])
    os.setgid(user.pw_gid)
    os.setuid(user.pw_uid)
    os.environ.update({"USER": TEST_USER, "LOGNAME": TEST_USER, "HOME": "/nonexistent"})
    os.umask(0o022)


def reachable_folder(path):
    """`path`, or a new folder under /tmp where the test user could not reach it (a checkout
    in a folder closed to others): run as root, the tests write their logs as that user."""
    if os.geteuid() != 0:
        return path
    folder = os.path.dirname(os.path.abspath(path))
    while not os.path.exists(folder):
        folder = os.path.dirname(folder)
    if _open_to_all(folder, folder=True):
        return path
    moved = tempfile.mkdtemp(prefix="tarnlow-test-logs-")
    os.chmod(moved, 0o755)
    print("logs in %s (%s is closed to the test user)" % (moved, path), file=sys.stderr)
    return moved


def _open_to_all(path, folder=False):
    """Whether any user can read (and run) the file: every folder above it lets others in."""
    path = os.path.abspath(path)
    if not os.stat(path).st_mode & (0o001 if folder else 0o004):
        return False
    folder = os.path.dirname(path)
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return False
        if folder == "/":
            return True
        folder = os.path.dirname(folder)


def missing_programs(desktop):
    """The programs this machine lacks for the desktop, for a test's reason to skip."""
    needed = {"sway": ["sway", "grim", "swaymsg"],
              "gnome": ["gnome-shell", "pipewire", "/usr/libexec/gsd-media-keys"],
              "kwin": [KWIN_PROGRAM]}[desktop]
    needed = needed + ["dbus-daemon", "dbus-send"]
    return [p for p in needed if not (os.access(p, os.X_OK) if p.startswith("/") else shutil.which(p))]


def skip_reason(desktop):
    """Why a test of this desktop cannot run here, or None. In CI (TARNLOW_CI=1) nothing may be
    missing: the caller fails instead of skipping."""
    missing = missing_programs(desktop)
    if not missing:
        return None
    return "no %s desktop on this machine (missing %s)" % (desktop, ", ".join(missing))


def require_desktop(test, desktop):
    """Skips the test where this desktop cannot run, or fails it in CI, which must have it."""
    reason = skip_reason(desktop)
    if reason and os.environ.get("TARNLOW_CI") == "1":
        test.fail(reason + " (CI must have it: tools/install-deps)")
    if reason:
        test.skipTest(reason)


class WaylandDesktop(VirtualDesktop):
    """One headless Wayland desktop; subclasses start the compositor. `input_tool` is the
    tests' virtual_input program."""

    desktop_name = None
    input_backend = None

    def __init__(self, app=("mousepad",), input_tool=None, **kwargs):
        super().__init__(app=app, **kwargs)
        self.input_tool = input_tool or os.environ.get("TARNLOW_VIRTUAL_INPUT")
        if not self.input_tool:
            raise DesktopError("no virtual input tool given (TARNLOW_VIRTUAL_INPUT)")
        self.wayland_display = None
        self._input = None

    def _environment(self):
        env = super()._environment()
        home = os.path.join(self._tmp, "home")
        os.makedirs(home, mode=0o700)
        env.update({
            "HOME": home,
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": self.desktop_name,
            "GDK_BACKEND": "wayland",
            "QT_QPA_PLATFORM": "wayland",
            # Keep the tests' pictures and placement free of client-side decorations' shadows.
            "QT_WAYLAND_DISABLE_WINDOWDECORATION": "1",
        })
        if "ASAN_OPTIONS" in env:
            # Qt's Wayland libraries keep no frame pointers: only the slow unwinder shows whose
            # a leak is, which the suppressions need.
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        return env

    def _start_display(self):
        pass

    def _start_window_manager(self):
        self._start_compositor()
        self._start_input()

    def _wait_for_wayland_socket(self, proc, timeout=30):
        runtime = self.env["XDG_RUNTIME_DIR"]

        def socket():
            if proc.poll() is not None:
                raise DesktopError("%s ended at start (see %s)" % (self.desktop_name, self.log_dir))
            names = [os.path.basename(p) for p in glob.glob(os.path.join(runtime, "wayland-*"))
                     if not p.endswith(".lock")]
            return sorted(names)[0] if names else None

        self.wayland_display = wait_until(socket, timeout, "the Wayland socket of " +
                                          self.desktop_name)
        self.env["WAYLAND_DISPLAY"] = self.wayland_display

    def _start_input(self):
        proc = self._spawn("virtual-input", [self.input_tool, self.input_backend],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = proc.stdout.readline().decode().strip()
        if line != "ready":
            raise DesktopError("the virtual keyboard and pointer did not connect (see %s)"
                               % self.log_dir)
        self._input = proc

    def _command(self, line):
        if not self._input or self._input.poll() is not None:
            raise DesktopError("the virtual input tool is gone")
        self._input.stdin.write(line.encode() + b"\n")
        self._input.stdin.flush()
        reply = self._input.stdout.readline().decode().strip()
        if reply != "ok":
            raise DesktopError("virtual input %r: %s" % (line, reply or "no answer"))

    # -- input --------------------------------------------------------------------------------

    def key(self, *combos):
        """Presses key combinations one after the other ("alt+z", "Escape")."""
        self._command("key " + " ".join(combos))

    def type_text(self, text):
        self._command("type " + text)

    def move_pointer(self, x, y):
        self._command("move %d %d" % (x, y))

    def click(self, button=1):
        self._command("click %d" % button)

    # -- what the desktop shows ---------------------------------------------------------------

    def frames(self, pid):
        """The (bus name, path) of the process's top-level windows on the accessibility bus."""
        app = self.accessible_application(pid)
        if not app:
            return []
        return _object_refs(self.a11y_call(app[0], app[1], "org.a11y.atspi.Accessible",
                                           "GetChildren") or "")

    def is_active(self, ref):
        out = self.a11y_call(ref[0], ref[1], "org.a11y.atspi.Accessible", "GetState") or ""
        words = [int(w) for w in re.findall(r"uint32 (\d+)", out)]
        return bool(words) and bool(words[0] & (1 << ATSPI_STATE_ACTIVE))

    def active_window_pid(self):
        """The process whose frame is active, as its toolkit tells the accessibility bus (no
        Wayland client can ask the compositor)."""
        out = self.a11y_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                             "org.a11y.atspi.Accessible", "GetChildren")
        for bus_name, path in _object_refs(out or ""):
            frames = _object_refs(self.a11y_call(bus_name, path, "org.a11y.atspi.Accessible",
                                                 "GetChildren") or "")
            if any(self.is_active(f) for f in frames):
                owner = self.a11y_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                       "string:" + bus_name)
                m = re.search(r"uint32 (\d+)", owner or "")
                if m and self._is_application(int(m.group(1))):
                    return int(m.group(1))
        return None

    def _is_application(self, pid):
        return True


class SwayDesktop(WaylandDesktop):
    """sway on the headless back end with software rendering."""

    desktop_name = "sway"
    input_backend = "wlr"

    def __init__(self, app=("mousepad",), config_lines=(), **kwargs):
        super().__init__(app=app, **kwargs)
        self.config_lines = list(config_lines)
        self.sway_socket = None

    def _start_compositor(self):
        config = os.path.join(self._tmp, "sway.conf")
        with open(config, "w") as f:
            f.write("output * resolution %dx%d position 0 0\n" % SCREEN)
            f.write("xwayland disable\nfocus_follows_mouse no\n")
            # The pointer's image is drawn into the output: keep it out of screenshots.
            f.write("seat * hide_cursor 100\n")
            f.write("".join(line + "\n" for line in self.config_lines))
        self.env.update({"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                         "WLR_RENDERER": "pixman"})
        proc = self._spawn("sway", ["sway", "--config", config])
        self._wait_for_wayland_socket(proc)
        runtime = self.env["XDG_RUNTIME_DIR"]
        self.sway_socket = wait_until(
            lambda: (glob.glob(os.path.join(runtime, "sway-ipc.*.sock")) or [None])[0], 20,
            "sway's IPC socket")
        self.env["SWAYSOCK"] = self.sway_socket
        wait_until(lambda: self.swaymsg("-t", "get_outputs") is not None, 20, "sway's outputs")

    def swaymsg(self, *args):
        return self._run(["swaymsg", "--socket", self.sway_socket] + list(args))

    def screenshot(self, path):
        subprocess.run(["grim", path], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        return path


class ShellStartStalled(DesktopError):
    pass


class GnomeDesktop(WaylandDesktop):
    """GNOME Shell headless on a virtual monitor, with a private, empty system bus, dconf for
    settings (the shell and its settings daemon read the user's keybindings there) and the
    media-keys daemon that runs custom keybindings."""

    desktop_name = "GNOME"
    input_backend = "mutter"
    start_attempts = 3

    def start(self):
        # Now and then the headless shell stops midway through its start and never finishes
        # it; a new desktop then starts as it should.
        for attempt in range(self.start_attempts):
            try:
                return super().start()
            except ShellStartStalled:
                if attempt + 1 == self.start_attempts:
                    raise
                print("GNOME Shell stalled in its start; starting the desktop again",
                      file=sys.stderr)

    def _environment(self):
        env = super()._environment()
        # The shell and gsd-media-keys share settings through dconf, started on demand.
        del env["GSETTINGS_BACKEND"]
        env["XDG_SESSION_DESKTOP"] = "gnome"
        return env

    def _start_display(self):
        # The shell asks the system bus for logind, the accounts service and more; an empty
        # bus of our own answers that none runs.
        config = os.path.join(self._tmp, "system-bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration '
                    '1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>system</type>"
                    "<listen>unix:path=%s</listen><auth>EXTERNAL</auth>"
                    "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                    "<allow receive_sender='*'/><allow eavesdrop='true'/><allow own='*'/>"
                    "<allow user='*'/></policy></busconfig>\n"
                    % os.path.join(self.env["XDG_RUNTIME_DIR"], "system_bus_socket"))
        proc = self._spawn("dbus-system", ["dbus-daemon", "--config-file=" + config, "--nofork",
                                           "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE)
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not line:
            raise DesktopError("the private system bus did not start")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = line

    def _start_compositor(self):
        # Mutter offers its remote desktop and screen cast services (the tests' keyboard and
        # pointer) only when PipeWire runs as it starts.
        pipewire = self._spawn("pipewire", ["pipewire"])
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")
        wait_until(lambda: os.path.exists(socket) or pipewire.poll() is not None, 20, "PipeWire")
        if pipewire.poll() is not None:
            raise DesktopError("PipeWire ended at start (see %s)" % self.log_dir)
        log = os.path.join(self.log_dir, "gnome-shell.log")
        self._shell_log_start = os.path.getsize(log) if os.path.exists(log) else 0
        proc = self._spawn("gnome-shell", [
            "gnome-shell", "--headless", "--wayland", "--no-x11",
            "--virtual-monitor", "%dx%d" % SCREEN])
        self._wait_for_wayland_socket(proc, timeout=60)
        for name in ("org.gnome.Shell", "org.gnome.Mutter.RemoteDesktop"):
            wait_until(lambda: self._has_owner(name), 60, name + " on the session bus")
        self._spawn("gsd-media-keys", ["/usr/libexec/gsd-media-keys"])

    def _start_input(self):
        # The shell answers its remote desktop service only once its start is complete; then
        # it shows the overview, which holds the keyboard, and the tests leave it.
        log = os.path.join(self.log_dir, "gnome-shell.log")

        def started():
            with open(log, errors="replace") as f:
                f.seek(self._shell_log_start)
                return "GNOME Shell started at" in f.read()
        wait_until(started, 40, "GNOME Shell's start", error=ShellStartStalled)
        super()._start_input()

        def left():
            out = self._dbus_send(["--session", "--dest=org.gnome.Shell", "/org/gnome/Shell",
                                   "org.freedesktop.DBus.Properties.Get", "string:org.gnome.Shell",
                                   "string:OverviewActive"]) or ""
            if "boolean false" in out:
                return True
            self.key("Escape")
            return False
        wait_until(left, 30, "the overview to close", interval=0.5)

    def _has_owner(self, name):
        return "boolean true" in (self._dbus_send(
            ["--session", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:" + name]) or "")

    def _is_application(self, pid):
        # The shell's own accessible turns active while it shows its own pop-ups.
        try:
            with open("/proc/%d/comm" % pid) as f:
                return f.read().strip() != "gnome-shell"
        except OSError:
            return False

    def screenshot(self, path):
        self._command("screenshot " + os.path.abspath(path))
        return path


class KWinDesktop(WaylandDesktop):
    """KDE Plasma's compositor on its virtual back end, with its global shortcut service in
    its own process, as a Plasma session has it.

    The installed program holds a file capability (cap_sys_resource) that a container may not
    grant, so that it cannot be started there; KWin runs as a copy without it. The copy keeps
    the program's name, by which KWin finds its own Qt platform plugin."""

    desktop_name = "KDE"
    input_backend = "kwin"

    def _environment(self):
        env = super()._environment()
        env.update({
            "XDG_SESSION_DESKTOP": "KDE",
            "KDE_FULL_SESSION": "true",
            "KDE_SESSION_VERSION": "5",
            # The tests' own keyboard, pointer and screenshots are clients KWin does not know.
            "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
            "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1",
        })
        return env

    def _start_compositor(self):
        program = os.path.join(self._tmp, "kwin", "kwin_wayland")
        os.makedirs(os.path.dirname(program))
        shutil.copy(KWIN_PROGRAM, program)
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "kwinrc")
        with open(config, "w") as f:
            # Click to focus, no animations that would keep a closed menu on the screen.
            f.write("[Windows]\nFocusPolicy=ClickToFocus\n"
                    "[Compositing]\nAnimationSpeed=0\n"
                    "[Plugins]\nkwin4_effect_fadeEnabled=false\nkwin4_effect_scaleEnabled=false\n")
        env = {k: v for k, v in self.env.items() if k != "QT_QPA_PLATFORM"}
        proc = self._spawn("kwin", [program, "--virtual", "--no-lockscreen",
                                    "--width", str(SCREEN[0]), "--height", str(SCREEN[1]),
                                    "--socket", "wayland-kwin"], env=env)
        self._wait_for_wayland_socket(proc)
        wait_until(lambda: self._has_owner("org.kde.kglobalaccel") or
                   _ended(proc, "KWin ended at start (see %s)" % self.log_dir), 30,
                   "KWin's global shortcuts on the session bus")

    def _has_owner(self, name):
        return "boolean true" in (self._dbus_send(
            ["--session", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:" + name]) or "")

    def screenshot(self, path):
        raw = path + ".ppm"
        self._command("screenshot " + os.path.abspath(raw))
        subprocess.run(["convert", raw, path], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        os.remove(raw)
        return path


def _ended(proc, message):
    if proc.poll() is not None:
        raise DesktopError(message)
    return False


DESKTOPS = {"sway": SwayDesktop, "gnome": GnomeDesktop, "kwin": KWinDesktop}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Run a command on a headless Wayland desktop.")
    parser.add_argument("--desktop", choices=sorted(DESKTOPS), default="sway")
    parser.add_argument("--input-tool", required=True, help="the tests' virtual_input program")
    parser.add_argument("--app", default="mousepad",
                        help="the application's command line ('' for none)")
    parser.add_argument("--keep-log", metavar="DIR", help="keep the desktop's logs in DIR")
    parser.add_argument("--screenshot", metavar="FILE", help="save the screen after the command")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    become_test_user([args.keep_log] if args.keep_log else [])
    app = shlex.split(args.app) if args.app else None
    with DESKTOPS[args.desktop](app=app, input_tool=os.path.abspath(args.input_tool),
                                log_dir=args.keep_log) as desk:
        status = subprocess.call(command, env=desk.env)
        if args.screenshot:
            desk.screenshot(args.screenshot)
    return status


if __name__ == "__main__":
    sys.exit(main())
