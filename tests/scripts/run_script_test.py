#!/usr/bin/env python3
"""scripts/run from the outside: started with a program already built (a stand-in that answers on
the single-instance socket as the program does, or the program itself), stopped with Ctrl+C or by
the program's own end; afterwards nothing it started may still run, the simulator's port is free
and its temporary folder is gone. Its closing text names the demo key to sign in with, and a
Ctrl+C is said to have stopped it. On the private display the run has a runtime folder and a sound
server of its own, so that a Zorvo the user already runs cannot take the launch over and the
user's sound stays as it was; on the user's display a Zorvo the user already runs is left alone. A
program that ends before it runs fails the run. On either display the run's program keeps to
folders of its own, and without a display to a session bus of its own: the user's settings, key,
captures and bus stay as they were. Two runs on one port share the simulator, which ends with the
last of them; a stale entry of the simulator whose process id now names another process is
neither trusted nor ended."""
import http.client
import json
import os
import pathlib
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUN = ROOT / "scripts" / "run"
SIMULATOR_STATE = ROOT / "build" / "tavix-simulator"
EPHEMERAL_PORTS = pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range")
START_DEADLINE = 120  # Xvfb, a bus and a sound server on a loaded machine
END_DEADLINE = 60
# The program built beside the tests; CTest names it.
PROGRAM = os.environ.get("ZORVO_TEST_PROGRAM", str(ROOT / "build" / "release" / "src" / "zorvo"))
SOCKET_NAME = "app.zorvo.capture.sock"
RUNTIME_FOLDER_LINE = "  Runtime folder:"
LOCK_NAME = "app.zorvo.capture.lock"
PRESS_CTRL_C = "Press Ctrl+C to stop it."
STOPPED = "Stopped by Ctrl+C."
ALREADY_RUNS = "A Zorvo already runs for this user"
SIMULATOR_STAYS = "The Tavix API simulator runs on for another run that uses it."

# The settings of a Zorvo the user runs, which starts at login.
USERS_SETTINGS = {
    "hotkeys": {"screenshot": "F7", "saveClip": "F8", "record": "F9", "regionScreenshot": "F6",
                "recordArea": "F10"},
    "clipLengthSec": 30, "fps": 60, "resolution": "1080p", "privacy": "unlisted",
    "autostart": True, "reviewBeforeUpload": False, "storage": "disk", "bufferEnabled": False,
    "discordRpcEnabled": False, "preferH264": True, "codec": "auto", "recordSystemAudio": True,
    "recordMicrophone": False, "copyAfterCapture": True}

# A stand-in for Zorvo: holds the single-instance lock and listens on its socket in its runtime
# folder as the program does once it runs, notes each launch handed over to it, and ends by
# itself with the given status once a file "quit" appears in that folder. As the program, it hands
# its launch over to one that holds the lock already and ends with status 0, and it ends with
# status 1 when its display goes away.
STAND_IN = r"""
import fcntl, os, pathlib, select, socket, struct, sys
folder = pathlib.Path(os.environ["XDG_RUNTIME_DIR"])
lock = open(folder / "%s", "w")
try:
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
except BlockingIOError:
    with socket.socket(socket.AF_UNIX) as first:
        first.connect(str(folder / "%s"))
        first.sendall(b"show\n")
    sys.exit(0)
listener = socket.socket(socket.AF_UNIX)
listener.bind(str(folder / "%s"))
listener.listen()
watched = [listener]
if os.environ.get("DISPLAY"):
    # An X client: the server closes its connection when it ends.
    display = socket.socket(socket.AF_UNIX)
    display.connect("/tmp/.X11-unix/X" + os.environ["DISPLAY"][1:].split(".")[0])
    display.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    watched.append(display)
print("listening", flush=True)
while not (folder / "quit").exists():
    for ready in select.select(watched, [], [], 0.1)[0]:
        if ready is listener:
            with ready.accept()[0] as launch:
                launch.settimeout(2)
                try:
                    if launch.recv(16).startswith(b"show"):
                        print("a launch was handed over", flush=True)
                except OSError:
                    pass  # a launch that says nothing in time is dropped
        elif not ready.recv(65536):
            print("the display went away", flush=True)
            sys.exit(1)
sys.exit(int(sys.argv[1]))
""" % (LOCK_NAME, SOCKET_NAME, SOCKET_NAME)


