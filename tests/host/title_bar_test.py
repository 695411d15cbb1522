"""The title bar in the real window, with a window manager and real X input.

Run as: dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" python3 title_bar_test.py --program PATH

A window manager (openbox) runs on the private X server and xdotool sends
the pointer's presses, releases and motion through the X server, as a mouse
or a touchpad does; WebKitWebDriver only reads the page.
1. A quick click (press and release in the same instant, as a touchpad tap)
   leaves the window where it is: the pointer moving afterwards reaches the
   page, and the window stays.
2. Two quick clicks maximize the window; two more restore it.
3. Press, travel and release moves the window by the distance travelled, and
   the move ends with the release.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from webdriver import Session, free_port, wait, wait_for_driver  # noqa: E402

# Where the tests press: on the title bar, right of the title, left of the
# buttons; each step at its own place, so that no step's clicks count on from
# the step's before.
BAR_Y = 20
QUICK_X, DOUBLE_X, DRAG_X = 500, 600, 420

# Keeps the pointer motion the page sees, in the page's own coordinates.
WATCH_MOTION = """
window.__motion = [];
for (const type of ['mousemove', 'mousedown', 'mouseup']) {
  window.addEventListener(type, (e) => window.__motion.push([e.clientX, e.clientY, e.buttons, type]), true);
}
return true;
"""


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def need(tool):
    path = shutil.which(tool)
    check(path, f"{tool} is not installed (scripts/install-deps.sh installs it)")
    return path


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True, timeout=30)


def main_window_id():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    pattern = re.compile(r'(0x[0-9a-f]+) "quorveladbtool": \(.*\)\s+(\d+)x(\d+)')
    found = [m.group(1) for m in pattern.finditer(out) if int(m.group(2)) >= 1200 and int(m.group(3)) >= 650]
    return found[0] if found else None


def window_box(window):
    """The window's top left corner on the screen, and its size."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    fields = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
    return tuple(int(re.search(rf"{name}:\s+(-?\d+)", out).group(1)) for name in fields)


def window_origin(window):
    return window_box(window)[:2]


def screen_width():
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    return int(re.search(r"Width:\s+(\d+)", out).group(1))


def window_manager_running():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in out


def run(program):
    need("openbox")
    need("xdotool")
    driver_path = need("WebKitWebDriver")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        env["HOME"] = home
        env["PATH"] = "/nonexistent-quorvel-path"
        env["QUORVEL_AUTOMATION"] = "1"
        for name in ("ANDROID_HOME", "ANDROID_SDK_ROOT"):
            env.pop(name, None)
        wm_env = dict(os.environ, HOME=home)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=wm_env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        port = free_port()
        driver = None
        try:
            wait("the window manager", window_manager_running)
            driver = subprocess.Popen([driver_path, f"--port={port}"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            wait_for_driver(port)
            session = Session(port, program)
            page = session.execute
            wait("the title bar", lambda: page("return !!document.querySelector('.titlebar .win-toggle')"))
            window = wait("the program's window", main_window_id)
            page(WATCH_MOTION)
            toggle_title = lambda: page("return document.querySelector('.win-toggle').title")  # noqa: E731
            check(toggle_title() == "最大化", "the window starts maximized")

            def moves_reach_page(x, y, what):
                """Moves the pointer to the window's (x, y) and waits until the
                page sees it there: no move holds the pointer."""
                ox, oy = window_origin(window)
                page("window.__motion = []; return true")
                xdotool("mousemove", "--sync", ox + x, oy + y)
                seen = lambda: [[m[0], m[1], m[3]] for m in page("return window.__motion")]  # noqa: E731
                wait(what, lambda: [x, y, "mousemove"] in seen(), timeout=10)

            # 1. A quick click: press and release in one burst.
            start = window_origin(window)
            xdotool("mousemove", "--sync", start[0] + QUICK_X, start[1] + BAR_Y)
            xdotool("mousedown", "1", "mouseup", "1")
            moves_reach_page(QUICK_X + 150, BAR_Y + 200,
                             f"the page to see the pointer after a quick click (window at {window_origin(window)}, "
                             f"was {start})")
            moves_reach_page(QUICK_X + 260, BAR_Y + 300, "the page to see the pointer move on")
            check(window_origin(window) == start, f"a quick click moved the window: {start} -> {window_origin(window)}")
            print("quick click: ok")

            # 2. Two quick clicks toggle maximize, through the page's double
            # click; each pair waits until the window manager has given the
            # window its new size, so that it lands on the title bar again,
            # and lands elsewhere on it than the pair before (else the
            # toolkit counts its clicks on from those).
            full = screen_width()
            for wanted, width, x in (("还原", full, DOUBLE_X), ("最大化", 1200, DOUBLE_X + 100)):
                ox, oy = window_origin(window)
                xdotool("mousemove", "--sync", ox + x, oy + BAR_Y)
                xdotool("click", "--repeat", "2", "--delay", "80", "1")
                wait(f"the middle button to read {wanted} after a double click", lambda: toggle_title() == wanted)
                wait(f"the window {width} px wide", lambda: window_box(window)[2] == width)
            wait("the window back at its place", lambda: window_origin(window) == start)
            print("double click: ok")

            # 3. Press, travel, release: the window moves by the distance. The
            # press is away from where the double click was, so that it starts
            # a click sequence of its own.
            x0, y0 = start[0] + DRAG_X, start[1] + BAR_Y
            xdotool("mousemove", "--sync", x0, y0)
            page("window.__motion = []; return true")
            xdotool("mousedown", "1")
            xdotool("mousemove", "--sync", x0 + 15, y0 + 10)
            xdotool("mousemove", "--sync", x0 + 30, y0 + 20)
            # The release waits until the window follows (a release before the
            # move has begun keeps the window where it is, by design); the
            # pointer keeps stirring meanwhile, as the window manager moves the
            # window on motion after it took the pointer.
            stir = iter(range(10**6))

            def following():
                xdotool("mousemove", "--sync", x0 + 30 + next(stir) % 2, y0 + 20)
                return window_origin(window) != start

            wait("the window to start following the pointer", following)
            for step in range(3, 9):
                xdotool("mousemove", "--sync", x0 + 15 * step, y0 + 10 * step)
            xdotool("mouseup", "1")
            moved = (start[0] + 120, start[1] + 80)
            try:
                wait(f"the window to follow the drag to {moved}", lambda: window_origin(window) == moved)
            except Exception as err:
                seen = page("return window.__motion")
                raise AssertionError(f"{err}; the window is at {window_origin(window)}, the page saw {seen}") from None
            moves_reach_page(DRAG_X + 100, BAR_Y + 250, "the page to see the pointer after the drag ended")
            check(window_origin(window) == moved, f"the window moved on after the release: {window_origin(window)}")
            print("drag: ok")

            session.cmd("DELETE", "")
        finally:
            for process in (driver, wm):
                if process is not None and process.poll() is None:
                    process.terminate()
                    try:
                        process.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    run(args.program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
