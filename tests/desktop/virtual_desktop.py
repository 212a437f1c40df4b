#!/usr/bin/env python3
"""A throw-away X11 desktop for one test: Xvfb, a D-Bus session bus, the accessibility bus
(at-spi-bus-launcher, which starts at-spi2-registryd), openbox and one application.

Standard library only; works as root and without a display (CI). Everything it starts runs in
process groups of its own and is stopped again by stop() (or by leaving the `with` block).

    with VirtualDesktop(app=["mousepad"]) as desk:
        subprocess.run(["tarnlow-dump"], env=desk.env)
        desk.screenshot("/tmp/shot.png")

From the shell, to run one command on such a desktop:

    python3 virtual_desktop.py [--app "mousepad"] [--keep-log DIR] -- COMMAND ARGS...

The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS and TARNLOW_TEST_APP_PID; the exit status is
the command's.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ATSPI_ROLE_MENU_BAR = 34
ATSPI_REGISTRY = "org.a11y.atspi.Registry"
ATSPI_ROOT = "/org/a11y/atspi/accessible/root"


class DesktopError(RuntimeError):
    pass


def wait_until(predicate, timeout, what, interval=0.05, error=DesktopError):
    """Polls until the predicate gives a true value and returns it; raises `error` on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise error("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


_wait_until = wait_until


class VirtualDesktop:
    """One virtual desktop. `app` is the application's command line (a list), or None."""

    def __init__(self, app=("mousepad",), screen="1280x800x24", ready_timeout=30.0,
                 log_dir=None, extra_env=None):
        self.app_command = list(app) if app else None
        self.screen = screen
        self.ready_timeout = ready_timeout
        self.log_dir = log_dir
        self.extra_env = dict(extra_env or {})
        self.display = None
        self.env = None
        self.a11y_address = None
        self.app = None
        self._processes = []   # (name, Popen), in start order
        self._tmp = None
        self._logs = []

    # -- life cycle -----------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        self._tmp = tempfile.mkdtemp(prefix="tarnlow-desk-")
        if self.log_dir is None:
            self.log_dir = os.path.join(self._tmp, "logs")
        os.makedirs(self.log_dir, exist_ok=True)
        self.env = self._environment()
        self.env.update(self.extra_env)

        self._start_display()
        self._start_session_bus()
        self._start_accessibility_bus()
        self._start_window_manager()
        if self.app_command:
            self.app = self.launch(self.app_command)
            self.wait_for_menus(self.app.pid)
            self.env["TARNLOW_TEST_APP_PID"] = str(self.app.pid)

    def _environment(self):
        """The desktop's environment: the caller's, less its display and buses, with private
        XDG folders."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                            "WAYLAND_DISPLAY", "XAUTHORITY", "NO_AT_BRIDGE",
                            "SESSION_MANAGER", "DBUS_SYSTEM_BUS_ADDRESS", "SWAYSOCK", "I3SOCK",
                            "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP")}
        for name in ("config", "data", "cache", "runtime"):
            path = os.path.join(self._tmp, name)
            os.makedirs(path, mode=0o700)
        env.update({
            "XDG_CONFIG_HOME": os.path.join(self._tmp, "config"),
            "XDG_DATA_HOME": os.path.join(self._tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self._tmp, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self._tmp, "runtime"),
            "XDG_SESSION_TYPE": "x11",
            # Accessibility on for every toolkit.
            "GNOME_ACCESSIBILITY": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            # No dconf daemon on this desktop; keep applications' settings in memory.
            "GSETTINGS_BACKEND": "memory",
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
        })
        return env

    def stop(self):
        # Reverse order: the application first, the X server last.
        while self._processes:
            name, proc = self._processes.pop()
            self._terminate(proc)
        for log in self._logs:
            try:
                log.close()
            except OSError:
                pass
        self._logs = []
        if self._tmp:
            keep_logs = self.log_dir and not self.log_dir.startswith(self._tmp)
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None
            if not keep_logs:
                self.log_dir = None

    @staticmethod
    def _terminate(proc):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, signal.SIGCONT)   # a test may have stopped it
            # The leader first, so that it can stop and reap its own children.
            os.kill(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait(timeout=5)
        # The group may hold children that outlive their leader (the bus launcher's daemons).
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            time.sleep(0.05)
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def _spawn(self, name, argv, **kwargs):
        log = open(os.path.join(self.log_dir, name + ".log"), "ab")
        self._logs.append(log)
        kwargs.setdefault("stdout", log)
        kwargs.setdefault("stderr", log)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("env", self.env)
        proc = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self._processes.append((name, proc))
        return proc

    # -- the pieces -------------------------------------------------------------------------

    def _start_display(self):
        self._start_xvfb()

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            proc = self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                        self.screen, "-nolisten", "tcp", "-noreset"],
                               pass_fds=(write_end,))
        finally:
            os.close(write_end)
        data = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            os.set_blocking(pipe.fileno(), False)
            while not data.endswith(b"\n"):
                if proc.poll() is not None:
                    raise DesktopError("Xvfb ended at start (see %s)" % self.log_dir)
                if time.monotonic() > deadline:
                    raise DesktopError("Xvfb did not report its display")
                try:
                    chunk = pipe.read()
                except BlockingIOError:
                    chunk = None
                if chunk:
                    data += chunk
                else:
                    time.sleep(0.02)
        self.display = ":" + data.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_session_bus(self):
        proc = self._spawn("dbus-session",
                           ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1"],
                           stdout=subprocess.PIPE)
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not line:
            raise DesktopError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = line

    def _start_accessibility_bus(self):
        self._spawn("at-spi-bus", [self._libexec("at-spi-bus-launcher"), "--launch-immediately",
                                   "--a11y=1"])

        # Ask only once the launcher owns its name: an earlier call would have the session bus
        # start a second launcher, and the two would fight over one socket.
        _wait_until(lambda: "boolean true" in (self._dbus_send(
            ["--session", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]) or ""),
            20, "the accessibility bus launcher")

        def address():
            out = self._dbus_send(["--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                   "org.a11y.Bus.GetAddress"])
            m = re.search(r'string "([^"]+)"', out or "")
            return m.group(1) if m else None

        self.a11y_address = _wait_until(address, 20, "the accessibility bus")
        self._dbus_send(["--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                         "string:IsEnabled", "variant:boolean:true"])
        # The registry is started on demand; ask it once so that it runs before any application.
        _wait_until(lambda: self.a11y_call(ATSPI_REGISTRY, ATSPI_ROOT,
                                           "org.a11y.atspi.Accessible", "GetChildren")
                    is not None, 20, "the accessibility registry")

    def _start_window_manager(self):
        rc = os.path.join(self._tmp, "openbox-rc.xml")
        with open(rc, "w") as f:
            # Defaults, but no desktop margins and focus follows new windows.
            f.write("<?xml version='1.0'?><openbox_config xmlns='http://openbox.org/3.4/rc'>"
                    "<focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>"
                    "<placement><policy>Smart</policy></placement>"
                    "<desktops><number>1</number></desktops>"
                    "</openbox_config>")
        self._spawn("openbox", ["openbox", "--sm-disable", "--config-file", rc])
        _wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self._xprop_root(
            "_NET_SUPPORTING_WM_CHECK"), 20, "openbox")

    # -- applications -------------------------------------------------------------------------

    def launch(self, argv, name=None, extra_env=None):
        """Starts another application on this desktop, with more environment variables of its
        own if given; returns its Popen."""
        name = name or os.path.basename(argv[0])
        env = dict(self.env, **extra_env) if extra_env else self.env
        return self._spawn("app-%s-%d" % (name, len(self._processes)), list(argv), env=env)

    def wait_for_menus(self, pid, timeout=None):
        """Waits until the process's window is active and its menu bar is on the accessibility
        bus with items. Returns the application's (bus name, object path)."""
        timeout = timeout or self.ready_timeout

        def ready():
            app = self.accessible_application(pid)
            if not app or not self._has_menu_bar(app[0], app[1]):
                return None
            return app if self.active_window_pid() == pid else None

        def ready_or_died():
            if any(p.pid == pid and p.poll() is not None for _, p in self._processes):
                raise DesktopError("process %d ended before its menus appeared" % pid)
            return ready()

        return _wait_until(ready_or_died, timeout, "the menus of process %d" % pid, 0.2)

    def accessible_application(self, pid):
        """The (bus name, path) of the AT-SPI application of process `pid`, or None."""
        out = self.a11y_call(ATSPI_REGISTRY, ATSPI_ROOT, "org.a11y.atspi.Accessible",
                             "GetChildren")
        for bus_name, path in _object_refs(out or ""):
            owner = self.a11y_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                   "string:" + bus_name)
            m = re.search(r"uint32 (\d+)", owner or "")
            if m and int(m.group(1)) == pid:
                return bus_name, path
        return None

    def _has_menu_bar(self, bus_name, path, depth=0):
        if depth > 8:
            return False
        role = self.a11y_call(bus_name, path, "org.a11y.atspi.Accessible", "GetRole")
        m = re.search(r"uint32 (\d+)", role or "")
        if not m:
            return False
        children = _object_refs(self.a11y_call(bus_name, path, "org.a11y.atspi.Accessible",
                                               "GetChildren") or "")
        if int(m.group(1)) == ATSPI_ROLE_MENU_BAR:
            return len(children) > 0
        return any(self._has_menu_bar(b, p, depth + 1) for b, p in children[:20])

    def active_window_pid(self):
        out = self._xprop_root("_NET_ACTIVE_WINDOW")
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        if not m or int(m.group(1), 16) == 0:
            return None
        out = self._run(["xprop", "-id", m.group(1), "_NET_WM_PID"])
        m = re.search(r"= (\d+)", out or "")
        return int(m.group(1)) if m else None

    def window_ids(self, pid=None):
        """Ids of the top-level windows the window manager manages (_NET_CLIENT_LIST), of
        process `pid` only when given."""
        out = self._xprop_root("_NET_CLIENT_LIST")
        ids = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out.split("=", 1)[-1])]
        if pid is None:
            return ids
        owned = []
        for w in ids:
            m = re.search(r"= (\d+)", self._run(["xprop", "-id", hex(w), "_NET_WM_PID"]) or "")
            if m and int(m.group(1)) == pid:
                owned.append(w)
        return owned

    def screenshot(self, path):
        """Saves the whole screen as an image file (ImageMagick)."""
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        return path

    # -- small tools ---------------------------------------------------------------------------

    def a11y_call(self, dest, path, interface, method, *args, timeout_ms=3000):
        """One call on the accessibility bus with dbus-send; its printed reply, or None."""
        return self._dbus_send(["--bus=" + self.a11y_address, "--dest=" + dest, path,
                                interface + "." + method] + list(args), timeout_ms)

    def _dbus_send(self, args, timeout_ms=3000):
        return self._run(["dbus-send", "--print-reply", "--reply-timeout=%d" % timeout_ms] + args)

    def _xprop_root(self, prop):
        return self._run(["xprop", "-root", prop]) or ""

    def _run(self, argv):
        try:
            done = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        except (subprocess.TimeoutExpired, OSError):
            return None
        return done.stdout.decode(errors="replace") if done.returncode == 0 else None

    @staticmethod
    def _libexec(name):
        for d in ("/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/at-spi2"):
            path = os.path.join(d, name)
            if os.access(path, os.X_OK):
                return path
        found = shutil.which(name)
        if not found:
            raise DesktopError("%s not found (install at-spi2-core)" % name)
        return found


def _object_refs(reply):
    """(bus name, path) pairs of a dbus-send reply holding a(so)."""
    return re.findall(r'string "([^"]*)"\s+object path "([^"]*)"', reply)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Run a command on a virtual desktop.")
    parser.add_argument("--app", default="mousepad",
                        help="the application's command line ('' for none)")
    parser.add_argument("--keep-log", metavar="DIR", help="keep the desktop's logs in DIR")
    parser.add_argument("--screenshot", metavar="FILE", help="save the screen after the command")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    app = shlex.split(args.app) if args.app else None
    with VirtualDesktop(app=app, log_dir=args.keep_log) as desk:
        status = subprocess.call(command, env=desk.env)
        if args.screenshot:
            desk.screenshot(args.screenshot)
    return status


if __name__ == "__main__":
    sys.exit(main())
