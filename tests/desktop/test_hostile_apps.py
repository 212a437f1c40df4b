#!/usr/bin/env python3
"""Applications that misbehave on the accessibility bus (tests/desktop/fake_atspi_app) against
tarnlow-dump and a running Tarnlow: nothing they answer runs a command or connects anywhere,
none holds Tarnlow up for more than one request time limit, and none leaves anything behind.

    test_hostile_apps.py TARNLOW-DUMP FAKE-APP TARNLOW [unittest arguments]
"""

import contextlib
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from virtual_desktop import DesktopError, VirtualDesktop, wait_until  # noqa: E402

DUMP = FAKE = TARNLOW = None
REQUEST_TIME_LIMIT = 1.5
FAKE_MENUS = ["File", "Edit"]


class FakeApps:
    """Starts fake applications on a desktop and stops them all at the end."""

    def __init__(self, desk):
        self.desk = desk
        self.desk.env["AT_SPI_BUS_ADDRESS"] = desk.a11y_address
        self.procs = []

    def start(self, *args):
        proc = subprocess.Popen([FAKE] + list(args), env=self.desk.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, start_new_session=True)
        self.procs.append(proc)
        line = proc.stdout.readline().decode()
        if not line.startswith("ready"):
            raise AssertionError("the fake application did not start: %r" % line)
        return proc

    def stop(self):
        for proc in self.procs:
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGCONT)
                proc.kill()
            proc.wait()
            proc.stdout.close()


