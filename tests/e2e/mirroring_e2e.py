#!/usr/bin/python3
"""End-to-end run of the mirroring page against a fake device and a fake scrcpy.

    /usr/bin/python3 tests/e2e/mirroring_e2e.py --program build/quorveladbtool \
        --scrcpy build/tests/mirroring/fake-scrcpy/scrcpy [--out DIR]

Drives the mirroring page of the real program like a person would:
  - the page opens stopped, with its form and buttons at the style sheet's sizes;
  - options chosen in the form reach scrcpy's command line, and the page shows
    it running;
  - ending the scrcpy process turns the page back to stopped within a second
    or two, without a click;
  - "停止投屏" ends the running scrcpy, with SIGTERM first;
  - unplugged while mirroring the page says Stopped; plugged in again it shows
    the client still running, and "停止投屏" ends it;
  - every key, rotation and volume button reaches the fake device.
Screenshots (e2e-mirroring-*.png) go into DIR (default: the program's folder).
Exits 0 when every check passed; prints "N passed, M failed" at the end.
"""

import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from harness import WAIT, Checks, Run, TOASTS, nav_link, read_jsonl, run_options, size_errors, checked, wait_view, temp_folder  # noqa: E402

READ_PAGE = """
const text = (el) => (el ? el.textContent.trim() : null);
const controls = [...document.querySelectorAll('.control-btn')];
return {
  title: text(document.querySelector('.page-area h1')),
  chip: text(document.querySelector('.status-chip')),
  startDisabled: !!(document.querySelector('.start-btn') || {}).disabled,
  stopDisabled: !!(document.querySelector('.stop-btn') || {}).disabled,
  controlsEnabled: controls.length > 0 && controls.every((b) => !b.disabled),
  sliders: [...document.querySelectorAll('.slider-value')].map(text),
};
"""

# Sets the form the way its own inputs would: range and text fields by their
# input event, check boxes by a click (the drop-down is chosen with the pointer).
SET_FORM = """
const [values, checks] = arguments;
for (const [key, value] of Object.entries(values)) {
  const el = document.querySelector(`[data-option="${key}"] input`);
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}
for (const [key, wanted] of Object.entries(checks)) {
  const box = document.querySelector(`[data-option="${key}"] input`);
  if (box.checked !== wanted) box.click();
}
"""

# Keeps every status event the page receives, for the report of a failed wait.
TAP_STATUS_EVENTS = """
if (!window.__statusEvents) {
  const pageReceive = window.__quorvelReceive;
  window.__statusEvents = [];
  window.__quorvelReceive = (message) => {
    const msg = typeof message === 'string' ? JSON.parse(message) : message;
    if (msg && msg.event === 'scrcpy-status-updated') window.__statusEvents.push(msg.payload);
    return pageReceive(message);
  };
}
return window.__statusEvents;
"""

PAGE_SIZES = {
    ".page-title-icon": (30, 30),
    ".scrcpy-page .left-col": (372, None),
    ".run-btn": (None, 40),
    ".run-icon": (16, 16),
    ".control-btn": (None, 74),
    ".control-icon": (18, 18),
    ".field": (None, 34),
    ".switch-row input": (14, 14),
    ".tips-icon": (20, 20),
}

FORM_VALUES = {"maxResolution": "1080", "fps": "30", "bitrate": "12", "windowTitle": "  E2E 镜像 "}
FORM_ROTATION = "90"

# The rotation drop-down as drawn: the button's text, the open list's rows
# (the one the keys are on marked), the list's colours and place, and whether
# the keys go to the button.
READ_ROTATION = """
const box = document.querySelector('[data-option="rotation"]');
const button = box.querySelector('[role="combobox"]');
const list = box.querySelector('[role="listbox"]');
const rows = list ? [...list.querySelectorAll('[role="option"]')] : [];
const look = list ? getComputedStyle(list) : null;
const rect = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
return {
  text: button.textContent.trim(),
  expanded: button.getAttribute('aria-expanded'),
  focused: document.activeElement === button,
  rows: rows.map((r) => r.textContent.trim()),
  current: (rows.find((r) => r.classList.contains('is-current')) || { textContent: '' }).textContent.trim(),
  background: look && look.backgroundColor,
  color: rows.length ? getComputedStyle(rows[0]).color : null,
  list: list && rect(list),
  page: rect(document.querySelector('.page-area')),
};
"""
FORM_CHECKS = {"alwaysOnTop": False, "showTouches": True, "windowBorderless": True, "lockDeviceOrientation": True}


