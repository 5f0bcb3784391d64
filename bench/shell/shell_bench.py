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

  memory       - PSS of the whole process tree idle, with the replay buffer on (1080p60 with
                 sound), and of ffmpeg recording the same with the buffer's encoder settings
  screenshots  - the tree's PSS across many screenshots taken with the hotkey
  pages        - the web processes' CPU per recorded second over a 30 fps recording, with the
                 main window open (its title bar's badge) and closed (the HUD), for this build
                 and, alternated with it in pairs, another program given with --before
  screenshot-cpu - the whole tree's CPU for one screenshot taken with the hotkey, from the press
                 until its toasts have hidden themselves, against scrot and maim on the same desktop-like
                 picture, alternated; and the PNG sizes

Usage: bench/shell/shell_bench.py [build folder]         (default: build/release)
       bench/shell/shell_bench.py cpu [seconds] [--picture-cores=LIST] [--rounds=N] [build folder]
       bench/shell/shell_bench.py memory [seconds] [build folder]
       bench/shell/shell_bench.py screenshots [count] [seconds between] [--full-collections]
                                  [--main-closed] [--after-toast] [--gc-log] [--no-copy]
                                  [build folder]
       bench/shell/shell_bench.py pages [seconds] [--pairs=N] [--before=PROGRAM] [build folder]
       bench/shell/shell_bench.py screenshot-cpu [count] [--no-copy] [--main-closed]
                                  [build folder]
Pin the cpu mode to two cores, the picture to two others, as the figures in bench/README.md were
taken:
  flock /work/bench.lock taskset -c 6,7 bench/shell/shell_bench.py cpu --picture-cores=4,5
"""
import os
import re
import signal
import statistics
import subprocess
import sys
import time

from desk import (ROOT, WEB_PROCESS, Session, descendants, free_port, start_simulator, stat_cpu,
                  stop_group, tree_cpu_seconds, wait_for, webdriver, write_settings)

MODE = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] in ("cpu", "memory", "screenshots", "pages",
                                                            "screenshot-cpu") \
    else "shell"
ARGS = sys.argv[2:] if MODE != "shell" else sys.argv[1:]
CPU_SECONDS = int(ARGS.pop(0)) if MODE in ("cpu", "pages") and ARGS and ARGS[0].isdigit() else 20
# Cores for the X server and the moving picture, away from the two measured cores the recorders
# run on (default: the benchmark's own cores, shared with the recorders).
PICTURE_CORES = None
CPU_ROUNDS = 2
# screenshots: the web processes' JavaScript engine collects its whole heap each time, and often
# (its own options, read from the environment), so that what a page still holds is told apart
# from garbage that waits for the engine's next full collection.
FULL_COLLECTIONS = False
# pages: another build of the program, measured alternately with this one, and how many pairs.
BEFORE_PROGRAM = None
PAGE_PAIRS = 3
# screenshot-cpu and screenshots: the picture is not copied to the clipboard, which tells the
# copy's share.
COPY_AFTER_CAPTURE = True
# screenshot-cpu and screenshots: the main window closed first (to the tray, as a user who went
# back to their work leaves it).
MAIN_CLOSED = False
# screenshots: each press waits for the capture toast to have hidden itself, then the pace.
AFTER_TOAST = False
# screenshots: the web processes log each collection of their JavaScript heap to the program's log.
GC_LOG = False
for arg in list(ARGS):
    if arg.startswith("--picture-cores="):
        PICTURE_CORES = {int(c) for c in arg.split("=", 1)[1].split(",")}
        ARGS.remove(arg)
    elif arg.startswith("--rounds="):
        CPU_ROUNDS = int(arg.split("=", 1)[1])
        ARGS.remove(arg)
    elif arg == "--full-collections":
        FULL_COLLECTIONS = True
        ARGS.remove(arg)
    elif arg.startswith("--before="):
        BEFORE_PROGRAM = os.path.abspath(arg.split("=", 1)[1])
        ARGS.remove(arg)
    elif arg.startswith("--pairs="):
        PAGE_PAIRS = int(arg.split("=", 1)[1])
        ARGS.remove(arg)
    elif arg == "--no-copy":
        COPY_AFTER_CAPTURE = False
        ARGS.remove(arg)
    elif arg == "--main-closed":
        MAIN_CLOSED = True
        ARGS.remove(arg)
    elif arg == "--after-toast":
        AFTER_TOAST = True
        ARGS.remove(arg)
    elif arg == "--gc-log":
        GC_LOG = True
        ARGS.remove(arg)
# memory [seconds]; screenshots [count] [seconds between them]
MEMORY_NUMBERS = []
while MODE in ("memory", "screenshots", "screenshot-cpu") and ARGS and ARGS[0].replace(".", "", 1).isdigit():
    MEMORY_NUMBERS.append(float(ARGS.pop(0)))
BUILD = os.path.abspath(ARGS[0]) if ARGS else os.path.join(ROOT, "build", "release")
PROGRAM = os.path.join(BUILD, "src", "zorvo")
AUTOMATION = os.path.join(BUILD, "tests", "unit", "shell", "zorvo_automation")


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main_visible(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zorvo$"], env=env,
                       capture_output=True, text=True)
    return r.returncode == 0 and r.stdout.strip() != ""


def launch_and_measure(session, program=None):
    log = os.path.join(session.folder, "zorvo.log")
    env = dict(session.env, ZORVO_TRACE_STARTUP="1")
    started = time.time_ns()
    with open(log, "w") as out:
        proc = subprocess.Popen([program or PROGRAM], env=env, stdout=out, stderr=out, start_new_session=True)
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


def round_trips(session, calls=2000):
    port = free_port()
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
    write_settings(session, bufferEnabled=not recording, clipLengthSec=seconds)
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



# --- Memory: the whole tree with the replay buffer on, and across many screenshots -------------

MEMORY_FIELDS = ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")


def smaps_rollup(pid):
    """The PSS figures of one process in KiB, or None once it is gone."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in MEMORY_FIELDS:
                    out[key] = int(rest.split()[0])
    except OSError:
        return None
    return out if "Pss" in out else None


def tree_memory(pid):
    """PSS of a process and its descendants: the total in KiB and each process's figures, keyed
    by its name (several processes of one name add up)."""
    by_name, total = {}, 0
    for p in descendants(pid):
        figures = smaps_rollup(p)
        if figures is None:
            continue
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        total += figures["Pss"]
        entry = by_name.setdefault(name, dict.fromkeys(MEMORY_FIELDS, 0))
        for key in MEMORY_FIELDS:
            entry[key] += figures.get(key, 0)
    return total, by_name


def sample_memory(pid, seconds, every=1.0):
    """Samples the tree every `every` s for `seconds`: a list of (total, by_name)."""
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        samples.append(tree_memory(pid))
        time.sleep(every)
    return samples


def mib(kib):
    return kib / 1024


def describe_samples(label, samples):
    totals = [t for t, _ in samples]
    print(f"{label}: tree PSS median {mib(statistics.median(totals)):.0f} MiB "
          f"(min {mib(min(totals)):.0f}, max {mib(max(totals)):.0f}, {len(totals)} samples)")
    names = sorted({n for _, by in samples for n in by},
                   key=lambda n: -statistics.median(by.get(n, {}).get("Pss", 0) for _, by in samples))
    for name in names:
        parts = {k: statistics.median(by.get(name, {}).get(k, 0) for _, by in samples)
                 for k in MEMORY_FIELDS}
        print(f"  {name}: PSS {mib(parts['Pss']):.0f} MiB (anonymous {mib(parts['Pss_Anon']):.0f}, "
              f"files {mib(parts['Pss_File']):.0f}, shared memory {mib(parts['Pss_Shmem']):.0f})")
    return statistics.median(totals), max(totals)


class SoundServer:
    """A private PulseAudio with a null sink (the system sound) and a sine source (the
    microphone), so the buffer records sound as it would on a desktop."""

    def __init__(self, session):
        folder = os.path.join(session.folder, "pulse")
        os.makedirs(folder, mode=0o700)
        socket_path = os.path.join(folder, "native")
        env = dict(session.env, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--realtime=no", "--high-priority=no", "--daemonize=no",
             "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no", "--system=no",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket_path}",
             "--load=module-null-sink sink_name=bench_sink rate=48000",
             "--load=module-sine-source source_name=bench_mic frequency=440 rate=48000"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: os.path.exists(socket_path))
        session.env["PULSE_SERVER"] = "unix:" + socket_path
        for args in (["set-default-sink", "bench_sink"], ["set-default-source", "bench_mic"]):
            subprocess.run(["pactl"] + args, env=session.env, capture_output=True)

    def close(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()


def program_memory(session, seconds, settle, **settings):
    """Starts the program with the given settings, hides its main window as a game would, and
    samples its tree after `settle` seconds."""
    write_settings(session, **settings)
    proc, _ = launch_and_measure(session)
    try:
        wait_for(lambda: main_visible(session.env))
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zorvo$", "windowunmap"],
                       env=session.env, capture_output=True)
        time.sleep(settle)
        return sample_memory(proc.pid, seconds)
    finally:
        stop(proc)