IGNORES_CTRL_C = "import signal, time; signal.signal(signal.SIGINT, signal.SIG_IGN); time.sleep(1e9)"


def stand_in(status=0):
    return [sys.executable, "-c", STAND_IN, str(status)]


def free_port():
    """A free port outside the kernel's range of ephemeral ports, so that no socket bound to port 0
    or connecting out takes it before the simulator binds it."""
    low, high = map(int, EPHEMERAL_PORTS.read_text().split())
    ports = [p for p in range(1024, 65536) if not low <= p <= high]
    while True:
        port = random.choice(ports)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def port_answers(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def signs_in(port):
    """Whether the simulator on the port lets the demo key sign in."""
    key = (SIMULATOR_STATE / "demo-key").read_text().strip()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=END_DEADLINE)
    try:
        connection.request("GET", "/users/@me", headers={"tavix-key": key})
        return connection.getresponse().status == 200
    except OSError:
        return False
    finally:
        connection.close()


def process_start(pid):
    """A process's start time, field 22 of /proc/PID/stat."""
    stat = pathlib.Path("/proc/%d/stat" % pid).read_text()
    return int(stat.rsplit(")", 1)[1].split()[19])


def processes_marked(marker):
    """Processes still running (not ended and waiting to be reaped) whose environment holds the
    marker: everything the run started inherits it."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            if stat.rsplit(")", 1)[1].split()[0] == "Z":
                continue
            if marker.encode() in (entry / "environ").read_bytes().split(b"\0"):
                found.append((entry / "cmdline").read_bytes().replace(b"\0", b" ").decode())
        except OSError:
            continue
    return found


class Lines:
    """The run's output, read on a thread, so the test can wait for a line with a deadline."""

    def __init__(self, stream):
        self.lines = []
        self.closed = False
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        with stream:
            for line in stream:
                with self.changed:
                    self.lines.append(line.rstrip("\n"))
                    self.changed.notify_all()
        with self.changed:
            self.closed = True
            self.changed.notify_all()

    def wait_for(self, text, deadline, also=lambda: False):
        """Until a line holds the text, the output ends, also() holds or the deadline passed."""
        end = time.monotonic() + deadline
        with self.changed:
            while not (self.closed or any(text in l for l in self.lines) or also()):
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.changed.wait(timeout=min(left, 0.1))
            return list(self.lines)

    def wait_for_end(self, deadline):
        with self.changed:
            self.changed.wait_for(lambda: self.closed, timeout=deadline)
            return list(self.lines)


class PrivateDisplay:
    def __init__(self):
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.display = ":" + self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=END_DEADLINE)
        self.process.stdout.close()


class User:
    """A user's folders and environment for runs of scripts/run on one simulator port. Every
    process a run starts inherits the marker."""

    def __init__(self, test, display=None, extra_env=None):
        self.port = free_port()
        self.marker = ("ZORVO_RUN_TEST_MARK", "%d-%d" % (os.getpid(), self.port))
        test.addCleanup(lambda: (SIMULATOR_STATE / ("log-%d" % self.port)).unlink(missing_ok=True))
        self.tmp = pathlib.Path(test.enterContext(tempfile.TemporaryDirectory()))
        for folder in ("tmp", "home", "run"):
            (self.tmp / folder).mkdir(mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.tmp / "home"),
            "TMPDIR": str(self.tmp / "tmp"),
            "XDG_RUNTIME_DIR": str(self.tmp / "run"),
            "LANG": "C.UTF-8",
            "ZORVO_SIMULATOR_PORT": str(self.port),
        }
        if display:
            self.env["DISPLAY"] = display
        self.env.update(extra_env or {})


