#!/usr/bin/env python3
"""The library page with 500 files while their thumbnails are made (a benchmark, not a test).

The program (its tests' build with WebDriver allowed, signed in to the local Tavix simulator) runs
on a private Xvfb and D-Bus session with a Videos/Zorvo folder of 500 files of mixed kinds: short
H.264, HEVC and VP9 clips of odd sizes, PNG and JPEG pictures, a sound-only file, a 0-byte file and
a truncated clip, every tenth of them with a second name (a hard link outside the folder), and a
web view cache of a used program beside them. The files are made with ffmpeg once into a cache
folder and copied for each run.

A 20 ms timer in the main page notes the longest gap between its runs and how many gaps exceeded
100 ms; the page also asks for the settings once a second (the bridge's round trip). The page
shows the library ("Local files") and is scrolled down as it goes, so that every card asks for its
thumbnail; 20 s in, the list is loaded again with "Refresh". Printed: the longest gap, the gaps
over 100 ms (the longest with when they came and the cards shown then, and how many came in each
10 s), how long "Refresh" took until the list was in place, the settings' round trips, the time
until every thumbnail that can be made is made, and the CPU of the program's tree, of its main
thread and of its web processes, per second of the run.

Usage: bench/shell/library_bench.py [--busy] [--files=N] [--limit=S] [build folder]   (default: build/release)
  --busy   the same beside 2 x nproc busy loops (`yes > /dev/null`)
  --limit  the run's longest span in seconds (600)
Run as the other benchmarks are, pinned and alone:
  flock /work/bench.lock taskset -c 6,7 bench/shell/library_bench.py
"""
import collections
import os
import shutil
import statistics
import subprocess
import sys
import time

from desk import (ROOT, WEB_PROCESS, Session, comm, descendants, free_port, start_simulator,
                  stat_cpu, stop_group, wait_for, webdriver, write_settings)
ARGS = sys.argv[1:]
BUSY = "--busy" in ARGS
FILES = 500
# The run ends when every thumbnail that can be made is made, or after this long.
RUN_LIMIT_S = 600
for arg in list(ARGS):
    if arg.startswith("--files="):
        FILES = int(arg.split("=", 1)[1])
    elif arg.startswith("--limit="):
        RUN_LIMIT_S = int(arg.split("=", 1)[1])
ARGS = [a for a in ARGS if not a.startswith("--")]
BUILD = os.path.abspath(ARGS[0]) if ARGS else os.path.join(ROOT, "build", "release")
AUTOMATION = os.path.join(BUILD, "tests", "unit", "shell", "zorvo_automation")
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                     "zorvo-library-bench")
# Every n-th library file gets a second name outside the library.
SECOND_NAME_EVERY = 10
# Files in the web view's cache folder, as a program in use has them (one per cached resource).
WEB_CACHE_FILES = 1000