# The buffer's encoder settings (av_video_encoder.cpp and the segment's capture flags) as ffmpeg
# options: 1080p60, libx264 ultrafast, 15 Mbit/s, a keyframe every 2 s, no B-frames, the live
# segment's threads and lookahead; the sound as the segments keep it.
PEER_ENCODER = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-b:v", "15M",
                "-g", "120", "-bf", "0", "-threads", str(min(2, len(os.sched_getaffinity(0)))),
                "-x264-params", "rc-lookahead=0:sync-lookahead=0", "-c:a", "alac"]


def peer_memory(session, seconds):
    out = os.path.join(session.folder, "peer.mp4")
    peer = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-y", "-f", "x11grab",
         "-framerate", "60", "-video_size", "1920x1080", "-i", session.env["DISPLAY"],
         "-thread_queue_size", "64", "-f", "pulse", "-i", "bench_sink.monitor",
         "-t", str(seconds + 8)] + PEER_ENCODER + [out],
        env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(5)
    samples = sample_memory(peer.pid, seconds)
    _, _, usage = os.wait4(peer.pid, 0)
    return samples, usage.ru_maxrss


def buffer_memory(session, seconds):
    """The tree idle, the tree with the buffer on (1080p60 with the system's sound, as the
    program's settings start), and ffmpeg recording the same screen and sound with the buffer's
    encoder settings, one after the other in one run."""
    sound = SoundServer(session)
    player = start_moving_picture(session)
    try:
        print(f"load average at start: {os.getloadavg()[0]:.2f}")
        # A first launch fills WebKit's caches on disk, which later launches map as files: both
        # measured launches find them the same.
        program_memory(session, 1, 3)
        idle = program_memory(session, seconds, 5)
        on = program_memory(session, seconds, 12, bufferEnabled=True, recordSystemAudio=True)
        peer, peer_rss = peer_memory(session, seconds)
    finally:
        stop_moving_picture(player)
        sound.close()
    print(f"load average at end: {os.getloadavg()[0]:.2f}")
    idle_median, _ = describe_samples("idle (buffer off)", idle)
    on_median, on_max = describe_samples("replay buffer on, 1080p60 with sound", on)
    peer_median, peer_max = describe_samples("ffmpeg -f x11grab + pulse, same encoder", peer)
    print(f"  ffmpeg peak RSS {peer_rss / 1024:.0f} MiB")
    allowed = idle_median + peer_median
    print(f"buffer on: median {mib(on_median):.0f} MiB (max {mib(on_max):.0f}); idle "
          f"{mib(idle_median):.0f} + ffmpeg {mib(peer_median):.0f} = {mib(allowed):.0f} MiB "
          f"(target: the median no more; {'met' if on_median <= allowed else 'NOT met'}); "
          f"the buffer's own share {mib(on_median - idle_median):.0f} MiB against ffmpeg's "
          f"{mib(peer_median):.0f} (max {mib(on_max - idle_median):.0f} against {mib(peer_max):.0f})")


