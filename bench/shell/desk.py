"""What the shell benchmarks share: a private desktop session to run the program in, its processes
and their CPU, the program's settings, WebDriver and the local Tavix simulator."""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIMULATOR = os.path.join(ROOT, "tests", "fakes", "tavix_simulator", "tavix_simulator.py")
# The key the simulator accepts and the program is signed in with.
SIMULATOR_KEY = "bench-demo-key"
# The kernel's 15 characters of WebKitWebProcess.
WEB_PROCESS = "WebKitWebProces"


class Session:
    """A private X server, D-Bus bus and home."""

    def __init__(self, prefix="zorvo-bench-"):
        self.folder = tempfile.mkdtemp(prefix=prefix)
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
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=[write], stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        self.env["DISPLAY"] = ":" + os.fdopen(read).readline().strip()
        self.dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus.stdout.readline().strip()

    def config_folder(self):
        """The program's settings folder in this home, made if missing."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "app.zorvo.capture")
        os.makedirs(folder, exist_ok=True)
        return folder

    def close(self):
        for proc in (self.dbus, self.xvfb):
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait()


def wait_for(check, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if check():
            return True
        time.sleep(0.05)
    return False


def write_settings(session, **changes):
    """The program's defaults with `changes` (settings.json's own keys): sound off, storage on
    disk, nothing to review or upload, no buffer."""
    settings = {
        "hotkeys": {"screenshot": "F7", "saveClip": "F8", "record": "F9",
                    "regionScreenshot": "F6", "recordArea": "F10"},
        "clipLengthSec": 30, "fps": 60, "resolution": "1080p", "privacy": "unlisted",
        "autostart": False, "reviewBeforeUpload": False, "storage": "disk",
        "bufferEnabled": False, "discordRpcEnabled": False, "preferH264": True,
        "codec": "auto", "recordSystemAudio": False, "recordMicrophone": False,
        "copyAfterCapture": False,
    }
    settings.update(changes)
    with open(os.path.join(session.config_folder(), "settings.json"), "w") as f:
        json.dump(settings, f)


def start_simulator(session):
    """The local Tavix simulator, and the program's key for it in the session's home: the tests'
    builds of the program that read the service's address at start are signed in to it. Gives
    the simulator's process and the address to hand the program (ZORVO_LOCAL_API_URL)."""
    simulator = subprocess.Popen(
        [sys.executable, SIMULATOR, "--port", "0", "--key", SIMULATOR_KEY],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    url = simulator.stdout.readline().split(" ", 1)[-1].strip()
    with open(os.path.join(session.config_folder(), "tavix-key"), "w") as f:
        f.write(SIMULATOR_KEY + "\n")
    return simulator, url


def stop_group(proc):
    """Ends a process started in its own session, and whatever it started there."""
    os.killpg(proc.pid, signal.SIGTERM)
    proc.wait()


def free_port():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


def webdriver(port, method, path, body=None):
    """One call of the WebDriver server on the port; its answer's value."""
    data = json.dumps(body if body is not None else {}).encode() if method == "POST" else None
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=120) as r:
        return json.load(r)["value"]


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


def comm(pid):
    """The process's name as the kernel keeps it (15 characters); empty once it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def stat_fields(path):
    """The fields of a /proc stat file after the command's ")"; None once it is gone."""
    try:
        with open(path) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def stat_cpu(path, with_children=True):
    """CPU seconds of a /proc stat file (a process or one of its threads): utime and stime, and
    with the children it reaped, cutime and cstime; 0 once it is gone."""
    fields = stat_fields(path)
    if fields is None:
        return 0.0
    # utime, stime, cutime, cstime: fields 14-17, counted after the command's ")".
    ticks = fields[11:15] if with_children else fields[11:13]
    return sum(int(v) for v in ticks) / os.sysconf("SC_CLK_TCK")


def tree_cpu_seconds(pid):
    """CPU seconds of a process and all its descendants, those already reaped included."""
    return sum(stat_cpu(f"/proc/{p}/stat") for p in descendants(pid))