class DumpTest(unittest.TestCase):
    """tarnlow-dump against one misbehaving application at a time."""

    @classmethod
    def setUpClass(cls):
        cls.desk = VirtualDesktop(app=None)
        cls.desk.start()
        cls.fakes = FakeApps(cls.desk)

    @classmethod
    def tearDownClass(cls):
        cls.fakes.stop()
        cls.desk.stop()

    def dump(self, pid, depth=("--depth", "2")):
        start = time.monotonic()
        done = subprocess.run([DUMP, "--pid", str(pid), "--verbose", *depth], env=self.desk.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return done, time.monotonic() - start

    def assert_menus_read(self, done):
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        tops = [line.strip().rstrip(" >") for line in done.stdout.decode().splitlines()[1:]
                if line.startswith("  ") and not line.startswith("    ")]
        self.assertEqual(tops, FAKE_MENUS)

    def test_only_unix_socket_addresses_are_taken(self):
        tmp = tempfile.mkdtemp(prefix="tarnlow-hostile-")
        marker = os.path.join(tmp, "ran")
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.setblocking(False)
        port = listener.getsockname()[1]
        touch = "unixexec:path=/usr/bin/touch,argv0=touch,argv1=" + marker
        cases = [
            touch,
            "tcp:host=127.0.0.1,port=%d" % port,
            "nonce-tcp:host=127.0.0.1,port=%d,noncefile=%s" % (port, os.path.join(tmp, "nonce")),
            "autolaunch:",
            "unix:path=%s;%s" % (os.path.join(tmp, "none"), touch),
            "unix:path=/tmp/x,argv1=" + marker,
            "%%garbage",
        ]
        try:
            for address in cases:
                with self.subTest(address=address):
                    done, _ = self.dump(self.fakes.start("--address", address).pid)
                    self.assert_menus_read(done)
                    self.assertEqual(done.stderr.decode().count("not a Unix socket"), 1, done.stderr.decode())
                    self.assertFalse(os.path.exists(marker), "the application's command ran")
                    with self.assertRaises(BlockingIOError, msg="something connected to the address"):
                        listener.accept()
        finally:
            listener.close()
            subprocess.run(["rm", "-rf", tmp])

    def test_a_socket_that_never_answers_costs_one_time_limit(self):
        for kind in ("--never-accepting-socket", "--silent-socket"):
            with self.subTest(kind=kind):
                done, elapsed = self.dump(self.fakes.start(kind).pid)
                self.assert_menus_read(done)
                self.assertIn("No direct connection", done.stderr.decode())
                self.assertLess(elapsed, REQUEST_TIME_LIMIT + 1.0)

    def test_an_application_that_stops_costs_one_time_limit(self):
        good = self.fakes.start("--name", "good")
        for after in (2, 12, 30):
            with self.subTest(stop_after=after):
                done, elapsed = self.dump(self.fakes.start("--stop-after", str(after)).pid)
                self.assertGreaterEqual(done.returncode, 0, "no crash")
                self.assertLess(elapsed, REQUEST_TIME_LIMIT + 1.0, done.stderr.decode())
                done, elapsed = self.dump(good.pid)
                self.assert_menus_read(done)
                self.assertLess(elapsed, 1.0)

    def test_an_application_that_dies_mid_read_ends_it_at_once(self):
        for after in (2, 12, 30):
            with self.subTest(die_after=after):
                done, elapsed = self.dump(self.fakes.start("--die-after", str(after)).pid)
                self.assertIn(done.returncode, (0, 3), done.stderr.decode())
                self.assertLess(elapsed, 1.0, done.stderr.decode())

    def test_a_full_read_of_menus_that_hold_each_other_ends(self):
        done, _ = self.dump(self.fakes.start("--cycle").pid, depth=())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn('"Loop" holds itself', done.stderr.decode())
        self.assertIn("Loop", done.stdout.decode())

    def test_odd_titles_read_unambiguously_in_both_forms(self):
        fake = self.fakes.start("--odd-titles")
        odd = ["Two\nlines", "Tab\there", "Back\\slash", "Back\\nslash", "Bell\a"]
        done, _ = self.dump(fake.pid)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        lines = done.stdout.decode().splitlines()
        start = lines.index("  Odd >")
        self.assertEqual([line.strip() for line in lines[start + 1:start + 6]],
                         ["Two\\nlines", "Tab\\there", "Back\\\\slash", "Back\\\\nslash", "Bell\\u0007"])
        done, _ = self.dump(fake.pid, depth=("--depth", "2", "--json"))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        menus = {m["title"]: m["items"] for m in json.loads(done.stdout.decode())["items"]}
        self.assertEqual([i["title"] for i in menus["Odd"]], odd)

    def test_a_large_application_is_searched_to_its_end(self):
        cases = [
            # 20 000 entries in twelve menus: more than a full read of the pop-up takes in.
            (("--large", "20000"), [("Large 2", "Entry 1"), ("Large 11", "Entry 10"), ("Large 12", "Entry 19991")]),
            # One menu that takes longer than one time limit to answer whole, answering all along.
            (("--large", "1700", "--large-menus", "1", "--answer-delay-us", "250"),
             [("Large 1", "Entry 1"), ("Large 1", "Entry 1699")]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                fake = self.fakes.start(*args)
                done = subprocess.run([DUMP, "--pid", str(fake.pid), "--verbose", "--json", "--search", "1"],
                                      env=self.desk.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                results = json.loads(done.stdout.decode())["results"]
                found = {tuple(r["path"]) + (r["title"],) for r in results}
                for entry in expected:
                    self.assertIn(entry, found, done.stderr.decode())
                self.assertNotIn("did not answer", done.stderr.decode())
                fake.kill()

def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


@contextlib.contextmanager
def running_tarnlow(prefix):
    """A running Tarnlow over Mousepad on a desktop of its own, and the fake applications
    started on it; Tarnlow's log is printed when the body fails."""
    from tarnlow_session import TarnlowDesktop
    out = tempfile.mkdtemp(prefix=prefix)
    session = TarnlowDesktop(out, TARNLOW)
    session.start()
    fakes = FakeApps(session.desk)
    try:
        yield session, fakes
    except BaseException:
        print(session.log_text()[-4000:], file=sys.stderr)
        raise
    finally:
        # A stopped application left behind would keep the test's output open.
        fakes.stop()
        session.stop()
        subprocess.run(["rm", "-rf", out])


def bring_to_front(session, pid, timeout):
    """Activates the window of process `pid`, waiting at most `timeout` for it to show."""
    window = wait_until(lambda: session.window_ids(pid), timeout, "the window of %d" % pid)[0]
    session.xdotool("windowactivate", "--sync", window)
    wait_until(lambda: session.desk.active_window_pid() == pid, 10, "process %d in front" % pid)


class RunningTarnlowTest(unittest.TestCase):
    """A running Tarnlow over Mousepad while misbehaving applications come to the front."""

    def test_misbehaving_applications_leave_tarnlow_as_it_was(self):
        from tarnlow_session import TarnlowError
        with running_tarnlow("tarnlow-hostile-session-") as (session, fakes):
            mousepad = session.desk.app.pid

            def front(pid):
                bring_to_front(session, pid, 10)

            def pop_up_over_mousepad():
                front(mousepad)
                session.move_pointer(400, 300)
                popup, _ = session.pop_up(lambda: session.xdotool("key", "alt+z"), attempts=3,
                                          timeout=REQUEST_TIME_LIMIT * 2 + 1)
                self.assertEqual(popup.titles[0], "File", popup)
                session.close_menus()

            # The program's own threads are all there once it has met a switch of windows, and it
            # has met every application on the bus (a desktop portal, say) once it has looked for
            # the one of a window that has none.
            plain = session.desk.launch(["xmessage", "no menus here"])
            # (It names no process on its window.)
            window = wait_until(lambda: (session.run(["xdotool", "search", "--class", "Xmessage"]) or "").split(), 10,
                                "the window of xmessage")[0]
            session.xdotool("windowactivate", "--sync", window)
            session.pop_up(lambda: session.xdotool("key", "alt+z"), timeout=REQUEST_TIME_LIMIT * 2 + 1)
            session.close_menus()
            plain.kill()
            plain.wait()
            pop_up_over_mousepad()
            fds, threads = fd_count(session.tarnlow.pid), thread_count(session.tarnlow.pid)
            # Stopped in the middle of the search for the menu bar, before its read, and in the
            # middle of its read.
            misbehaviours = [["--stop-after", "20"], ["--stop-after", "25"], ["--stop-after", "30"],
                             ["--die-after", "25"],
                             ["--never-accepting-socket"]]
            for round_ in range(2):
                for args in misbehaviours:
                    fake = fakes.start("--window", "--name", "hostile", *args)
                    stops = args[0] == "--stop-after"
                    try:
                        # (One that dies early may be gone before its window is seen.)
                        front(fake.pid)
                        # Whatever it shows, if anything, comes in bounded time; over one that
                        # stops answering within one time limit, saying so or showing what was read.
                        popup, _ = session.pop_up(lambda: session.xdotool("key", "alt+z"), attempts=1,
                                                  timeout=REQUEST_TIME_LIMIT * 2 if stops else REQUEST_TIME_LIMIT * 4 + 2)
                        if stops:
                            self.assertIn(popup.titles[0], ("hostile does not answer", "File"), popup)
                    except (TarnlowError, DesktopError):
                        if stops:
                            raise
                    session.close_menus()
                    os.kill(fake.pid, signal.SIGKILL)
                    pop_up_over_mousepad()
            # GTK applications that quit: each had a direct connection of its own.
            for _ in range(3):
                gtk = session.desk.launch(["galculator"])
                front(gtk.pid)
                session.pop_up(lambda: session.xdotool("key", "alt+z"), timeout=REQUEST_TIME_LIMIT * 2 + 1)
                session.close_menus()
                gtk.kill()
                gtk.wait()
                pop_up_over_mousepad()
            fakes.stop()
            # What the applications cost is given back: a reading of the registry closes the
            # connections of those that left.
            pop_up_over_mousepad()
            wait_until(lambda: fd_count(session.tarnlow.pid) <= fds, 10,
                       "the descriptors back at %d (now %d)" % (fds, fd_count(session.tarnlow.pid)))
            self.assertLessEqual(thread_count(session.tarnlow.pid), threads)

    def test_a_very_large_application_leaves_the_next_one_readable(self):
        """A pop-up over an application whose one menu is far beyond the size bound, then one
        over Mousepad: Mousepad's menus, at once and at every later pop-up."""
        with running_tarnlow("tarnlow-large-session-") as (session, fakes):
            def front(pid):
                bring_to_front(session, pid, 30)

            large = fakes.start("--window", "--name", "large", "--large", "300000", "--large-menus", "1")
            front(large.pid)
            session.move_pointer(400, 300)
            session.pop_up(lambda: session.xdotool("key", "alt+z"), attempts=1, timeout=30)
            # Its large menu, opened: the read stops at the size bound.
            for key in ("Down", "Down", "Down", "Right"):
                session.xdotool("key", key)
            wait_until(lambda: session.opened_menus("Large 1"), 60, "the large menu")
            session.close_menus()
            for round_ in range(3):
                front(session.desk.app.pid)
                popup, _ = session.pop_up(lambda: session.xdotool("key", "alt+z"), attempts=1,
                                          timeout=REQUEST_TIME_LIMIT * 2 + 1)
                self.assertEqual(popup.titles[0], "File", "round %d: %r" % (round_, popup))
                session.close_menus()
                if round_ == 0:
                    fakes.stop()


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    DUMP, FAKE, TARNLOW = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