def capture_files(session):
    folder = os.path.join(session.folder, "Videos", "Zorvo")
    try:
        return len([n for n in os.listdir(folder) if n.endswith(".png")])
    except OSError:
        return 0


LOCAL_API_PROGRAM = os.path.join(BUILD, "tests", "unit", "shell", "zorvo_local_api")


class SignedInProgram:
    """The program signed in to the local Tavix simulator (the tests' build of it that reads the
    service's address at start), so that its screenshot hotkey works as a user's does: the main
    page takes a screenshot on the hotkey only for a signed-in account."""

    def __init__(self, session):
        self.simulator, url = start_simulator(session)
        self.log = open(os.path.join(session.folder, "zorvo.log"), "w")
        self.proc = subprocess.Popen([LOCAL_API_PROGRAM], env=dict(session.env,
                                                                    ZORVO_LOCAL_API_URL=url),
                                     stdout=self.log, stderr=self.log, start_new_session=True)
        self.pid = self.proc.pid
        wait_for(lambda: main_visible(session.env))

    def close(self):
        stop(self.proc)
        self.log.close()
        stop_group(self.simulator)


def capture_toast_visible(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zorvo capture$"],
                       env=env, capture_output=True, text=True)
    return r.returncode == 0 and r.stdout.strip() != ""


