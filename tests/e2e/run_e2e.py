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

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import SIZES, WAIT, Checks, Run, load_profile, size_errors, TOASTS, open_page, run_options, checked, wait_view  # noqa: E402

PROFILES = ["pixel", "xiaomi"]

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

def near(shown, value):
    """A percentage as the page shows it, against the exact figure: rounding is the collector's choice."""
    try:
        return abs(int(shown.rstrip("%")) - value) <= 1
    except ValueError:
        return False


def main():
    opts, out_dir = run_options()

    profiles = {name: load_profile(name) for name in PROFILES}
    checks = Checks()
    run = Run(opts.program, out_dir, PROFILES)
    with checked(run, checks):
        s = run.start()
        devices = run.devices_info["devices"]
        by_serial = {d["serial"]: (PROFILES[i], d) for i, d in enumerate(devices)}

        def overview():
            return s.execute(READ_OVERVIEW)

        def settled_on(serial):
            """Waits until the overview shows `serial` and no refresh is in flight."""
            return wait_view(s, f"the overview of {serial}", overview,
                             lambda o: o["cards"].get("序列号") == serial and not o["loading"])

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
            view = wait_view(s, "a device on the overview", overview,
                             lambda o: o["cards"].get("序列号") in by_serial and not o["loading"])
            first["serial"] = view["cards"]["序列号"]
            check_device_shown(view, first["serial"])
            run.shot("overview")

        checks.run("the overview shows the fake phone's model, storage, memory and battery", first_overview)

        def sizes():
            errors = size_errors(s, SHELL_SIZES)
            free = s.execute(SIZES, [".device-picker", ".device-card"])
            if not 226 <= free[".device-picker"][0] <= 286:
                errors.append(f".device-picker: {free['.device-picker']} is not 226 to 286 px wide")
            if free[".device-card"][1] < 58:
                errors.append(f".device-card: {free['.device-card']} is lower than 58 px")
            for button, menu, wanted in ((".power-btn", ".power-menu", POWER_MENU_SIZES),
                                         (".device-picker", ".device-menu", DEVICE_MENU_SIZES)):
                s.find_all(button)[0].click()
                s.wait_for(menu, WAIT)
                errors += size_errors(s, wanted)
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

        # (sidebar label, screenshot name, the page's heading): the file page's heading differs from its entry.
        for label, slug, heading in (("投屏控制", "control", "投屏控制"), ("文件管理", "files", "文件互传"),
                                     ("应用管理", "apps", "应用管理"), ("设备总览", "home", "设备总览")):
            def visit(label=label, slug=slug, heading=heading):
                open_page(s, label, f"the page {label}", heading)
                run.shot(f"page-{slug}")

            checks.run(f"the sidebar opens {label}", visit)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
