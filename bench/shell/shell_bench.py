#!/usr/bin/env python3
"""Benchmarks of the desktop shell on a private Xvfb and D-Bus session (not tests):
  idle memory  - PSS of Zorvo and all its processes with the four windows, 5 s after start-up
  start-up     - exec to the main page's load, over several launches
  round trip   - page -> native -> page calls through the bridge, via WebDriver
  buffer       - CPU per recorded second of the whole running program (web views and ffmpeg
                 children included) with the replay buffer on over moving content, against
                 `ffmpeg -f x11grab` with the buffer's encoder settings on the same screen

Usage: bench/shell/shell_bench.py [build folder]         (default: build/release)
       bench/shell/shell_bench.py buffer [seconds] [build folder]
Pin it to two cores to compare like CI: taskset -c 0,1 bench/shell/shell_bench.py buffer
"""
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODE = "buffer" if len(sys.argv) > 1 and sys.argv[1] == "buffer" else "shell"
ARGS = sys.argv[2:] if MODE == "buffer" else sys.argv[1:]
BUFFER_SECONDS = int(ARGS.pop(0)) if MODE == "buffer" and ARGS and ARGS[0].isdigit() else 20
BUILD = os.path.abspath(ARGS[0]) if ARGS else os.path.join(ROOT, "build", "release")
PROGRAM = os.path.join(BUILD, "src", "zorvo")
AUTOMATION = os.path.join(BUILD, "tests", "unit", "shell", "zorvo_automation")


class Session:
    """A private X server, D-Bus bus and home."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zorvo-bench-")
        run = os.path.join(self.folder, "run")
        os.makedirs(run, mode=0o700)
        self.env = {
            "HOME": self.folder, "XDG_RUNTIME_DIR": run, "PATH": os.environ["PATH"],
            "XDG_CONFIG_HOME": os.path.join(self.folder, ".config"),
            "XDG_DATA_HOME": os.path.join(self.folder, ".local", "share"),
            "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8",
        }
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write], stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        self.env["DISPLAY"] = ":" + os.fdopen(read).readline().strip()
        self.dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus.stdout.readline().strip()

    def close(self):
        for proc in (self.dbus, self.xvfb):
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait()


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def wait_for(check, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if check():
            return True
        time.sleep(0.05)
    return False


def main_visible(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zorvo$"], env=env,
                       capture_output=True, text=True)
    return r.returncode == 0 and r.stdout.strip() != ""


def launch_and_measure(session):
    log = os.path.join(session.folder, "zorvo.log")
    env = dict(session.env, ZORVO_TRACE_STARTUP="1")
    started = time.time_ns()
    with open(log, "w") as out:
        proc = subprocess.Popen([PROGRAM], env=env, stdout=out, stderr=out, start_new_session=True)
    loaded = None

    def page_loaded():
        nonlocal loaded
        with open(log) as f:
            for line in f:
                if line.startswith("[startup] main page loaded at "):
                    loaded = int(line.rsplit(" ", 1)[1])
                    return True
        return False

    wait_for(page_loaded)
    return proc, (loaded - started) / 1e6 if loaded else None


def stop(proc):
    os.killpg(proc.pid, signal.SIGTERM)
    proc.wait()
    time.sleep(0.3)


def webdriver(port, method, path, body=None):
    data = json.dumps(body if body is not None else {}).encode() if method == "POST" else None
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=120) as r:
        return json.load(r)["value"]


def round_trips(session, calls=2000):
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=session.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        def up():
            try:
                webdriver(port, "GET", "/status")
                return True
            except OSError:
                return False
        wait_for(up)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": AUTOMATION, "args": []}}}}
        sid = webdriver(port, "POST", "/session", caps)["sessionId"]
        def bridge_ready():
            try:
                return webdriver(port, "POST", f"/session/{sid}/execute/sync",
                                 {"script": "return !!window.__zorvoNative && document.readyState === 'complete'",
                                  "args": []})
            except OSError:
                return False
        wait_for(bridge_ready)
        # Each batch's total gives a per-call mean: pages only see a 1 ms clock.
        script = """
const done = arguments[arguments.length - 1];
const [n, name, args] = arguments;
(async () => {
  const native = window.__zorvoNative;
  for (let i = 0; i < 50; i++) await native.invoke(name, args).catch(() => {});
  const batches = [];
  for (let b = 0; b < n / 100; b++) {
    const t0 = performance.now();
    for (let i = 0; i < 100; i++) await native.invoke(name, args).catch(() => {});
    batches.push((performance.now() - t0) / 100);
  }
  await native.invoke('set_hotkey_capture', {active: false}).catch(() => {});
  done(batches);
})();"""
        results = {}
        # An unknown name is answered by the bridge itself; set_hotkey_capture(true) after the
        # first call is a full command: worker task, a main-thread hop, the answer.
        for name, args in (("nope", {}), ("set_hotkey_capture", {"active": True})):
            results[name] = webdriver(port, "POST", f"/session/{sid}/execute/async",
                                      {"script": script, "args": [calls, name, args]})
        try:
            webdriver(port, "DELETE", f"/session/{sid}")
        except OSError:
            pass  # the driver cannot close the program's own window; stopping it does
        return results
    finally:
        os.killpg(driver.pid, signal.SIGTERM)
        driver.wait()


def descendants(pid):
    """The process and its descendants, whichever of their threads started them."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def tree_cpu_seconds(pid):
    """CPU seconds of a process and all its descendants, those already reaped included."""
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime, cstime: fields 14-17, counted after the command's ")".
        total += sum(int(v) for v in fields[11:15])
    return total / os.sysconf("SC_CLK_TCK")