def screenshot_memory(session, count, pace):
    """Takes `count` screenshots with the hotkey, `pace` seconds apart after each is saved, with
    the program's own settings (saved to disk, copied to the clipboard unless --no-copy), and
    follows the tree's PSS: it must level off."""
    if not os.path.exists(LOCAL_API_PROGRAM):
        print("screenshots need zorvo_local_api: build the tests too")
        return
    write_settings(session, copyAfterCapture=COPY_AFTER_CAPTURE)
    if FULL_COLLECTIONS:
        session.env.update(JSC_useGenerationalGC="0", JSC_gcMaxHeapSize="4000000")
        print("web processes: every collection of the JavaScript heap a full one, and frequent "
              "(JSC_useGenerationalGC=0, JSC_gcMaxHeapSize=4000000)")
    if GC_LOG:
        session.env.update(JSC_logGC="1")
        print(f"the engine's collections: {os.path.join(session.folder, 'zorvo.log')}")
    print(f"load average at start: {os.getloadavg()[0]:.2f}")
    # A moving picture, so that each screenshot is a different, full-sized picture.
    player = start_moving_picture(session)
    program = SignedInProgram(session)
    try:
        time.sleep(5)
        if MAIN_CLOSED:
            close_main_window(session)
        print(f"copied to the clipboard: {'yes' if COPY_AFTER_CAPTURE else 'no'}; main window "
              f"{'closed' if MAIN_CLOSED else 'open'}; each press "
              f"{'once the capture toast has hidden itself, then ' if AFTER_TOAST else ''}"
              f"{pace} s after the screenshot is saved")
        before, _ = tree_memory(program.pid)
        after_each = []
        for i in range(count):
            taken = capture_files(session)
            # Start-up reads the saved key before the page listens to the hotkeys: a press the
            # page did not hear yet is pressed again.
            saved = False
            for _ in range(10):
                subprocess.run(["xdotool", "key", "F7"], env=session.env, capture_output=True)
                if wait_for(lambda: capture_files(session) > taken, 10 if i == 0 else 60):
                    saved = True
                    break
            if not saved:
                print(f"screenshot {i + 1} was not saved")
                break
            if AFTER_TOAST:
                wait_for(lambda: capture_toast_visible(session.env), 10)
                wait_for(lambda: not capture_toast_visible(session.env), 60)
            time.sleep(pace)
            after_each.append(tree_memory(program.pid))
            if (i + 1) % 10 == 0:
                total, by = after_each[-1]
                parts = ", ".join(f"{n} {mib(v['Pss']):.0f} (anonymous {mib(v['Pss_Anon']):.0f})"
                                  for n, v in sorted(by.items()))
                print(f"  after {i + 1}: {mib(total):.0f} MiB: {parts}", flush=True)
        time.sleep(6)  # the last toast is dismissed and its window hidden
        final, by_final = tree_memory(program.pid)
    finally:
        program.close()
        stop_moving_picture(player)
    print(f"load average at end: {os.getloadavg()[0]:.2f}")
    totals = [t for t, _ in after_each]
    if len(totals) < 4:
        return
    half = len(totals) // 2
    anonymous = [sum(v["Pss_Anon"] for v in by.values()) for _, by in after_each]

    def trend(values):
        """Least-squares slope in KiB per screenshot, and the spread, over the last half."""
        last = values[half:]
        xs = range(len(last))
        mean_x, mean_y = statistics.mean(xs), statistics.mean(last)
        slope = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, last)) / max(
            1, sum((x - mean_x) ** 2 for x in xs))
        return slope, max(last) - min(last), statistics.median(values[max(0, half - 10):half]), \
            statistics.median(last[-10:])

    print(f"{len(totals)} screenshots, {pace} s apart: tree PSS {mib(before):.0f} MiB before, "
          f"{mib(totals[half - 1]):.0f} after {half}, {mib(totals[-1]):.0f} after {len(totals)}, "
          f"{mib(final):.0f} once the last toast was dismissed")
    for label, values in (("tree PSS", totals), ("anonymous PSS", anonymous)):
        slope, spread, middle, end = trend(values)
        print(f"  {label} over the last {len(values) - half}: trend {slope:.0f} KiB per "
              f"screenshot, {mib(spread):.0f} MiB from lowest to highest; median of the 10 "
              f"before them {mib(middle):.0f} MiB, of the last 10 {mib(end):.0f} MiB")
    for name in sorted({n for _, by in after_each for n in by}):
        slope, spread, middle, end = trend([by.get(name, {}).get("Pss_Anon", 0)
                                            for _, by in after_each])
        print(f"  {name} anonymous over the last {len(totals) - half}: trend {slope:.0f} KiB per "
              f"screenshot; median of the 10 before them {mib(middle):.0f} MiB, of the last 10 "
              f"{mib(end):.0f} MiB")
    print("  at the end: " + ", ".join(f"{n} {mib(v['Pss']):.0f} MiB"
                                       for n, v in sorted(by_final.items())))