# name, extension, ffmpeg arguments after "-y" (None: made otherwise), whether a thumbnail can be
# made of it.
LAVFI = ["-f", "lavfi", "-i"]
KINDS = [
    ("h264-odd", "mp4", LAVFI + ["testsrc2=size=317x239:rate=30:duration=3", "-c:v", "libx264",
                                 "-pix_fmt", "yuv444p", "-movflags", "+faststart"], True),
    ("h264-1080p", "mp4", LAVFI + ["testsrc2=size=1920x1080:rate=30:duration=3", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p"], True),
    ("hevc-10bit", "mp4", LAVFI + ["testsrc2=size=642x362:rate=30:duration=3", "-c:v", "libx265",
                                   "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1"], True),
    ("vp9", "webm", LAVFI + ["testsrc2=size=251x141:rate=30:duration=3", "-c:v", "libvpx-vp9",
                             "-deadline", "realtime"], True),
    ("picture", "png", LAVFI + ["testsrc2=size=1279x719", "-frames:v", "1"], True),
    ("photo", "jpg", LAVFI + ["mandelbrot=size=2001x1333", "-frames:v", "1"], True),
    ("sound-only", "mp4", LAVFI + ["sine=frequency=440:duration=3", "-c:a", "aac"], False),
    ("empty", "mp4", None, False),
    ("truncated", "mp4", None, False),
]


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + args, check=True)


def media_cache():
    """The kinds' files, made once: {kind: (path, thumbnail possible)}."""
    os.makedirs(CACHE, exist_ok=True)
    files = {}
    for name, ext, args, thumbnailed in KINDS:
        path = os.path.join(CACHE, f"{name}.{ext}")
        if not os.path.exists(path):
            if name == "empty":
                open(path, "wb").close()
            elif name == "truncated":
                with open(files["h264-1080p"][0], "rb") as whole:
                    data = whole.read()
                with open(path + ".part", "wb") as cut:
                    cut.write(data[: len(data) // 3])
                os.rename(path + ".part", path)
            else:
                ffmpeg(args + [path + ".part." + ext])
                os.rename(path + ".part." + ext, path)
        files[name] = (path, thumbnailed)
    return files


def fill_home(session, media):
    """The library, the second names and a used web view cache; gives the thumbnails expected."""
    library = os.path.join(session.folder, "Videos", "Zorvo")
    elsewhere = os.path.join(session.folder, "Elsewhere")
    os.makedirs(library)
    os.makedirs(elsewhere)
    kinds = list(media)
    expected = 0
    for i in range(FILES):
        kind = kinds[i % len(kinds)]
        source, thumbnailed = media[kind]
        name = f"{i:03d}-{os.path.basename(source)}"
        path = os.path.join(library, name)
        shutil.copyfile(source, path)
        if i % SECOND_NAME_EVERY == 0:
            os.link(path, os.path.join(elsewhere, name))
        expected += thumbnailed
    local = os.path.join(session.env["XDG_DATA_HOME"], "app.zorvo.capture")
    web_cache = os.path.join(local, "webview-cache", "WebKitCache", "Version 16", "Records")
    for i in range(WEB_CACHE_FILES):
        folder = os.path.join(web_cache, f"{i % 64:02X}", "Resource")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{i:040X}"), "wb") as f:
            f.write(b"\0" * 512)
    write_settings(session)
    return os.path.join(local, "thumbs"), expected


class Driver:
    def __init__(self, port):
        self.port = port
        self.sid = None

    def call(self, method, path, body=None):
        return webdriver(self.port, method, path, body)

    def run(self, script, *args):
        return self.call("POST", f"/session/{self.sid}/execute/sync",
                         {"script": script, "args": list(args)})


# The longest gaps printed, each with when it came and how many cards were shown then.
LONGEST_PRINTED = 8
# Gaps over 100 ms are counted in windows of this many seconds.
GAP_WINDOW_S = 10
# The page's own measure: a 20 ms timer and its gaps, and the settings' round trip once a second.
PROBE = """
const probe = { start: performance.now(), last: performance.now(), maxGap: 0, settings: [], gaps: [] };
window.__libraryBench = probe;
setInterval(() => {
  const now = performance.now();
  const gap = now - probe.last;
  probe.last = now;
  probe.maxGap = Math.max(probe.maxGap, gap);
  if (gap > 100) {
    const cards = document.querySelectorAll('[data-testid="local-card"]').length;
    probe.gaps.push([gap, (now - probe.start) / 1000, cards]);
  }
}, 20);
setInterval(() => {
  const t0 = performance.now();
  window.__zorvoNative.invoke("get_settings", {}).then(
    () => probe.settings.push(performance.now() - t0), () => {});
}, 1000);
probe.refresh = () => {
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Refresh");
  if (!button) return false;
  const t0 = performance.now();
  const done = new MutationObserver(() => {
    if (button.textContent.trim() !== "Refresh") return;
    probe.refreshed = performance.now() - t0;
    done.disconnect();
  });
  done.observe(button, { subtree: true, childList: true, characterData: true });
  button.click();
  return true;
};
const local = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Local files");
if (!local) return false;
local.click();
return true;
"""

# The list is loaded again ("Refresh") this long into the run, while thumbnails are being made.
REFRESH_AT_S = 20
# Clicks "Refresh"; the page notes how long until the list is in place and the button says so again.
REFRESH = "return window.__libraryBench.refresh();"

# Scrolls the library down, so that the next cards come into view and ask for their thumbnails.
SCROLL = """
const scroller = document.querySelector('[data-testid="local-scroller"]');
if (scroller) scroller.scrollTop = scroller.scrollHeight;
return { cards: document.querySelectorAll('[data-testid="local-card"]').length,
         probe: window.__libraryBench };
"""


def cpu_sample(program_pid):
    """The tree's CPU (reaped children included), the program's main thread and its web
    processes."""
    tree = sum(stat_cpu(f"/proc/{p}/stat") for p in descendants(program_pid))
    main = stat_cpu(f"/proc/{program_pid}/task/{program_pid}/stat", with_children=False)
    web = sum(stat_cpu(f"/proc/{p}/stat", with_children=False)
              for p in descendants(program_pid) if comm(p).startswith(WEB_PROCESS))
    return tree, main, web


def find_program(driver_pid):
    for p in descendants(driver_pid):
        if comm(p).startswith("zorvo_automatio"):
            return p
    return None


def thumbnails_made(folder):
    try:
        return len([n for n in os.listdir(folder) if ".part-" not in n])
    except OSError:
        return 0


def run_once(media):
    session = Session(prefix="zorvo-library-bench-")
    loops = []
    simulator = driver_proc = None
    try:
        thumbs, expected = fill_home(session, media)
        simulator, url = start_simulator(session)
        port = free_port()
        log = open(os.path.join(session.folder, "webdriver.log"), "w")
        driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"],
                                       env=dict(session.env, ZORVO_LOCAL_API_URL=url),
                                       stdout=log, stderr=log, start_new_session=True)
        driver = Driver(port)

        def up():
            try:
                driver.call("GET", "/status")
                return True
            except OSError:
                return False

        wait_for(up, 60)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": AUTOMATION, "args": []}}}}
        driver.sid = driver.call("POST", "/session", caps)["sessionId"]
        program = find_program(driver_proc.pid)

        def shows_rail():
            try:
                return driver.run("return !!window.__zorvoNative && [...document.querySelectorAll"
                                  "('button')].some((b) => b.textContent.trim() === 'Local files');")
            except OSError:
                return False

        if not wait_for(shows_rail, 90):
            print("the main page never showed its rail (signed in?)")
            return None
        if BUSY:
            loops = [subprocess.Popen("exec yes > /dev/null", shell=True, start_new_session=True)
                     for _ in range(2 * os.cpu_count())]
        start = time.monotonic()
        cpu_start = cpu_sample(program)
        if not driver.run(PROBE):
            print("no 'Local files' in the rail")
            return None
        made, last_change, last_made = 0, start, -1
        state = {}
        refreshed = False
        while time.monotonic() - start < RUN_LIMIT_S:
            time.sleep(1)
            if not refreshed and time.monotonic() - start >= REFRESH_AT_S:
                refreshed = driver.run(REFRESH)
            state = driver.run(SCROLL)
            made = thumbnails_made(thumbs)
            if made != last_made:
                last_made, last_change = made, time.monotonic()
            if made >= expected:
                break
        wall = time.monotonic() - start
        tree, main, web = (b - a for a, b in zip(cpu_start, cpu_sample(program)))
        probe = state.get("probe") or {}
        settings = probe.get("settings") or [0]
        return {
            "wall": wall, "made": made, "expected": expected, "cards": state.get("cards", 0),
            "all_made_at": last_change - start if made >= expected else None,
            "max_gap": probe.get("maxGap", 0), "gaps": probe.get("gaps") or [],
            "refresh": probe.get("refreshed"),
            "settings_median": statistics.median(settings), "settings_max": max(settings),
            "cpu_tree": tree / wall, "cpu_main": main / wall, "cpu_web": web / wall,
        }
    finally:
        for proc in loops + [p for p in (driver_proc, simulator) if p is not None]:
            stop_group(proc)
        session.close()
        shutil.rmtree(session.folder, ignore_errors=True)


def main():
    if not os.path.exists(AUTOMATION):
        print(f"needs {AUTOMATION}: build the tests of the release preset")
        return 1
    media = media_cache()
    load = os.getloadavg()
    print(f"load {load[0]:.1f} / {load[1]:.1f}; {FILES} files; "
          f"{'beside ' + str(2 * os.cpu_count()) + ' busy loops' if BUSY else 'at rest'}")
    result = run_once(media)
    if result is None:
        return 1
    done = (f"all {result['expected']} thumbnails in {result['all_made_at']:.1f} s"
            if result["all_made_at"] is not None
            else f"{result['made']} of {result['expected']} thumbnails in {result['wall']:.0f} s")
    print(f"{done}; {result['cards']} cards shown")
    print(f"page timer (20 ms): longest gap {result['max_gap']:.0f} ms, "
          f"{len(result['gaps'])} gaps over 100 ms")
    gaps = result["gaps"]
    if gaps:
        longest = sorted(gaps, reverse=True)[:LONGEST_PRINTED]
        print("longest gaps (ms at s into the run, cards shown): " + ", ".join(
            f"{gap:.0f} at {at:.1f} ({cards})" for gap, at, cards in longest))
        windows = collections.Counter(int(at // GAP_WINDOW_S) for _, at, _ in gaps)
        print(f"gaps over 100 ms per {GAP_WINDOW_S} s: " + ", ".join(
            f"{w * GAP_WINDOW_S}-{(w + 1) * GAP_WINDOW_S} s: {n}" for w, n in sorted(windows.items())))
    refresh = result["refresh"]
    print(f"Refresh at {REFRESH_AT_S} s: " +
          (f"{refresh:.0f} ms until the list was in place" if refresh is not None else "not done by the end"))
    print(f"get_settings round trip: median {result['settings_median']:.1f} ms, "
          f"longest {result['settings_max']:.1f} ms")
    print(f"CPU per second: tree {result['cpu_tree']:.2f}, program's main thread "
          f"{result['cpu_main']:.2f}, web processes {result['cpu_web']:.2f}")
    load = os.getloadavg()
    print(f"load at the end {load[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
