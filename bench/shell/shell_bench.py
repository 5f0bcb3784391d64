#!/usr/bin/env python3
"""Benchmarks of the desktop shell on a private Xvfb and D-Bus session (not tests):
  idle memory  - PSS of Zorvo and all its processes with the four windows, 5 s after start-up
  start-up     - exec to the main page's load, over several launches
  round trip   - page -> native -> page calls through the bridge, via WebDriver
  cpu          - CPU per recorded second of the whole program (every process of its tree, their
                 threads and the children they reaped) over moving content, on two roads: a
                 recording between two F9 presses, and the replay buffer over the same span
                 ended by F8; each run alternately with ffmpeg -f x11grab on the same screen,
                 as a user would run it and held to the program's own encoder settings

Usage: bench/shell/shell_bench.py [build folder]         (default: build/release)
       bench/shell/shell_bench.py cpu [seconds] [--picture-cores=LIST] [--rounds=N] [build folder]
Pin it to two cores, the picture to two others, as the figures in bench/README.md were taken:
  flock /work/bench.lock taskset -c 6,7 bench/shell/shell_bench.py cpu --picture-cores=4,5
"""
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODE = "cpu" if len(sys.argv) > 1 and sys.argv[1] == "cpu" else "shell"
ARGS = sys.argv[2:] if MODE == "cpu" else sys.argv[1:]
CPU_SECONDS = int(ARGS.pop(0)) if MODE == "cpu" and ARGS and ARGS[0].isdigit() else 20
# Cores for the X server and the moving picture, away from the two measured cores the recorders
# run on (default: the benchmark's own cores, shared with the recorders).
PICTURE_CORES = None
CPU_ROUNDS = 2
for arg in list(ARGS):
    if arg.startswith("--picture-cores="):
        PICTURE_CORES = {int(c) for c in arg.split("=", 1)[1].split(",")}
        ARGS.remove(arg)
    elif arg.startswith("--rounds="):
        CPU_ROUNDS = int(arg.split("=", 1)[1])
        ARGS.remove(arg)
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


# --- Capture CPU: the recording road and the buffer road against ffmpeg ---------------------------

# The peer: the command a user would run for the same picture (libx264's defaults, so constant
# quality 23, and a keyframe every 250 frames), as given, with nothing tuned for the comparison.
PEER_ARGS = ["-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080"]
PEER_CODEC = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
# The same command held to the program's own encoder settings: 15 Mbit/s on average instead of
# constant quality, a keyframe every 2 s. Beside the peer above it shows what the settings cost
# apart from the program.
OWN_SETTINGS_CODEC = PEER_CODEC + ["-b:v", "15M", "-g", "120"]
PEERS = {"ffmpeg": ("", PEER_CODEC), "ffmpeg 15M": (" -b:v 15M -g 120", OWN_SETTINGS_CODEC)}
CLOSE_HELPER = os.path.join(BUILD, "tests", "unit", "shell", "zorvo_close_request_helper")


def write_settings(session, buffer_enabled, clip_seconds):
    """The program's defaults, sound off, storage on disk, nothing to review or upload."""
    settings = {
        "hotkeys": {"screenshot": "F7", "saveClip": "F8", "record": "F9",
                    "regionScreenshot": "F6", "recordArea": "F10"},
        "clipLengthSec": clip_seconds, "fps": 60, "resolution": "1080p", "privacy": "unlisted",
        "autostart": False, "reviewBeforeUpload": False, "storage": "disk",
        "bufferEnabled": buffer_enabled, "discordRpcEnabled": False, "preferH264": True,
        "codec": "auto", "recordSystemAudio": False, "recordMicrophone": False,
        "copyAfterCapture": False,
    }
    folder = os.path.join(session.env["XDG_CONFIG_HOME"], "app.zorvo.capture")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(settings, f)


MOVING_PICTURE = os.path.join(BUILD, "bench", "zorvo_moving_picture")


def start_moving_picture(session):
    """Half a second of testsrc2 (30 frames at 1080p) kept in the X server and shown again and
    again at 60 frames a second over the whole screen: every frame differs from the one before,
    and showing one is a single copy inside the server, so the picture keeps its rate where a
    player drawing each frame (ffplay showed 10-20 a second at load 30-50) cannot. With
    --picture-cores the X server and the picture run there, at nice -10 where allowed, so that
    the two measured cores are the recorders' alone and the picture keeps its rate."""
    def pin():
        os.sched_setaffinity(0, PICTURE_CORES)
        try:
            os.setpriority(os.PRIO_PROCESS, 0, -10)
        except OSError:
            pass

    if PICTURE_CORES:
        for task in os.listdir(f"/proc/{session.xvfb.pid}/task"):
            os.sched_setaffinity(int(task), PICTURE_CORES)
            try:
                os.setpriority(os.PRIO_PROCESS, int(task), -10)
            except OSError:
                pass
    frames = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60",
         "-frames:v", "30", "-pix_fmt", "bgr0", "-f", "rawvideo", "-"], stdout=subprocess.PIPE)
    player = subprocess.Popen([MOVING_PICTURE, "1920", "1080", "60"], env=session.env,
                              stdin=frames.stdout, stdout=subprocess.PIPE, text=True,
                              start_new_session=True, preexec_fn=pin if PICTURE_CORES else None)
    frames.stdout.close()
    frames.wait()
    if player.stdout.readline().strip() != "ready":
        raise RuntimeError("the moving picture did not start")
    return player