# --- The pages' own CPU while a recording runs ---------------------------------------------------

def web_cpu_seconds(pid):
    """CPU seconds of the tree's web processes, and of the program's own process."""
    split = cpu_by_process(pid)
    web = sum(own for (p, name), (own, _, _) in split.items() if name.startswith(WEB_PROCESS))
    return web, split.get((pid, "zorvo"), (0.0, 0.0, 0))[0]


def page_road(session, program, window, seconds):
    """One recording at 30 fps started from the tray, with the main window open (its title bar
    shows the REC badge) or closed (the HUD shows instead): the web processes' CPU and the
    program's own over `seconds` of it, per recorded second."""
    write_settings(session, fps=30)
    proc, _ = launch_and_measure(session, program)
    try:
        wait_for(lambda: main_visible(session.env))
        tray = Tray(session, proc.pid)
        if window == "closed":
            close_main_window(session)
        time.sleep(3)  # the pages have settled
        tray.click(tray.item("Record Screen"))
        stop_item = tray.item("Stop Recording")
        time.sleep(1)  # the badge or the HUD has come in
        web0, own0 = web_cpu_seconds(proc.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        web1, own1 = web_cpu_seconds(proc.pid)
        span = time.monotonic() - t0
        tray.click(stop_item)
        return (web1 - web0) / span, (own1 - own0) / span
    finally:
        stop(proc)


def pages_cpu(session, seconds, pairs, before):
    """This build's pages against another build's, alternated in pairs (each pair in turn starting
    with the other build) so that both meet the same load."""
    programs = {"after": PROGRAM}
    if before:
        programs["before"] = before
    figures = {(name, window): [] for name in programs for window in ("open", "closed")}
    for i in range(pairs):
        order = list(programs) if i % 2 else list(reversed(programs))
        for window in ("open", "closed"):
            for name in order:
                load = os.getloadavg()[0]
                web, own = page_road(session, programs[name], window, seconds)
                figures[(name, window)].append(web)
                print(f"pair {i + 1}, {name}, window {window}, load {load:.1f}: web processes "
                      f"{web:.3f} CPU s per recorded s, main process {own:.3f}", flush=True)
    for (name, window), values in figures.items():
        print(f"{name}, window {window}: web processes median {statistics.median(values):.3f} "
              f"CPU s per recorded s ({', '.join(f'{v:.3f}' for v in values)}; target <= 0.04)",
              flush=True)
    print(f"load at the end {os.getloadavg()[0]:.2f}", flush=True)


# --- CPU of a screenshot: the whole tree against scrot and maim ----------------------------------

# A desktop as a person has it: a wallpaper in a gradient, an editor with code, a light page with
# text and a panel; drawn once by ImageMagick (its stand-in in /usr/local/bin draws nothing).
def desktop_picture(session):
    path = os.path.join(session.folder, "desktop.png")
    with open(os.path.join(ROOT, "src", "capture", "screenshot.cpp")) as f:
        text = f.read()[:2600]
    subprocess.run(
        ["/usr/bin/convert", "-size", "1920x1080", "gradient:#23395d-#5b7aa8",
         "(", "-size", "1100x700", "xc:#1e1e1e", "-font", "DejaVu-Sans-Mono", "-pointsize", "14",
         "-fill", "#d4d4d4", "-annotate", "+12+20", text, ")", "-geometry", "+80+60", "-composite",
         "(", "-size", "900x620", "xc:#f5f5f5", "-fill", "#3366cc", "-draw",
         "rectangle 0,0 900,40", "-font", "DejaVu-Sans", "-pointsize", "16", "-fill", "#222",
         "-annotate", "+20+80", text, ")", "-geometry", "+900+380", "-composite",
         "(", "-size", "1920x40", "xc:#202020", ")", "-geometry", "+0+1040", "-composite", path],
        check=True)
    # The picture becomes the root window's background, so every program captures the same
    # (display exits with 1 once it has set it).
    subprocess.run(["/usr/bin/display", "-window", "root", path], env=session.env)
    return path


def by_name(split):
    out = {}
    for (_, name), (user, system, _) in split.items():
        out[name] = out.get(name, 0.0) + user + system
    return out


def newest_png(session):
    folder = os.path.join(session.folder, "Videos", "Zorvo")
    names = sorted((n for n in os.listdir(folder) if n.endswith(".png")),
                   key=lambda n: os.path.getmtime(os.path.join(folder, n)))
    return os.path.join(folder, names[-1])


TOAST_SPAN = 6.5


def zorvo_screenshot(session, program, idle_rate):
    """One F7: the tree's CPU from the press until its toasts have hidden themselves, less what it
    spends idle over the same span; and by process name."""
    taken = capture_files(session)
    before, split_before = tree_cpu_seconds(program.pid), cpu_by_process(program.pid)
    started = time.monotonic()
    subprocess.run(["xdotool", "key", "F7"], env=session.env, capture_output=True)
    if not wait_for(lambda: capture_files(session) > taken, 60):
        return None
    # The capture toast hides itself 4.2 s after it shows; the main page's own toast goes too.
    time.sleep(TOAST_SPAN)
    span = time.monotonic() - started
    used = tree_cpu_seconds(program.pid) - before - idle_rate * span
    after = by_name(cpu_by_process(program.pid))
    earlier = by_name(split_before)
    parts = {n: after[n] - earlier.get(n, 0.0) for n in after}
    return used, parts, os.path.getsize(newest_png(session))


def peer_screenshot(session, argv, path):
    proc = subprocess.Popen(argv + [path], env=session.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return usage.ru_utime + usage.ru_stime, os.path.getsize(path)


SCREENSHOT_PEERS = {"scrot": ["scrot", "-o"], "maim": ["maim"]}


def screenshot_cpu(session, count):
    """`count` rounds of one F7 (saved to disk, copied to the clipboard: the program's own
    settings; with --no-copy not copied) and one shot of each peer on the same picture; CPU and
    size medians."""
    missing = [p for p in SCREENSHOT_PEERS if subprocess.run(["which", p],
                                                            capture_output=True).returncode]
    if not os.path.exists(LOCAL_API_PROGRAM) or missing:
        print(f"screenshot-cpu needs zorvo_local_api (build the tests) and {', '.join(missing)}")
        return
    write_settings(session, copyAfterCapture=COPY_AFTER_CAPTURE)
    desktop_picture(session)
    print(f"copied to the clipboard: {'yes' if COPY_AFTER_CAPTURE else 'no'}; main window "
          f"{'closed' if MAIN_CLOSED else 'open'}")
    print(f"load average at start: {os.getloadavg()[0]:.2f}", flush=True)
    program = SignedInProgram(session)
    xvfb = session.xvfb.pid
    ours, sizes, parts, servers = [], [], [], []
    peers = {p: ([], [], []) for p in SCREENSHOT_PEERS}
    try:
        time.sleep(5)
        # The first press may come before the page listens: it is taken again, and not counted.
        for _ in range(10):
            if zorvo_screenshot(session, program, 0.0) is not None:
                break
        if MAIN_CLOSED:
            close_main_window(session)
        start, span_start = tree_cpu_seconds(program.pid), time.monotonic()
        time.sleep(10)
        idle_rate = (tree_cpu_seconds(program.pid) - start) / (time.monotonic() - span_start)
        print(f"the tree idle: {idle_rate:.4f} CPU s per second", flush=True)
        for i in range(count):
            server = stat_cpu(f"/proc/{xvfb}/stat")
            shot = zorvo_screenshot(session, program, idle_rate)
            servers.append(("zorvo", stat_cpu(f"/proc/{xvfb}/stat") - server))
            if shot is None:
                print(f"screenshot {i + 1} was not saved")
                break
            ours.append(shot[0])
            sizes.append(shot[2])
            parts.append(shot[1])
            for name, argv in SCREENSHOT_PEERS.items():
                server = stat_cpu(f"/proc/{xvfb}/stat")
                cpu, size = peer_screenshot(session, argv,
                                            os.path.join(session.folder, f"{name}.png"))
                servers.append((name, stat_cpu(f"/proc/{xvfb}/stat") - server))
                peers[name][0].append(cpu)
                peers[name][1].append(size)
            print(f"  round {i + 1}: zorvo {ours[-1]:.3f} s, " + ", ".join(
                f"{n} {v[0][-1]:.3f} s" for n, v in peers.items()), flush=True)
    finally:
        program.close()
    print(f"load average at end: {os.getloadavg()[0]:.2f}")
    if not ours:
        return
    median = statistics.median(ours)
    print(f"zorvo: median {median:.3f} CPU s a screenshot (min {min(ours):.3f}, max "
          f"{max(ours):.3f}), PNG median {statistics.median(sizes) / 1000:.0f} KB")
    names = sorted({n for p in parts for n in p}, key=lambda n: -statistics.median(
        p.get(n, 0.0) for p in parts))
    print("  by process, medians: " + ", ".join(
        f"{n} {statistics.median(p.get(n, 0.0) for p in parts):.3f}" for n in names))
    for name, (cpu, size, _) in peers.items():
        print(f"{name}: median {statistics.median(cpu):.3f} CPU s (min {min(cpu):.3f}), PNG "
              f"median {statistics.median(size) / 1000:.0f} KB; zorvo / {name} = "
              f"{median / statistics.median(cpu):.2f}")
    for name in ["zorvo"] + list(SCREENSHOT_PEERS):
        print(f"X server for {name}: median "
              f"{statistics.median(c for n, c in servers if n == name):.3f} CPU s a screenshot")


def main():
    session = Session()
    if MODE in ("memory", "screenshots", "screenshot-cpu"):
        try:
            if MODE == "screenshot-cpu":
                screenshot_cpu(session, int(MEMORY_NUMBERS[0]) if MEMORY_NUMBERS else 15)
            elif MODE == "memory":
                buffer_memory(session, int(MEMORY_NUMBERS[0]) if MEMORY_NUMBERS else 30)
            else:
                screenshot_memory(session, int(MEMORY_NUMBERS[0]) if MEMORY_NUMBERS else 100,
                                  MEMORY_NUMBERS[1] if len(MEMORY_NUMBERS) > 1 else 4.5)
        finally:
            session.close()
        return
    if MODE == "pages":
        try:
            pages_cpu(session, CPU_SECONDS, PAGE_PAIRS, BEFORE_PROGRAM)
        finally:
            session.close()
        return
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
