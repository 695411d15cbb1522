#!/usr/bin/python3
"""End-to-end run of the real program against two fake devices.

    /usr/bin/python3 tests/e2e/run_e2e.py --program build/quorveladbtool [--out DIR]

Starts the fake devices (own adb server, own HOME), a private X server, a
private session bus and WebKitWebDriver, lets the driver start the program with
QUORVEL_AUTOMATION=1, and drives the window like a person would:
  - the overview shows the shown fake phone's model, serial, storage, memory
    and battery;
  - choosing the other device in the header switches the overview to it;
  - the reboot menu's "recovery" reaches the device;
  - every page of the sidebar opens;
  - the shell, the header and its menus have the sizes of the style sheet.
A PNG screenshot of every visited page goes into DIR (default: the program's
folder) as e2e-*.png. Exits 0 when every check passed; prints
"N passed, M failed" at the end.
"""

import argparse
import json
import os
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

PROFILES = ["pixel", "xiaomi"]
WAIT = 40.0

# Reads the overview as the page shows it, keyed by the visible labels.
READ_OVERVIEW = """
const text = (el) => (el ? el.textContent.trim() : null);
const cards = {};
for (const c of document.querySelectorAll('.device-card'))
  cards[text(c.querySelector('.card-label'))] = text(c.querySelector('.card-value'));
const rings = {};
for (const r of document.querySelectorAll('.ring'))
  rings[text(r.querySelector('.ring-label'))] = {
    percent: text(r.querySelector('.ring-percent')),
    caption: text(r.querySelector('.ring-caption')),
  };
const details = {};
for (const d of document.querySelectorAll('.detail'))
  details[text(d.querySelector('.detail-k'))] = text(d.querySelector('.detail-v'));
const refresh = document.querySelector('.refresh-btn');
return { cards, rings, details, loading: refresh ? refresh.disabled : true,
         picker: text(document.querySelector('.picker-text')) };
"""

PAGE_SETTLED = """
return document.querySelector('.page') !== null &&
  document.querySelectorAll('.fade-slide-enter-active, .fade-slide-leave-active').length === 0;
"""

# Width and height of the first element a selector finds, as laid out.
SIZES = """
const out = {};
for (const sel of arguments[0]) {
  const el = document.querySelector(sel);
  const box = el ? el.getBoundingClientRect() : null;
  out[sel] = box ? [Math.round(box.width), Math.round(box.height)] : null;
}
return out;
"""

# Sizes the style sheet gives, as [width, height]; None leaves one side free.
SHELL_SIZES = {
    ".titlebar": (None, 40),
    ".titlebar-logo": (30, 30),
    ".win-btn .app-icon": (14, 14),
    ".sidebar": (228, None),
    ".nav-tile": (26, 26),
    ".nav-tile .app-icon": (18, 18),
    ".page-title-icon": (30, 30),
    ".power-btn": (56, 34),
    ".power-icon": (17, 17),
    ".refresh-btn": (38, 34),
    ".refresh-icon": (17, 17),
    ".state-dot": (6, 6),
    ".right-col": (380, None),
    ".card-icon": (24, 24),
    ".ring-figure": (66, 66),
}
POWER_MENU_SIZES = {".power-menu": (176, None), ".reboot-item": (None, 32), ".menu-icon": (13, 13)}
DEVICE_MENU_SIZES = {".device-menu": (286, None)}

TOASTS = "return [...document.querySelectorAll('.toast')].map(t => [t.className, t.querySelector('.toast-message').textContent]);"


def load_profile(name):
    with open(os.path.join(REPO, "tests", "fake_device", "profiles", name + ".json"), encoding="utf-8") as f:
        return json.load(f)


def near(shown, value):
    """A percentage as the page shows it, against the exact figure: rounding is the collector's choice."""
    try:
        return abs(int(shown.rstrip("%")) - value) <= 1
    except ValueError:
        return False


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


