"""What every end-to-end run shares: the fake devices, a private X server, a
private session bus, WebKitWebDriver driving the real program, the checks and
the screenshots.

A run script reads its options with `run_options`, builds a `Run` with its
profiles and, inside `with checked(run, checks):`, starts it, drives its
session and records each check with `Checks.run`; at the end
`checks.report()` prints the tally and gives the exit code.
"""

import argparse
import atexit
import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import webdriver  # noqa: E402

WAIT = 40.0

PAGE_SETTLED = """
return document.querySelector('.page') !== null &&
  document.querySelectorAll('.fade-slide-enter-active, .fade-slide-leave-active').length === 0;
"""

# Width and height of the first element a selector finds, as laid out: an
# HTML element's layout box ignores transforms (a spinning icon keeps its
# size), other elements give their drawn box.
SIZES = """
const out = {};
for (const sel of arguments[0]) {
  const el = document.querySelector(sel);
  const box = !el ? null
    : el instanceof HTMLElement ? { width: el.offsetWidth, height: el.offsetHeight }
    : el.getBoundingClientRect();
  out[sel] = box ? [Math.round(box.width), Math.round(box.height)] : null;
}
return out;
"""


def size_errors(session, wanted):
    """What differs from `wanted` ({selector: (width, height)}, None leaves a side free), as texts."""
    shown = session.execute(SIZES, list(wanted))
    return [f"{sel}: {shown[sel]} instead of {size}" for sel, size in wanted.items()
            if shown[sel] is None
            or any(w is not None and abs(v - w) > 0.5 for v, w in zip(shown[sel], size))]


def wait_view(session, what, read, test, timeout=WAIT):
    """Polls read() (a page read by a script, say) until `test` holds for its
    answer, and answers that; `what` names it in the timeout's message."""
    def check():
        view = read()
        return view if test(view) else None

    return session.wait(what, check, timeout)


TOASTS = "return [...document.querySelectorAll('.toast')].map(t => [t.className, t.querySelector('.toast-message').textContent]);"


def nav_link(session, label):
    """The sidebar link with that text, once the page has drawn the sidebar
    (the driver's session is ready before the program's page has loaded)."""
    return session.wait(f"the sidebar link {label}",
                        lambda: next((l for l in session.find_all(".nav-link") if l.text.strip() == label), None), WAIT)


def read_jsonl(path):
    """The records of a JSON-lines file, one per non-blank line; none when it does not exist yet."""
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(x) for x in f if x.strip()]
    except FileNotFoundError:
        return []


HEADING = "return (document.querySelector('.page-area h1') || {}).textContent"


def open_page(session, label, what, heading=None, timeout=WAIT):
    """Clicks the sidebar link `label` and waits (as `what`) until the page
    shows its heading, which is the label unless `heading` says otherwise."""
    nav_link(session, label).click()
    session.wait(what, lambda: session.execute(HEADING) == (heading or label), timeout)


def load_profile(name):
    with open(os.path.join(REPO, "tests", "fake_device", "profiles", name + ".json"), encoding="utf-8") as f:
        return json.load(f)


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def run(self, name, fn):
        try:
            fn()
            self.passed += 1
            print(f"[ OK ] {name}", flush=True)
        except Exception as err:  # noqa: BLE001 - every failure is reported, the run goes on
            self.failed.append(name)
            print(f"[FAIL] {name}: {err}", flush=True)
            traceback.print_exc()

    def report(self):
        """Prints "N passed, M failed" and answers the script's exit code. A
        run in which no check ran fails: it has tested nothing."""
        print(f"{self.passed} passed, {len(self.failed)} failed")
        if not self.passed and not self.failed:
            print("[FAIL] no check ran")
            return 1
        return 0 if not self.failed else 1