def expected_args(serial):
    return ["-s", serial, "--max-size", "1080", "--max-fps", "30", "--video-bit-rate", "12M",
            "--stay-awake", "--show-touches", "--window-borderless",
            "--window-title", "E2E 镜像", "--lock-video-orientation=1"]


# What each control button must leave in the fake device's record, in button order.
CONTROL_RECORD = [
    ("返回", {"action": "keyevent", "code": "4"}),
    ("主页", {"action": "keyevent", "code": "3"}),
    ("多任务", {"action": "keyevent", "code": "187"}),
    ("电源", {"action": "keyevent", "code": "26"}),
    ("截屏", {"action": "keyevent", "code": "120"}),
    ("竖屏", {"action": "setting", "name": "user_rotation", "value": "0"}),
    ("横屏", {"action": "setting", "name": "user_rotation", "value": "1"}),
    ("自动旋转", {"action": "setting", "name": "accelerometer_rotation", "value": "1"}),
    ("音量+", {"action": "keyevent", "code": "24"}),
    ("音量-", {"action": "keyevent", "code": "25"}),
    ("静音", {"action": "keyevent", "code": "164"}),
]


def launches_in(path):
    """The fake scrcpy's starts; its record also holds version probes and ends."""
    return [r for r in read_jsonl(path) if r.get("event") == "started"]