def stop_moving_picture(player):
    os.killpg(player.pid, signal.SIGTERM)
    print("moving picture: " + player.stdout.read().strip(), flush=True)
    player.wait()


def visible_main_windows(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zorvo$"], env=env,
                       capture_output=True, text=True)
    return r.stdout.split() if r.returncode == 0 else []


def close_main_window(session):
    """Closes the main window as its close button does: the program hides it and, while it records
    or buffers, shows its HUD, as for a user who went back to the game."""
    for window in visible_main_windows(session.env):
        subprocess.run([CLOSE_HELPER, window], env=session.env, check=True)
    if not wait_for(lambda: not visible_main_windows(session.env)):
        raise RuntimeError("the main window did not close")


class Tray:
    """The program's tray menu, clicked over D-Bus as a desktop's tray does. The hotkeys act
    only for a signed-in user (the page drops them otherwise), while the tray's items run the
    same recording, stop and save for anyone."""

    MENU = "/org/ayatana/NotificationItem/app_zorvo_capture/Menu"

    def __init__(self, session, pid):
        self.env = session.env
        self.name = None

        def exported():
            self.name = self._bus_name(pid)
            return self.name is not None

        if not wait_for(exported):
            raise RuntimeError("the program's tray is not on the session bus")

    def _gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session"] + list(args), env=self.env,
                              capture_output=True, text=True).stdout

    def _bus_name(self, pid):
        names = self._gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
        for name in re.findall(r"'(:[0-9.]+)'", names):
            owner = self._gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            if re.search(rf"\b{pid}\b", owner):
                layout = self._gdbus("--dest", name, "--object-path", self.MENU, "--method",
                                     "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
                if "'label'" in layout:
                    return name
        return None

    def item(self, label):
        """The id of the menu item with this label, once the menu shows it (the menu is rebuilt
        as the program's state changes, and its ids with it)."""
        found = []

        def shown():
            layout = self._gdbus("--dest", self.name, "--object-path", self.MENU, "--method",
                                 "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
            found[:] = re.findall(rf"\((\d+), \{{[^}}]*'label': <'{label}'>", layout)
            return bool(found)

        if not wait_for(shown):
            raise RuntimeError(f"the tray menu has no item {label!r}")
        return found[0]

    def click(self, item):
        self._gdbus("--dest", self.name, "--object-path", self.MENU, "--method",
                    "com.canonical.dbusmenu.Event", "--", item, "clicked", "<0>", "0")


def finished_videos(session):
    """Finished MP4 files under the session's home, outside the buffer: what a recording or a
    save leaves once it is done (not raw, intermediate, temporary or segment files)."""
    found = set()
    for folder, dirs, files in os.walk(session.folder):
        dirs[:] = [d for d in dirs if d != "buffer"]
        for name in files:
            if (name.endswith(".mp4") and ".raw." not in name and ".tmp." not in name
                    and not name.endswith(".video.mp4")):
                found.add(os.path.join(folder, name))
    return found


def wait_for_new_video(session, before, timeout):
    found = []

    def done():
        found[:] = sorted(finished_videos(session) - before)
        return bool(found)

    if not wait_for(done, timeout):
        return None
    # The file is moved into place once complete; give the move a moment to settle anyway.
    time.sleep(0.5)
    return found[0]


def duration_seconds(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                        "csv=p=0", path], capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return float("nan")


def distinct_frames(path):
    """Frames that differ from the one before, as ffmpeg's mpdecimate judges (a frame whose 8x8
    blocks all stay within its thresholds of the last kept frame is a repeat). A recording
    repeats a frame where a grab came too late, and ffmpeg's constant rate fills its own gaps
    the same way."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-nostats", "-i", path, "-map", "0:v:0", "-vf",
                        "mpdecimate", "-fps_mode", "vfr", "-f", "framecrc", "-"],
                       capture_output=True, text=True)
    return sum(1 for line in r.stdout.splitlines() if line and not line.startswith("#"))


def tree_sample(pid):
    return tree_cpu_seconds(pid), cpu_by_process(pid), time.monotonic()


def print_split(before, after, span):
    """Where the tree's CPU went: each process's own time, that of its children that ended
    meanwhile, and its page faults (memory taken afresh, such as each segment's new encoder)."""
    for key, (own, reaped, faults) in sorted(after.items(), key=lambda kv: -(kv[1][0] + kv[1][1])):
        own_before, reaped_before, faults_before = before.get(key, (0.0, 0.0, 0))
        print(f"    pid {key[0]} {key[1]}: {(own - own_before) / span:.3f} CPU s per s, "
              f"ended children {(reaped - reaped_before) / span:.3f}, "
              f"{(faults - faults_before) / span:.0f} page faults per s", flush=True)


def zorvo_road(session, road, seconds):
    """One run of the program: from the first press to the second (the recording road: "Record
    Screen", then "Stop Recording") or over the same span of buffering ended by "Save Last Clip"
    (the buffer road), the CPU of the program's whole process tree, every thread and every child
    reaped meanwhile included; the finishing or saving ffmpeg runs after the last press are not
    counted. Returns CPU s per recorded s and the finished file."""
    recording = road == "recording"
    write_settings(session, buffer_enabled=not recording, clip_seconds=seconds)
    proc, _ = launch_and_measure(session)
    try:
        wait_for(lambda: main_visible(session.env))
        tray = Tray(session, proc.pid)
        close_main_window(session)
        # The pages have settled; the buffer has run through its first segments.
        time.sleep(3 if recording else 12)
        before_files = finished_videos(session)
        first = tray.item("Record Screen") if recording else None
        cpu0, split0, t0 = tree_sample(proc.pid)
        if recording:
            tray.click(first)
            last = tray.item("Stop Recording")
        else:
            last = tray.item("Save Last Clip")
        time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
        cpu1, split1, t1 = tree_sample(proc.pid)
        tray.click(last)
        span = t1 - t0
        ours = (cpu1 - cpu0) / span
        print(f"  zorvo, {road} road, {span:.2f} s between the presses: {ours:.3f} CPU s per "
              f"recorded s", flush=True)
        print_split(split0, split1, span)
        # A busy pair of cores re-encodes 20 s of 1080p60 in a minute or two.
        video = wait_for_new_video(session, before_files, timeout=600)
        if video is None:
            print("    no finished file appeared", flush=True)
        else:
            kept = os.path.join(session.folder, f"zorvo-{road}-{time.monotonic_ns()}.mp4")
            os.replace(video, kept)
            video = kept
        return ours, video
    finally:
        stop(proc)


def ffmpeg_road(session, seconds, peer="ffmpeg"):
    """ffmpeg's own recording of the same screen for the same time; its whole CPU (start-up
    included, as the program's encoder start is) per recorded second."""
    shown, codec = PEERS[peer]
    out = os.path.join(session.folder, f"ffmpeg-{time.monotonic_ns()}.mp4")
    proc = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-y"] + PEER_ARGS + ["-i", session.env["DISPLAY"], "-t",
                                                       str(seconds)] + codec + [out],
        env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    theirs = (usage.ru_utime + usage.ru_stime) / seconds
    print(f"  ffmpeg -f x11grab -preset ultrafast{shown}, {seconds} s: {theirs:.3f} CPU s per "
          f"recorded s", flush=True)
    return theirs, out


def mbit_per_s(path):
    length = duration_seconds(path)
    return os.path.getsize(path) * 8 / length / 1e6 if length > 0 else float("nan")


def capture_cpu(session, seconds, rounds=2):
    """The recording road and the buffer road, each run alternately with ffmpeg on the same
    screen, `rounds` times; the better run of each counts. Frames are counted after all runs, so
    that counting takes no CPU from them."""
    for helper in (CLOSE_HELPER, MOVING_PICTURE):
        if not os.path.exists(helper):
            sys.exit("build the benchmarks and the tests too: the benchmark needs " + helper)
    runs = {"recording": [], "buffer": [], **{peer: [] for peer in PEERS}}
    player = start_moving_picture(session)
    try:
        time.sleep(1)
        for i in range(rounds):
            for road in ("recording", "buffer"):
                print(f"round {i + 1}, {road} road (load {os.getloadavg()[0]:.2f})", flush=True)
                runs[road].append(zorvo_road(session, road, seconds))
                for peer in PEERS:
                    runs[peer].append(ffmpeg_road(session, seconds, peer))
    finally:
        stop_moving_picture(player)
    print(f"load at the end {os.getloadavg()[0]:.2f}; counting distinct frames", flush=True)

    def best(name):
        counted = []
        for cpu, path in runs[name]:
            frames = distinct_frames(path) if path else 0
            length = duration_seconds(path) if path else float("nan")
            rate = mbit_per_s(path) if path else float("nan")
            counted.append((cpu, frames, length, rate))
        every = "; ".join(
            f"{cpu:.3f} ({frames} distinct frames in {length:.2f} s, {rate:.1f} Mbit/s)"
            for cpu, frames, length, rate in counted)
        cpu, frames, _, _ = min(counted)
        print(f"{name}: CPU s per recorded s {every}; best {cpu:.3f} with {frames} distinct frames",
              flush=True)
        return cpu, frames

    peers = {peer: best(peer) for peer in PEERS}
    for road in ("recording", "buffer"):
        ours, frames = best(road)
        for peer, (theirs, their_frames) in peers.items():
            print(f"{road} road / {peer} = {ours / theirs:.2f}"
                  f"{' (target <= 0.6)' if peer == 'ffmpeg' else ''}, distinct frames "
                  f"{frames} / {their_frames}", flush=True)


def main():
    session = Session()
    if MODE == "cpu":
        try:
            capture_cpu(session, CPU_SECONDS, CPU_ROUNDS)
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