class Run:
    """Everything one run starts, stopped in reverse order by stop()."""

    def __init__(self, program, out_dir):
        self.program = os.path.abspath(program)
        self.out_dir = out_dir
        self.work = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.fixture = self.xvfb = self.driver = self.session = None

    def start(self):
        self.fixture = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(REPO, "tests", "fake_device", "fixture.py")]
            + [a for p in PROFILES for a in ("--profile", p)],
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

        env = {k: v for k, v in os.environ.items() if not k.startswith(("ANDROID_", "ADB_", "DBUS_"))}
        env.update(self.devices_info["env"])
        env.update({"DISPLAY": ":" + display, "QUORVEL_AUTOMATION": "1", "XDG_RUNTIME_DIR": self.work,
                    "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
        # GTK keeps caches alive until exit; a sanitizer build would report them as leaks.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        port = webdriver.free_port()
        # Its own process group: the driver, the session bus and the program
        # it starts are all ended together at the end.
        self.driver = subprocess.Popen(
            ["dbus-run-session", "--", "WebKitWebDriver", f"--port={port}"],
            env=env, start_new_session=True,
            stdout=open(os.path.join(self.work, "driver.log"), "wb"), stderr=subprocess.STDOUT)
        webdriver.wait_for_driver(port)
        self.session = webdriver.Session(port, self.program)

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(REPO, "build", "quorveladbtool"))
    parser.add_argument("--out", default=None, help="folder for the screenshots (default: the program's folder)")
    opts = parser.parse_args()
    out_dir = opts.out or os.path.dirname(os.path.abspath(opts.program))
    os.makedirs(out_dir, exist_ok=True)
    if not os.access(opts.program, os.X_OK):
        print(f"no program at {opts.program}")
        return 2

    profiles = {name: load_profile(name) for name in PROFILES}
    checks = Checks()
    run = Run(opts.program, out_dir)
    try:
        run.start()
        s = run.session
        devices = run.devices_info["devices"]
        by_serial = {d["serial"]: (PROFILES[i], d) for i, d in enumerate(devices)}

        def overview():
            return s.execute(READ_OVERVIEW)

        def settled_on(serial):
            """Waits until the overview shows `serial` and no refresh is in flight."""
            return s.wait(f"the overview of {serial}",
                          lambda: (lambda o: o if o["cards"].get("序列号") == serial and not o["loading"] else None)(overview()),
                          WAIT)

        def check_device_shown(view, serial):
            name, _ = by_serial[serial]
            p = profiles[name]
            props = p["properties"]
            # The name is the model as `adb devices -l` prints it: blanks become "_".
            model = props["ro.product.model"]
            assert view["cards"]["设备名称"] in (model, model.replace(" ", "_")), view["cards"]
            assert view["cards"]["设备代号"] == props["ro.product.device"], view["cards"]
            assert view["cards"]["设备状态"] == "USB / device", view["cards"]
            assert view["details"]["品牌"] == props["ro.product.brand"], view["details"]
            assert view["details"]["安卓版本"] == props["ro.build.version.release"], view["details"]
            df = p["df_data"]
            storage = view["rings"]["内部存储"]
            assert near(storage["percent"], df["used"] * 100 / df["total"]), storage
            assert storage["caption"] not in ("", "--"), storage
            mem = p["meminfo"]
            memory = view["rings"]["运行内存"]
            assert near(memory["percent"], (mem["MemTotal"] - mem["MemAvailable"]) * 100 / mem["MemTotal"]), memory
            assert memory["caption"] not in ("", "--"), memory
            battery = view["rings"]["电池电量"]
            level = p["battery"]["level"]
            assert battery["percent"] == f"{level}%", battery
            assert level in battery["caption"], battery

        s.wait_for(".device-card", WAIT)
        first = {}

        def first_overview():
            view = s.wait("a device on the overview",
                          lambda: (lambda o: o if o["cards"].get("序列号") in by_serial and not o["loading"] else None)(overview()),
                          WAIT)
            first["serial"] = view["cards"]["序列号"]
            check_device_shown(view, first["serial"])
            run.shot("overview")

        checks.run("the overview shows the fake phone's model, storage, memory and battery", first_overview)

        def size_errors(wanted):
            shown = s.execute(SIZES, list(wanted))
            return [f"{sel}: {shown[sel]} instead of {size}" for sel, size in wanted.items()
                    if shown[sel] is None
                    or any(w is not None and abs(v - w) > 0.5 for v, w in zip(shown[sel], size))]

        def sizes():
            errors = size_errors(SHELL_SIZES)
            free = s.execute(SIZES, [".device-picker", ".device-card"])
            if not 226 <= free[".device-picker"][0] <= 286:
                errors.append(f".device-picker: {free['.device-picker']} is not 226 to 286 px wide")
            if free[".device-card"][1] < 58:
                errors.append(f".device-card: {free['.device-card']} is lower than 58 px")
            for button, menu, wanted in ((".power-btn", ".power-menu", POWER_MENU_SIZES),
                                         (".device-picker", ".device-menu", DEVICE_MENU_SIZES)):
                s.find_all(button)[0].click()
                s.wait_for(menu, WAIT)
                errors += size_errors(wanted)
                s.find_all(button)[0].click()
                s.wait(f"{menu} to close", lambda: not s.find_all(menu), WAIT)
            assert not errors, "; ".join(errors)

        checks.run("the shell, the header and the overview have the sizes of the style sheet", sizes)
        other = next((d["serial"] for d in devices if d["serial"] != first.get("serial")), None)

        def switch_device():
            s.find_all(".device-picker")[0].click()
            row = s.wait_for(f'.device-row[data-serial="{other}"]', WAIT)
            run.shot("device-list")
            row.click()
            check_device_shown(settled_on(other), other)
            assert overview()["picker"] not in ("", "未检测到设备"), overview()["picker"]
            run.shot("overview-switched")

        checks.run("choosing the other device in the header switches the overview", switch_device)

        def reboot_recovery():
            name, info = by_serial[other]
            s.find_all(".power-btn")[0].click()
            item = s.wait_for('.reboot-item[data-mode="recovery"]', WAIT)
            run.shot("reboot-menu")
            item.click()
            toast = s.wait("the reboot answer", lambda: [t for t in s.execute(TOASTS) if "Recovery" in t[1]], WAIT)[0]
            assert "is-success" in toast[0], toast
            assert toast[1] == "已发送重启到 Recovery 指令", toast

            def recorded():
                try:
                    with open(info["record"], encoding="utf-8") as f:
                        lines = [json.loads(x) for x in f if x.strip()]
                except FileNotFoundError:
                    return None
                return [x for x in lines if x.get("action") == "reboot" and x.get("mode") == "recovery"]

            s.wait(f"{name} to record the reboot", recorded, WAIT)
            run.shot("reboot-sent")

        checks.run("the reboot menu sends its mode to the device", reboot_recovery)

        for label, slug in (("投屏控制", "control"), ("文件管理", "files"), ("应用管理", "apps"), ("设备总览", "home")):
            def visit(label=label, slug=slug):
                link = next(l for l in s.find_all(".nav-link") if l.text.strip() == label)
                link.click()
                s.wait(f"the page {label}",
                       lambda: s.execute("return (document.querySelector('.page-area h1') || {}).textContent") == label, WAIT)
                run.shot(f"page-{slug}")

            checks.run(f"the sidebar opens {label}", visit)
    except Exception as err:  # noqa: BLE001
        checks.failed.append(f"set-up: {err}")
        traceback.print_exc()
    finally:
        run.stop()

    print(f"{checks.passed} passed, {len(checks.failed)} failed")
    return 0 if not checks.failed else 1


if __name__ == "__main__":
    sys.exit(main())
