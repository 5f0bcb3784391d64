#!/usr/bin/env python3
"""scripts/run from the outside: started with a program already built (a stand-in that waits),
stopped with Ctrl+C or by the program's own end; afterwards nothing it started may still run,
the simulator's port is free and its temporary folder is gone. Its closing text names the demo
key to sign in with."""
import os
import pathlib
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUN = ROOT / "scripts" / "run"
SIMULATOR_STATE = ROOT / "build" / "tavix-simulator"
START_DEADLINE = 120  # Xvfb, a bus and a sound server on a loaded machine
END_DEADLINE = 60


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_answers(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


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
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        with stream:
            for line in stream:
                with self.changed:
                    self.lines.append(line.rstrip("\n"))
                    self.changed.notify_all()

    def wait_for(self, text, deadline):
        with self.changed:
            self.changed.wait_for(lambda: any(text in l for l in self.lines), timeout=deadline)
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


class RunScript(unittest.TestCase):
    def run_and_stop(self, program, display, stop_with_ctrl_c):
        port = free_port()
        marker = "ZORVO_RUN_TEST_MARK=%d-%d" % (os.getpid(), port)
        self.addCleanup(lambda: (SIMULATOR_STATE / ("log-%d" % port)).unlink(missing_ok=True))
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            for folder in ("tmp", "home", "run"):
                (tmp / folder).mkdir(mode=0o700)
            env = {
                "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HOME": str(tmp / "home"),
                "TMPDIR": str(tmp / "tmp"),
                "XDG_RUNTIME_DIR": str(tmp / "run"),
                "LANG": "C.UTF-8",
                "ZORVO_RUN_PROGRAM": program[0],
                "ZORVO_SIMULATOR_PORT": str(port),
                marker.split("=")[0]: marker.split("=")[1],
            }
            if display:
                env["DISPLAY"] = display
            # Its own session, as a terminal's foreground job is its own group; Ctrl+C in a
            # terminal is SIGINT to that whole group. SIGINT is not ignored even where the
            # test itself was started in the background.
            run = subprocess.Popen(
                [str(RUN), *program[1:]], env=env, cwd=ROOT, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, text=True, start_new_session=True,
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            out = Lines(run.stdout)
            try:
                if stop_with_ctrl_c:
                    lines = out.wait_for("Press Ctrl+C to stop it.", START_DEADLINE)
                    self.assertIn("Press Ctrl+C to stop it.", lines)
                    self.assertTrue(port_answers(port), "the simulator does not answer")
                    os.killpg(run.pid, signal.SIGINT)
                code = run.wait(timeout=END_DEADLINE)
            finally:
                if run.poll() is None:
                    os.killpg(run.pid, signal.SIGKILL)
                    run.wait()
            lines = out.wait_for("Press Ctrl+C to stop it.", END_DEADLINE)
            self.assertEqual(code, 130 if stop_with_ctrl_c else 0, "\n".join(lines))
            # Wait for the last processes with a deadline: ended ones may take a moment to go.
            left = processes_marked(marker)
            deadline = time.monotonic() + END_DEADLINE
            while left and time.monotonic() < deadline:
                time.sleep(0.1)
                left = processes_marked(marker)
            self.assertEqual(left, [], "still running after the run ended")
            self.assertFalse(port_answers(port), "the simulator's port is still taken")
            self.assertEqual(list((tmp / "tmp").iterdir()), [], "the temporary folder is left")
            self.assertFalse((SIMULATOR_STATE / ("pid-%d" % port)).exists())
            # The closing text, after whatever came before it, names the demo key.
            key = (SIMULATOR_STATE / "demo-key").read_text().strip()
            closing = lines[max(0, lines.index("Press Ctrl+C to stop it.") - 3):]
            self.assertIn("  Sign in with the demo key:  " + key, closing, "\n".join(lines))

    def test_ctrl_c_without_a_display_ends_everything_it_started(self):
        self.run_and_stop(["sleep", "infinity"], None, stop_with_ctrl_c=True)

    def test_ctrl_c_on_a_display_ends_the_program_and_the_simulator(self):
        display = PrivateDisplay()
        self.addCleanup(display.close)
        self.run_and_stop(["sleep", "infinity"], display.display, stop_with_ctrl_c=True)

    def test_the_programs_own_end_ends_the_run_the_same_way(self):
        self.run_and_stop(["true"], None, stop_with_ctrl_c=False)


if __name__ == "__main__":
    unittest.main()