class UsersSoundServer:
    """The user's own PulseAudio with one sink, its default, reached through PULSE_SERVER as over
    SSH or in a container: from the run's runtime folder as well."""

    def __init__(self, test, user):
        folder = user.tmp / "run" / "pulse"
        folder.mkdir(mode=0o700)
        self.address = "unix:%s" % (folder / "native")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--realtime=no", "--high-priority=no", "--system=no",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=%s" % (folder / "native"),
             "--load=module-null-sink sink_name=users_speakers"],
            env=dict(user.env, XDG_CONFIG_HOME=str(folder)), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        test.addCleanup(lambda: (self.process.terminate(), self.process.wait()))
        user.env["PULSE_SERVER"] = self.address
        deadline = time.monotonic() + START_DEADLINE
        while self.pactl(self.address, "info") is None:
            test.assertIsNone(self.process.poll(), "the user's sound server ended")
            test.assertLess(time.monotonic(), deadline, "the user's sound server does not answer")
            time.sleep(0.1)

    @staticmethod
    def pactl(address, *args):
        done = subprocess.run(["pactl", "-s", address, *args], capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else None

    def state(self):
        """Its default sink and its modules."""
        return (self.pactl(self.address, "get-default-sink"),
                self.pactl(self.address, "list", "short", "modules"))


class UsersSessionBus:
    """The user's own session bus, named by DBUS_SESSION_BUS_ADDRESS, and a monitor of everything
    said on it. It starts no service on demand, so that nothing outlives the test."""

    CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>"""

    def __init__(self, test, user):
        config = user.tmp / "session-bus.conf"
        config.write_text(self.CONFIG % (user.tmp / "run"))
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=%s" % config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        test.addCleanup(lambda: (self.daemon.terminate(), self.daemon.wait(),
                                 self.daemon.stdout.close()))
        self.address = self.daemon.stdout.readline().strip()
        user.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.monitor = subprocess.Popen(["dbus-monitor", "--address", self.address, "--profile"],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        test.addCleanup(lambda: (self.monitor.terminate(), self.monitor.wait()))
        self.said = Lines(self.monitor.stdout)
        # The monitor watches once the bus took its name back.
        test.assertTrue([l for l in self.said.wait_for("NameLost", START_DEADLINE)
                         if l.endswith("NameLost")], "the monitor of the user's bus does not run")

    @staticmethod
    def keyrings(address):
        """The keyrings (Secret Service) the bus at the address has or can start."""
        found = []
        for method in ("ListNames", "ListActivatableNames"):
            found += [l for l in subprocess.run(
                ["dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus." + method],
                capture_output=True, text=True, check=True).stdout.splitlines()
                if "org.freedesktop.secrets" in l]
        return found

    def messages(self):
        """What others than the bus itself said on it since the monitor watches."""
        lines = list(self.said.lines)
        watched = lines[next(i for i, l in enumerate(lines) if l.endswith("NameLost")) + 1:]
        # --profile's columns: type, time, serial, sender, ...
        return [l for l in watched if l.split("\t")[3:4] != ["org.freedesktop.DBus"]]


def folder_contents(folder):
    """Every entry under the folder by its path in it: a file's bytes, a link's target, or None
    for a folder."""
    contents = {}
    for entry in folder.rglob("*"):
        name = str(entry.relative_to(folder))
        if entry.is_symlink():
            contents[name] = os.readlink(entry)
        elif entry.is_dir():
            contents[name] = None
        else:
            contents[name] = entry.read_bytes()
    return contents


def changes(before, after):
    """The entries added, removed and changed between two folder_contents."""
    return {"added": sorted(after.keys() - before.keys()),
            "removed": sorted(before.keys() - after.keys()),
            "changed": sorted(p for p in before.keys() & after.keys() if before[p] != after[p])}


class Run:
    """One scripts/run of the user's with the program. Its own session, as a terminal's
    foreground job is its own group; Ctrl+C in a terminal is SIGINT to that whole group. SIGINT
    is not ignored even where the test itself was started in the background, unless the run
    stands for one a script started in its background: a shell without job control hands such a
    job SIGINT ignored."""

    def __init__(self, test, user, program, sigint_ignored=False):
        env = dict(user.env, ZORVO_RUN_PROGRAM=program[0])
        env[user.marker[0]] = user.marker[1]
        disposition = signal.SIG_IGN if sigint_ignored else signal.SIG_DFL
        self.test = test
        self.process = subprocess.Popen(
            [str(RUN), *program[1:]], env=env, cwd=ROOT, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, start_new_session=True,
            preexec_fn=lambda: signal.signal(signal.SIGINT, disposition))
        self.out = Lines(self.process.stdout)
        test.addCleanup(self.kill)

    def wait_until_running(self):
        lines = self.out.wait_for(PRESS_CTRL_C, START_DEADLINE)
        self.test.assertIn(PRESS_CTRL_C, lines, "\n".join(lines))
        return lines

    def ctrl_c(self):
        try:
            os.killpg(self.process.pid, signal.SIGINT)
        except ProcessLookupError:
            pass  # the run has already ended; its status tells how

    def end(self):
        """Waits for the run's end: its status and its whole output."""
        try:
            code = self.process.wait(timeout=END_DEADLINE)
        finally:
            self.kill()
        return code, self.out.wait_for_end(END_DEADLINE)

    def kill(self):
        """Ends a run the test did not see end: first as a user would, so that it ends what it
        started, then for certain."""
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=END_DEADLINE)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class RunScript(unittest.TestCase):
    def assert_all_ended(self, user):
        """Nothing a run of the user's started may still run, the simulator's port is free and
        the runs' temporary folders are gone."""
        # Wait for the last processes with a deadline: ended ones may take a moment to go.
        left = processes_marked("=".join(user.marker))
        deadline = time.monotonic() + END_DEADLINE
        while left and time.monotonic() < deadline:
            time.sleep(0.1)
            left = processes_marked("=".join(user.marker))
        self.assertEqual(left, [], "still running after the run ended")
        self.assertFalse(port_answers(user.port), "the simulator's port is still taken")
        self.assertEqual(list((user.tmp / "tmp").iterdir()), [], "the temporary folder is left")
        # Of the simulator on the port, at most its log is left.
        self.assertEqual([p.name for p in SIMULATOR_STATE.iterdir()
                          if p.name.endswith("-%d" % user.port)
                          and p.name != "log-%d" % user.port], [])

    def assert_names_the_demo_key(self, lines):
        # The closing text, after whatever came before it, names the demo key.
        key = (SIMULATOR_STATE / "demo-key").read_text().strip()
        closing = lines[max(0, lines.index(PRESS_CTRL_C) - 3):]
        self.assertIn("  Sign in with the demo key:  " + key, closing, "\n".join(lines))

    def start_users_program(self, user, program):
        """The program, run by the user in the user's runtime folder, once it listens there: the
        process and its output."""
        # Not marked: it is the user's, not the run's, and outlives the run.
        theirs = subprocess.Popen(program, env=user.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: (theirs.kill(), theirs.wait()))
        lines = Lines(theirs.stdout)
        self.assertIn("listening", lines.wait_for("listening", START_DEADLINE))
        return theirs, lines

    def run_and_stop(self, program, display, stop, expected_code, user_runs=None,
                     while_running=None, sigint_ignored=False):
        """Runs scripts/run with the program and stops it: "ctrl_c" once it says that Zorvo runs,
        "quit" by the program's own end after that, None: the program ends when it does. With
        user_runs, that program runs first for the same user, in the user's runtime folder.
        while_running(run's output, user's program's output, user's runtime folder) runs before
        the stop. Returns the run's output."""
        user = User(self, display)
        users = self.start_users_program(user, user_runs)[1] if user_runs else None
        run = Run(self, user, program, sigint_ignored)
        if stop:
            lines = run.wait_until_running()
            self.assertTrue(port_answers(user.port), "the simulator does not answer")
            if while_running:
                while_running(lines, users, user.tmp / "run")
            if stop == "ctrl_c":
                run.ctrl_c()
            else:
                (self.runtime_folder(lines) / "quit").touch()
        code, lines = run.end()
        self.assertEqual(code, expected_code, "\n".join(lines))
        self.assert_all_ended(user)
        if stop:
            self.assert_names_the_demo_key(lines)
        return lines

    def runtime_folder(self, lines):
        found = [l[len(RUNTIME_FOLDER_LINE):].strip() for l in lines
                 if l.startswith(RUNTIME_FOLDER_LINE)]
        self.assertEqual(len(found), 1, "\n".join(lines))
        return pathlib.Path(found[0])

    def assert_said_it_was_stopped(self, lines):
        self.assertIn(STOPPED, lines, "\n".join(lines))
        self.assertFalse([l for l in lines if l.startswith("Zorvo ended")], "\n".join(lines))
        self.assertNotIn("The end of its log:", lines)

    def test_ctrl_c_without_a_display_ends_everything_it_started(self):
        # Ctrl+C reaches the program's display too, which ends the program with status 1 (as it
        # ends the stand-in): the run is still said to be stopped by the user. A run a script
        # started in its background got SIGINT ignored, yet its display ends of it all the same.
        for sigint_ignored in (False, True):
            with self.subTest(sigint_ignored=sigint_ignored):
                lines = self.run_and_stop(stand_in(), None, "ctrl_c", 130,
                                          sigint_ignored=sigint_ignored)
                self.assert_said_it_was_stopped(lines)
                # The run's runtime folder was its own, and went with its temporary folder.
                self.assertFalse(self.runtime_folder(lines).exists())

    def test_ctrl_c_on_a_display_ends_the_program_and_the_simulator(self):
        display = PrivateDisplay()
        self.addCleanup(display.close)
        # A program that does not end of the Ctrl+C itself stands for one that handles the signal
        # or took it a moment before it started: the run ends it all the same.
        for name, program in (("ends of it", ["sleep", "infinity"]),
                              ("ignores it", [sys.executable, "-c", IGNORES_CTRL_C])):
            with self.subTest(program=name):
                self.assert_said_it_was_stopped(
                    self.run_and_stop(program, display.display, "ctrl_c", 130))

    def test_the_programs_own_end_ends_the_run_with_its_status(self):
        for status in (0, 3):
            with self.subTest(status=status):
                lines = self.run_and_stop(stand_in(status), None, "quit", status)
                self.assertIn("Zorvo ended with status %d." % status, lines)

    def test_a_program_that_ends_before_it_runs_fails_the_run(self):
        lines = self.run_and_stop(["true"], None, None, 1)
        self.assertNotIn(PRESS_CTRL_C, lines)
        self.assertTrue(any("Zorvo ended before it ran (status 0)" in l for l in lines),
                        "\n".join(lines))

    def test_a_zorvo_the_user_already_runs_does_not_take_the_run_over(self):
        # The user's Zorvo holds the single-instance socket of the user's runtime folder; the
        # run's Zorvo, the program itself, runs beside it on the private display.
        self.assertTrue(os.access(PROGRAM, os.X_OK), PROGRAM + " is not built")

        def runs_on_its_own(lines, users, user_folder):
            def listening():
                folder = [pathlib.Path(l[len(RUNTIME_FOLDER_LINE):].strip()) for l in lines
                          if l.startswith(RUNTIME_FOLDER_LINE)]
                return folder != [user_folder] and any((f / SOCKET_NAME).is_socket()
                                                       for f in folder)
            # Until the run's Zorvo listens in its own runtime folder, or has handed its launch
            # over to the user's.
            users.wait_for("a launch was handed over", START_DEADLINE, also=listening)
            self.assertNotIn("a launch was handed over", users.lines)
            self.assertTrue(listening(), "\n".join(lines))

        self.run_and_stop([PROGRAM], None, "ctrl_c", 130, user_runs=stand_in(),
                          while_running=runs_on_its_own)


    def test_on_a_display_a_zorvo_the_user_already_runs_is_left_alone(self):
        # On the user's display the run's Zorvo shares the user's runtime folder: a launch there
        # would only bring the running Zorvo forward, which talks to another service.
        display = PrivateDisplay()
        self.addCleanup(display.close)
        user = User(self, display.display)
        theirs, their_lines = self.start_users_program(user, stand_in())
        code, lines = Run(self, user, stand_in()).end()
        self.assertEqual(code, 1, "\n".join(lines))
        self.assertTrue([l for l in lines if l.startswith(ALREADY_RUNS)], "\n".join(lines))
        self.assertNotIn(PRESS_CTRL_C, lines)
        self.assertNotIn("a launch was handed over", their_lines.lines)
        self.assertIsNone(theirs.poll(), "the user's Zorvo ended")
        self.assert_all_ended(user)

    def test_the_simulator_two_runs_use_ends_with_the_last_of_them(self):
        # Two runs of one user on one port, each on its own private display; the first started
        # the simulator, the second uses it too.
        for first_out in ("the run that started it", "the other run"):
            with self.subTest(first_out=first_out):
                user = User(self)
                runs = [Run(self, user, stand_in())]
                runs[0].wait_until_running()
                runs.append(Run(self, user, stand_in()))
                runs[1].wait_until_running()
                if first_out == "the other run":
                    runs.reverse()
                for run, simulator_left in zip(runs, (True, False)):
                    run.ctrl_c()
                    code, lines = run.end()
                    self.assertEqual(code, 130, "\n".join(lines))
                    self.assertEqual(signs_in(user.port), simulator_left, "signs in")
                    self.assertEqual(SIMULATOR_STAYS in lines, simulator_left, "\n".join(lines))
                self.assert_all_ended(user)

    def test_the_program_keeps_to_folders_of_its_own(self):
        # The user's own Zorvo is signed in to its service and starts at login; the user's
        # desktop has a session bus. The run's Zorvo, the program itself, finds none of it: it
        # would send the user's key to the simulator, protect it anew in place, sign in with the
        # demo key over it and take over the entry that starts Zorvo at login. Without a display
        # it keeps off the user's bus too; on the user's display it shows its tray there.
        self.assertTrue(os.access(PROGRAM, os.X_OK), PROGRAM + " is not built")
        display = PrivateDisplay()
        self.addCleanup(display.close)
        for on_display in (False, True):
            with self.subTest(on_display=on_display):
                user = User(self, display.display if on_display else None,
                            {"ZORVO_TRACE_STARTUP": "1"})
                home = user.tmp / "home"
                users_zorvo = home / ".config" / "app.zorvo.capture"
                users_zorvo.mkdir(parents=True)
                (users_zorvo / "settings.json").write_text(json.dumps(USERS_SETTINGS, indent=2))
                (users_zorvo / "tavix-key").write_text("the user's own key\n")
                (home / "Videos" / "Zorvo").mkdir(parents=True)
                (home / "Videos" / "Zorvo" / "zorvo-note.txt").write_text("the user's\n")
                bus = UsersSessionBus(self, user)
                before = folder_contents(home)
                run = Run(self, user, [PROGRAM])
                self.wait_until_started_up(run)
                if not on_display:
                    # Its own bus has no keyring on it, nor one to start: it keeps its key's
                    # protection in its own data folder.
                    own_bus = self.program_environment(user, PROGRAM)["DBUS_SESSION_BUS_ADDRESS"]
                    self.assertNotEqual(own_bus, bus.address)
                    self.assertEqual(UsersSessionBus.keyrings(own_bus), [])
                run.ctrl_c()
                code, lines = run.end()
                self.assertEqual(code, 130, "\n".join(lines))
                said = [] if on_display else bus.messages()
                self.maxDiff = None
                self.assertEqual((changes(before, folder_contents(home)), said),
                                 ({"added": [], "removed": [], "changed": []}, []),
                                 "the run changed the user's folders, or spoke on the user's bus")
                self.assert_all_ended(user)

    def wait_until_started_up(self, run):
        """Until the run's program, traced, loaded its main page: that waits for its event loop,
        which runs once its start-up is done."""
        lines = run.wait_until_running()
        log = [pathlib.Path(l.split(":", 1)[1].strip()) for l in lines
               if l.startswith("  Its log:")]
        def loaded():
            if log:
                return "[startup] main page loaded" in log[0].read_text(errors="replace")
            return any("[startup] main page loaded" in l for l in run.out.lines)
        deadline = time.monotonic() + START_DEADLINE
        while not loaded():
            self.assertLess(time.monotonic(), deadline, "the program did not load its page")
            time.sleep(0.1)

    def test_a_stale_simulator_entry_whose_process_id_was_reused_is_left_alone(self):
        # The simulator's entry outlived it (a run killed with it), and its process id now names a
        # process of the user's: started at another time, or at that time with another command.
        for recorded in ("another start time", "another command"):
            with self.subTest(recorded=recorded):
                user = User(self)
                theirs = subprocess.Popen(["sleep", "infinity"])
                self.addCleanup(theirs.wait)
                self.addCleanup(theirs.kill)
                start = process_start(theirs.pid)
                killed_run = subprocess.Popen(["true"])
                killed_run.wait()
                recorded_start = start + 1 if recorded == "another start time" else start
                self.addCleanup(shutil.rmtree, SIMULATOR_STATE / ("runs-%d" % user.port), True)
                for name, text in (("pid-%d", theirs.pid), ("start-%d", recorded_start),
                                   ("runs-%%d/%d" % killed_run.pid, 1)):
                    entry = SIMULATOR_STATE / (name % user.port)
                    entry.parent.mkdir(parents=True, exist_ok=True)
                    entry.write_text("%d\n" % text)
                    self.addCleanup(entry.unlink, missing_ok=True)
                run = Run(self, user, stand_in())
                run.wait_until_running()
                simulator_ran = signs_in(user.port)
                run.ctrl_c()
                code, lines = run.end()
                self.assertEqual(code, 130, "\n".join(lines))
                self.assertIsNone(theirs.poll(), "the user's process was ended")
                self.assertTrue(simulator_ran, "no simulator ran on the port")
                self.assertNotIn(SIMULATOR_STAYS, lines)
                self.assert_all_ended(user)

    def test_without_a_display_the_users_sound_server_is_left_as_it_was(self):
        user = User(self)
        sound = UsersSoundServer(self, user)
        before = sound.state()
        self.assertEqual(before[0], "users_speakers\n")
        run = Run(self, user, stand_in())
        run.wait_until_running()
        self.assertEqual(sound.state(), before, "the run changed the user's sound server")
        # The program has a sink to record the desktop's sound from all the same.
        environment = self.program_environment(user)
        self.assertEqual(UsersSoundServer.pactl(environment["PULSE_SERVER"], "get-default-sink"),
                         "zorvo_sink\n")
        run.ctrl_c()
        code, lines = run.end()
        self.assertEqual(code, 130, "\n".join(lines))
        self.assertEqual(sound.state(), before, "the run left the user's sound server changed")
        self.assert_all_ended(user)

    def program_environment(self, user, program=None):
        """The environment of the run's program, by default the stand-in for it."""
        for entry in pathlib.Path("/proc").iterdir():
            try:
                command = (entry / "cmdline").read_bytes().split(b"\0")
                if (command[:1] != [program.encode()] if program
                        else command[2:3] != [STAND_IN.encode()]):
                    continue
                environment = dict(v.split("=", 1) for v in
                                   (entry / "environ").read_text().split("\0") if "=" in v)
            except (OSError, ValueError):
                continue
            if environment.get(user.marker[0]) == user.marker[1]:
                return environment
        self.fail("the program does not run")


if __name__ == "__main__":
    unittest.main()