def alive(pid):
    if not isinstance(pid, int) or pid <= 0:
        return False  # never a process group
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A child the program has not reaped yet is a zombie: it has ended.
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def main():
    opts, out_dir = run_options(
        {"--scrcpy": dict(default=os.path.join(REPO, "build", "tests", "mirroring", "fake-scrcpy", "scrcpy"),
                          help="the fake scrcpy (tests/mirroring/fake_scrcpy.cc)")},
        executables=(("fake scrcpy", "scrcpy"),))
    fake_scrcpy = os.path.abspath(opts.scrcpy)

    scratch = temp_folder("quorvel-mirroring-e2e-")
    launches = os.path.join(scratch, "scrcpy-launches.jsonl")
    checks = Checks()
    run = Run(opts.program, out_dir, ["pixel"],
              extra_env={"SCRCPY_PATH": fake_scrcpy, "FAKE_SCRCPY_RECORD": launches})

    def stop_scrcpys():
        # A scrcpy left running by a failed check is this run's own child's child.
        for record in launches_in(launches):
            if alive(record.get("pid")):
                try:
                    os.kill(record["pid"], signal.SIGKILL)
                except ProcessLookupError:
                    pass

    with checked(run, checks, before_stop=stop_scrcpys):
        s = run.start()
        device = run.devices_info["devices"][0]
        serial = device["serial"]

        def page():
            return s.execute(READ_PAGE)

        def wait_page(what, test):
            return wait_view(s, what, page, test)

        def launched():
            return launches_in(launches)

        def opened():
            link = nav_link(s, "投屏控制")
            link.click()
            view = wait_page("the mirroring page with its device",
                             lambda p: p["title"] == "投屏控制" and p["controlsEnabled"] and not p["startDisabled"])
            assert view["chip"] == "Stopped", view
            assert view["stopDisabled"], view
            assert view["sliders"] == ["原生", "60", "8 M"], view
            errors = size_errors(s, PAGE_SIZES)
            assert not errors, "; ".join(errors)
            run.shot("mirroring-stopped")
            # The lower half of the form, below the window's height.
            s.execute("document.querySelector('.page-area').scrollTop = 10000;")
            run.shot("mirroring-form")
            s.execute("document.querySelector('.page-area').scrollTop = 0;")

        s.execute(TAP_STATUS_EVENTS)
        checks.run("the mirroring page opens stopped, at the style sheet's sizes", opened)

        def rotation():
            return s.execute(READ_ROTATION)

        def press_keys(*keys):
            actions = []
            for key in keys:
                actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
            s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
            s.cmd("DELETE", "/actions")

        def rotation_list():
            s.find_all('[data-option="rotation"] [role="combobox"]')[0].click()
            view = wait_view(s, "the rotation list open", rotation, lambda r: r["rows"])
            assert view["rows"] == ["0° (默认)", "90°", "180°", "270°"], view
            assert view["current"] == "0° (默认)" and view["focused"], view
            # Drawn by the page in its own dark colours, inside the page area.
            assert view["background"] == "rgb(18, 24, 40)", view
            assert view["color"] == "rgb(102, 171, 255)", view
            page_box, list_box = view["page"], view["list"]
            assert page_box[1] <= list_box[1] and list_box[3] <= page_box[3], view
            run.shot("mirroring-rotation-list")
            press_keys("\ue015", "\ue015")  # ArrowDown twice
            wait_view(s, "the keys to move down the list", rotation, lambda r: r["current"] == "180°")
            press_keys("\ue00c")  # Escape: closed, unchanged
            view = wait_view(s, "Escape to close the list", rotation, lambda r: not r["rows"])
            assert view["text"] == "0° (默认)" and view["expanded"] == "false", view
            press_keys("2")  # type to jump: opens on 270°
            wait_view(s, "typing to open the list on 270°", rotation, lambda r: r["current"] == "270°")
            press_keys("\ue006")  # Enter chooses
            view = wait_view(s, "Enter to choose 270°", rotation, lambda r: not r["rows"] and r["text"] == "270°")
            assert view["focused"], view
            press_keys("\ue013", "\ue007")  # ArrowUp opens on the chosen entry, Enter keeps it
            wait_view(s, "the list to close again on 270°", rotation, lambda r: not r["rows"] and r["text"] == "270°")
            # A choice starts the typing afresh: "9", Enter, "1" in one burst
            # (well within the type-ahead's pause) opens the list on 180°, not on "91".
            press_keys("9", "\ue006", "1")
            view = wait_view(s, "typing after a choice to open the list on 180°", rotation, lambda r: r["rows"])
            assert view["current"] == "180°", view
            press_keys("\ue00c")
            wait_view(s, "the list closed", rotation, lambda r: not r["rows"] and r["text"] == "90°")
            # A click on the label "初始旋转角度" opens the list and gives it the keys.
            label = s.find_all('[data-option="rotation"] .option-label')[0]
            assert label.text == "初始旋转角度", label.text
            label.click()
            view = wait_view(s, "the label's click to open the list", rotation, lambda r: r["rows"])
            assert view["focused"] and view["current"] == "90°", view
            run.shot("mirroring-rotation-label")
            press_keys("\ue00c")
            wait_view(s, "the list closed again", rotation, lambda r: not r["rows"])

        checks.run("the rotation list is drawn by the page and answers a list box's keys", rotation_list)

        def choose_rotation(value):
            s.find_all('[data-option="rotation"] [role="combobox"]')[0].click()
            s.wait_for(f'[data-option="rotation"] [role="option"][data-value="{value}"]').click()
            wait_view(s, f"the rotation {value}", rotation, lambda r: not r["rows"] and r["text"].startswith(value))

        def start_with_options():
            s.execute(SET_FORM, FORM_VALUES, FORM_CHECKS)
            choose_rotation(FORM_ROTATION)
            wait_page("the sliders to follow the form", lambda p: p["sliders"] == ["1080px", "30", "12 M"])
            s.find_all(".start-btn")[0].click()
            # The status event may show Running while the start call is still
            # answering (both buttons held); the stop button opens once it has.
            view = wait_page("the page to show mirroring, stop enabled",
                             lambda p: p["chip"] == "Running" and not p["stopDisabled"])
            assert view["startDisabled"], view
            record = s.wait("scrcpy to record its launch", lambda: launched()[-1:], WAIT)[0]
            assert record["args"] == expected_args(serial), record["args"]
            fake_dir = os.path.dirname(fake_scrcpy)
            assert os.path.realpath(record["cwd"]) == os.path.realpath(fake_dir), record["cwd"]
            assert fake_dir in record["path"].split(os.pathsep), record["path"]
            assert alive(record["pid"]), record
            run.shot("mirroring-running")

        checks.run("the options chosen reach scrcpy's command line and the page shows Running", start_with_options)

        def scrcpy_ends_by_itself():
            record = launched()[-1]
            events_before = len(s.execute(TAP_STATUS_EVENTS))
            os.kill(record["pid"], signal.SIGTERM)
            ended = time.monotonic()
            try:
                wait_page("the page to notice scrcpy's end", lambda p: p["chip"] == "Stopped")
            except Exception as e:
                raise AssertionError(f"{e}; scrcpy alive: {alive(record['pid'])}; status events: "
                                     f"{s.execute(TAP_STATUS_EVENTS)}; scrcpy's record: {read_jsonl(launches)}")
            took = time.monotonic() - ended
            print(f"       the page followed scrcpy's end after {took:.2f} s", flush=True)
            # Told by the program's watch of the client: one status event, the end.
            told = s.execute(TAP_STATUS_EVENTS)[events_before:]
            assert [event["running"] for event in told] == [False], told
            view = page()
            assert not view["startDisabled"] and view["stopDisabled"], view
            assert not [t for t in s.execute(TOASTS) if "is-error" in t[0]], s.execute(TOASTS)
            run.shot("mirroring-ended")

        checks.run("ending scrcpy's process turns the page to Stopped", scrcpy_ends_by_itself)

        def stop_button():
            before = len(launched())
            s.find_all(".start-btn")[0].click()
            wait_page("a second start", lambda p: p["chip"] == "Running")
            record = s.wait("the second launch", lambda: launched()[before:], WAIT)[0]
            s.find_all(".stop-btn")[0].click()
            wait_page("the page to show the stop", lambda p: p["chip"] == "Stopped" and not p["startDisabled"])
            s.wait("scrcpy to end", lambda: not alive(record["pid"]), WAIT)
            # Ended by SIGTERM, so the real client gets to clean up on the device.
            ends = [r for r in read_jsonl(launches) if r.get("pid") == record["pid"] and r.get("event") == "terminated"]
            assert ends, read_jsonl(launches)

        checks.run("停止投屏 ends the running scrcpy", stop_button)

        def replug_while_mirroring():
            before = len(launched())
            s.find_all(".start-btn")[0].click()
            wait_page("mirroring again", lambda p: p["chip"] == "Running")
            record = s.wait("the third launch", lambda: launched()[before:], WAIT)[0]
            run.set_device_state(0, "gone")
            # Without a device the page can only say Stopped; the client may go on.
            view = wait_page("the page without its device", lambda p: p["chip"] == "Stopped" and p["startDisabled"])
            assert view["stopDisabled"], view
            run.shot("mirroring-unplugged")
            run.set_device_state(0, "device")
            # The fake client, like a real one that outlives a short unplug, runs on.
            assert alive(record["pid"]), "the fake scrcpy ended with its device"
            view = wait_page("the page to read the running client again",
                             lambda p: p["chip"] == "Running" and not p["stopDisabled"])
            assert view["startDisabled"], view
            run.shot("mirroring-replugged")
            s.find_all(".stop-btn")[0].click()
            wait_page("the stop after the replug", lambda p: p["chip"] == "Stopped" and not p["startDisabled"])
            s.wait("scrcpy to end", lambda: not alive(record["pid"]), WAIT)
            assert not [t for t in s.execute(TOASTS) if "is-error" in t[0]], s.execute(TOASTS)

        checks.run("after a replug the page shows whether mirroring still runs, and 停止投屏 ends it",
                   replug_while_mirroring)

        def control_buttons():
            start = len(read_jsonl(device["record"]))
            for label, _ in CONTROL_RECORD:
                wait_page("the controls to be free", lambda p: p["controlsEnabled"])
                button = next(b for b in s.find_all(".control-btn") if b.text.strip().endswith(label))
                button.click()
            wait_page("the last control call to end", lambda p: p["controlsEnabled"])

            # Rotation to a fixed orientation turns automatic rotation off first.
            wanted = []
            for _, row in CONTROL_RECORD:
                if row.get("name") == "user_rotation":
                    wanted.append({"action": "setting", "name": "accelerometer_rotation", "value": "0"})
                wanted.append(row)

            def seen():
                rows = [r for r in read_jsonl(device["record"])[start:] if r.get("action") in ("keyevent", "setting")]
                return rows if len(rows) >= len(wanted) else None

            rows = s.wait("the device to record every button", seen, WAIT)
            got = [{k: str(r.get(k)) for k in w} for r, w in zip(rows, wanted)]
            assert got == [{k: str(v) for k, v in w.items()} for w in wanted], got
            assert not [t for t in s.execute(TOASTS) if "is-error" in t[0]], s.execute(TOASTS)
            run.shot("mirroring-controls")

        checks.run("every key, rotation and volume button reaches the device", control_buttons)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