def run_options(extra_args=None, executables=()):
    """The script's options and the folder for its screenshots (made here).

    `extra_args` maps further flags to their add_argument keywords;
    `executables` names further (description, option) pairs that must be
    runnable like --program. A missing one ends the script with status 2."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(REPO, "build", "quorveladbtool"))
    for flag, kwargs in (extra_args or {}).items():
        parser.add_argument(flag, **kwargs)
    parser.add_argument("--out", default=None, help="folder for the screenshots (default: the program's folder)")
    opts = parser.parse_args()
    out_dir = opts.out or os.path.dirname(os.path.abspath(opts.program))
    os.makedirs(out_dir, exist_ok=True)
    for what, option in (("program", "program"),) + tuple(executables):
        path = getattr(opts, option)
        if not os.access(path, os.X_OK):
            print(f"no {what} at {path}")
            sys.exit(2)
    return opts, out_dir


def temp_folder(prefix):
    """A fresh folder in the temporary folder, removed when the run's process
    ends, whether its checks passed or not."""
    path = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, path, True)
    return path


@contextlib.contextmanager
def checked(run, checks, before_stop=None):
    """Around the body that starts and drives `run`: a failure outside a
    check (its start included) is recorded as a failed set-up and ends the
    body. At the end `before_stop` runs, then `run.stop()` ends what the run
    started."""
    try:
        yield
    except Exception as err:  # noqa: BLE001 - reported like a failed check
        checks.failed.append(f"set-up: {err}")
        traceback.print_exc()
    finally:
        try:
            if before_stop:
                before_stop()
        finally:
            run.stop()


class Run:
    """Everything one run starts, stopped in reverse order by stop()."""

    def __init__(self, program, out_dir, profiles=("pixel", "xiaomi"), extra_env=None, window_manager=False):
        self.profiles = list(profiles)
        # With a window manager (openbox) on the private X server the window
        # can be maximized, as a double click on its title bar asks.
        self.window_manager = window_manager
        self.wm = None
        self.extra_env = dict(extra_env or {})
        self.program = os.path.abspath(program)
        self.out_dir = out_dir
        self.work = temp_folder("quorvel-e2e-")
        self.fixture = self.xvfb = self.driver = self.session = None

    def start(self):
        self.fixture = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(REPO, "tests", "fake_device", "fixture.py")]
            + [a for p in self.profiles for a in ("--profile", p)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.fixture.stdout.readline()
        if not line:
            raise RuntimeError("the fake-device fixture ended before it was ready")
        self.devices_info = json.loads(line)

        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = self.xvfb.stdout.readline().decode().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        if self.window_manager:
            self._start_window_manager(":" + display)

        env = {k: v for k, v in os.environ.items() if not k.startswith(("ANDROID_", "ADB_", "DBUS_"))}
        env.update(self.devices_info["env"])
        env.update({"DISPLAY": ":" + display, "QUORVEL_AUTOMATION": "1", "XDG_RUNTIME_DIR": self.work,
                    "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
        # GTK keeps caches alive until exit; a sanitizer build would report them as leaks.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        env.update(self.extra_env)
        port = webdriver.free_port()
        # Its own process group: the driver, the session bus and the program
        # it starts are all ended together at the end.
        self.driver = subprocess.Popen(
            ["dbus-run-session", "--", "WebKitWebDriver", f"--port={port}"],
            env=env, start_new_session=True,
            stdout=open(os.path.join(self.work, "driver.log"), "wb"), stderr=subprocess.STDOUT)
        webdriver.wait_for_driver(port)
        # The program starts with the session (time.time(), for benchmarks).
        self.launched = time.time()
        self.session = webdriver.Session(port, self.program)
        return self.session

    def _start_window_manager(self, display):
        for tool in ("openbox", "xprop"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is not installed (scripts/install-deps.sh installs it)")
        env = dict(os.environ, DISPLAY=display, HOME=self.work)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def running():
            if self.wm.poll() is not None:
                raise RuntimeError(f"openbox ended with status {self.wm.returncode}")
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                 capture_output=True, text=True).stdout
            return "window id" in out

        webdriver.wait("the window manager", running, WAIT)

    def set_device_state(self, index, state):
        """Puts fake device `index` into `state` ("device", "offline",
        "unauthorized" or "gone": unplugged) and waits until adb lists it so."""
        self.fixture.stdin.write(json.dumps({"cmd": "set_state", "device": index, "state": state}) + "\n")
        self.fixture.stdin.flush()
        answer = json.loads(self.fixture.stdout.readline() or "null")
        if not answer or not answer.get("ok"):
            raise RuntimeError(f"the fixture could not set device {index} {state}: {answer}")

    def stop(self):
        if self.session:
            self.session.close()
        if self.driver and self.driver.poll() is None:
            try:
                os.killpg(self.driver.pid, signal.SIGTERM)
                self.driver.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.driver.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.driver.wait()
        if self.wm:
            self.wm.terminate()
            self.wm.wait()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        if self.fixture:
            self.fixture.stdin.close()  # the fixture stops at the end of its input
            try:
                self.fixture.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.fixture.terminate()
                self.fixture.wait()

    def shot(self, name):
        path = os.path.join(self.out_dir, f"e2e-{name}.png")
        self.session.wait("the page transition to end", lambda: self.session.execute(PAGE_SETTLED), WAIT)
        time.sleep(0.3)
        self.session.screenshot(path)
        print(f"       screenshot {path}", flush=True)


def png_pixels(path, rows_wanted=None):
    """The pixels of a PNG screenshot as rows of (r, g, b, a) tuples: 8-bit
    RGB or RGBA, not interlaced, as the driver writes them (RGB counts as
    opaque); only the top `rows_wanted` rows when given."""
    import struct
    import zlib

    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    size = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(chunks))
    stride = width * size
    rows, previous = [], bytearray(stride)
    for y in range(height if rows_wanted is None else min(height, rows_wanted)):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x:x + size]) + ((255,) if size == 3 else ()) for x in range(0, stride, size)])
        previous = line
    return rows