def cpu_by_process(pid):
    """CPU seconds by process of the tree, each with its reaped children, and the process's own
    minor page faults, keyed by pid and name."""
    split = {}
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tick = os.sysconf("SC_CLK_TCK")
        split[(p, name)] = (sum(int(v) for v in fields[11:13]) / tick,
                            sum(int(v) for v in fields[13:15]) / tick, int(fields[7]))
    return split


def buffer_cpu(session, seconds):
    # The program's defaults with the buffer on and sound off (the peer records no sound).
    settings = {
        "hotkeys": {"screenshot": "F7", "saveClip": "F8", "record": "F9",
                    "regionScreenshot": "F6", "recordArea": "F10"},
        "clipLengthSec": 30, "fps": 60, "resolution": "1080p", "privacy": "unlisted",
        "autostart": False, "reviewBeforeUpload": False, "storage": "disk",
        "bufferEnabled": True, "discordRpcEnabled": False, "preferH264": True, "codec": "auto",
        "recordSystemAudio": False, "recordMicrophone": False, "copyAfterCapture": False,
    }
    folder = os.path.join(session.env["XDG_CONFIG_HOME"], "app.zorvo.capture")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(settings, f)
    player = subprocess.Popen(
        ["ffplay", "-loglevel", "quiet", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60",
         "-fs", "-an"], env=dict(session.env, SDL_AUDIODRIVER="dummy"),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        proc, _ = launch_and_measure(session)
        wait_for(lambda: main_visible(session.env))
        # The window goes away as it would behind a game, so both recorders see the same moving
        # screen.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zorvo$",
                        "windowunmap"], env=session.env, capture_output=True)
        time.sleep(5)  # the buffer's first segment and the pages have settled
        before, started = tree_cpu_seconds(proc.pid), time.monotonic()
        split_before = cpu_by_process(proc.pid)
        time.sleep(seconds)
        split_after = cpu_by_process(proc.pid)
        span = time.monotonic() - started
        ours = (tree_cpu_seconds(proc.pid) - before) / span
        # Where the tree's CPU went: each process's own time, and that of its children that
        # ended meanwhile (the segment muxes, for one).
        # Page faults show memory taken afresh, such as each segment's new encoder.
        for key, (own, reaped, faults) in sorted(split_after.items(),
                                                 key=lambda kv: -(kv[1][0] + kv[1][1])):
            own_before, reaped_before, faults_before = split_before.get(key, (0.0, 0.0, 0))
            print(f"  pid {key[0]} {key[1]}: {(own - own_before) / span:.3f} CPU s per s, "
                  f"ended children {(reaped - reaped_before) / span:.3f}, "
                  f"{(faults - faults_before) / span:.0f} page faults per s")
        stop(proc)
        out = os.path.join(session.folder, "peer.mp4")
        started = time.monotonic()
        peer = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "60", "-video_size",
             "1920x1080", "-i", session.env["DISPLAY"], "-t", str(seconds), "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-b:v", "15M", out],
            env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(peer.pid, 0)
        theirs = (usage.ru_utime + usage.ru_stime) / (time.monotonic() - started)
    finally:
        os.killpg(player.pid, signal.SIGTERM)
        try:
            player.wait(timeout=10)
        except subprocess.TimeoutExpired:
            # ffplay has been seen to hang in its exit after SIGTERM, holding the bench lock.
            os.killpg(player.pid, signal.SIGKILL)
            player.wait()
    print(f"replay buffer, 1920x1080 60 fps, {seconds} s, whole process tree: "
          f"{ours:.2f} CPU s per recorded s; ffmpeg -f x11grab: {theirs:.2f}; "
          f"zorvo / ffmpeg = {ours / theirs:.2f} (target <= 0.6)")


def main():
    session = Session()
    if MODE == "buffer":
        try:
            buffer_cpu(session, BUFFER_SECONDS)
        finally:
            session.close()
        return
    try:
        startups = []
        for i in range(5):
            proc, ms = launch_and_measure(session)
            if ms is not None:
                startups.append(ms)
            if i == 4:
                wait_for(lambda: main_visible(session.env))
                time.sleep(5)
                pids = descendants(proc.pid)
                total = sum(pss_kib(p) for p in pids)
                print(f"idle PSS, all {len(pids)} processes: {total / 1024:.1f} MiB (target < 250 MiB)")
            stop(proc)
        print(f"exec to main page loaded: median {statistics.median(startups):.0f} ms "
              f"(min {min(startups):.0f}, max {max(startups):.0f}, {len(startups)} launches)")
        if os.path.exists(AUTOMATION):
            for name, batches in round_trips(session).items():
                print(f"round trip of invoke('{name}'): median of 100-call batch means "
                      f"{statistics.median(batches):.3f} ms (target < 1 ms)")
        else:
            print("round trip skipped: build the tests to get zorvo_automation")
    finally:
        session.close()


if __name__ == "__main__":
    main()
