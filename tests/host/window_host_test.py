"""The real window host under a private X server and session bus.

Run as: dbus-run-session -- xvfb-run -a python3 window_host_test.py --program PATH

1. Start-up: WebKitWebDriver drives the program (QUORVEL_AUTOMATION=1); the
   page is served from quorvel://localhost/, answers one application command
   and one host built-in through the real bridge, stays on its origin when
   asked to navigate to a local file, and the window is 1200 x 650.
2. Single instance: a second launch hands over to the running one and exits 0
   without a window of its own; closing the window exits 0; a launch that
   finds the bus name held by something else, or no session bus, runs on its
   own.
3. Without a display the program ends with exit code 101 and a message.
No adb is reachable: PATH holds no adb and HOME is a fresh folder.
"""

import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from webdriver import Session, free_port, wait, wait_for_driver  # noqa: E402

APP_ID = "com.quorvel.adbtool"

# Posts one bridge call and resolves with the host's answer, leaving the
# page's own receiver in place for everything else.
CALL_SCRIPT = """
const [cmd, args] = [arguments[0], arguments[1]];
const done = arguments[arguments.length - 1];
const id = 900000000 + Math.floor(Math.random() * 1000000);
const previous = window.__quorvelReceive;
window.__quorvelReceive = (msg) => {
  if (msg && msg.id === id) { window.__quorvelReceive = previous; done(msg); return; }
  if (previous) previous(msg);
};
window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({id, cmd, args}));
"""


def isolated_env(home):
    env = dict(os.environ)
    env["HOME"] = home
    env["PATH"] = "/nonexistent-quorvel-path"
    for name in ("ANDROID_HOME", "ANDROID_SDK_ROOT", "QUORVEL_AUTOMATION"):
        env.pop(name, None)
    return env


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def test_start_up(program, home):
    port = free_port()
    env = isolated_env(home)
    env["QUORVEL_AUTOMATION"] = "1"
    driver = subprocess.Popen([shutil.which("WebKitWebDriver"), f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_driver(port)
        session = Session(port, program)
        run = session.execute

        def call(cmd, args=None):
            return session.execute_async(CALL_SCRIPT, cmd, args or {})

        wait("the page", lambda: run("return document.readyState === 'complete' && location.href"))
        href = run("return location.href")
        check(href.startswith("quorvel://localhost/"), f"page served from {href}")
        wait("the page's receiver", lambda: run("return typeof window.__quorvelReceive === 'function'"))

        answer = call("get_cached_dashboard")
        check("ok" in answer and answer["ok"]["workspaceName"], f"get_cached_dashboard: {answer}")
        answer = call("plugin:app|version")
        check(answer.get("ok") == "0.1.0", f"version: {answer}")
        answer = call("no_such_command")
        check(answer.get("err") == "Command no_such_command not found", f"unknown: {answer}")
        answer = call("plugin:window|set_size", {"label": "main"})
        check("err" in answer, f"set_size is not granted: {answer}")
        answer = call("plugin:window|is_maximized", {"label": "main"})
        check(answer.get("ok") is False, f"is_maximized: {answer}")

        answer = call("plugin:menu|new", {"items": [{"id": "a", "text": "重启到 Recovery", "enabled": True},
                                                    {"separator": True}]})
        check(isinstance(answer.get("ok"), int), f"menu|new: {answer}")
        answer = call("plugin:resources|close", {"rid": answer["ok"]})
        check("ok" in answer and answer["ok"] is None, f"resources|close: {answer}")

        rect = session.cmd("GET", "/window/rect")
        check((rect["width"], rect["height"]) == (1200, 650), f"window rect {rect}")

        # A link meant for a new window goes to the opener, not into the page.
        run("""
            window.__openerAnswers = [];
            const previous = window.__quorvelReceive;
            window.__quorvelReceive = (msg) => {
              if (msg && msg.id > Number.MAX_SAFE_INTEGER - 1000) { window.__openerAnswers.push(msg); return; }
              previous(msg);
            };
            const a = document.createElement('a');
            a.id = 'outside-link'; a.href = 'https://example.com/'; a.target = '_blank'; a.textContent = 'link';
            a.style = 'position:fixed;left:300px;top:300px;z-index:99999;font-size:40px;background:#fff';
            document.body.appendChild(a);
            return true;""")
        session.find_all("#outside-link")[0].click()
        wait("the opener's answer", lambda: run("return window.__openerAnswers.length") == 1)
        href = run("return location.href")
        check(href.startswith("quorvel://localhost/"), f"the link navigated the page to {href}")

        # Only the nearest link counts: inside a link without an address the
        # click is the page's, even when an outer link has one.
        run("""
            document.getElementById('outside-link').remove();
            const outer = document.createElement('a');
            outer.href = 'https://example.com/outer'; outer.target = '_blank';
            outer.style = 'position:fixed;left:300px;top:300px;z-index:99999;font-size:40px;background:#fff';
            const inner = document.createElement('a');
            inner.id = 'inner-link'; inner.textContent = 'inner';
            outer.appendChild(inner);
            document.body.appendChild(outer);
            // Added after the host's own listener, so it runs after it.
            window.__clicksSeen = 0;
            window.addEventListener('click', () => { window.__clicksSeen += 1; });
            return true;""")
        session.find_all("#inner-link")[0].click()
        # The host's listener has had the click, and a call sent after any
        # message it posted is answered after that message's answer.
        wait("the click to reach the page", lambda: run("return window.__clicksSeen") == 1)
        call("plugin:app|version")
        check(run("return window.__openerAnswers.length") == 1, "a link without an address went to the opener")
        href = run("return location.href")
        check(href.startswith("quorvel://localhost/"), f"the outer link navigated the page to {href}")

        # A dropped file or a stray link must not take the page away.
        # The host decides on a navigation when it is asked, before it reads
        # the page's next message; one it let through would begin (the page's
        # beforeunload) before the answer to that message is back.
        session.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__leaving = false;
            window.addEventListener('beforeunload', () => { window.__leaving = true; });
            location.href = 'file:///etc/hostname';
            setTimeout(() => done(true), 0);  // after the navigation has asked""")
        call("plugin:app|version")
        check(run("return window.__leaving") is False, "the page began to leave for file:///etc/hostname")
        href = run("return location.href")
        check(href.startswith("quorvel://localhost/"), f"navigated away to {href}")
        answer = call("plugin:app|version")
        check(answer.get("ok") == "0.1.0", f"bridge after navigation attempt: {answer}")

        session.cmd("DELETE", "")
    finally:
        driver.terminate()
        try:
            driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            driver.kill()
    print("start-up: ok")


def name_has_owner():
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID],
                         capture_output=True, text=True)
    return "true" in out.stdout


ICON = os.path.join(HERE, "..", "..", "resources", "icons", "icon-32.png")


def main_window_ids():
    """The program's windows at its size (GTK also makes a small hidden leader
    window with the same name)."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    pattern = re.compile(r'(0x[0-9a-f]+) "quorveladbtool": \(.*\)\s+(\d+)x(\d+)')
    return [m.group(1) for m in pattern.finditer(out) if int(m.group(2)) >= 1200 and int(m.group(3)) >= 650]


def window_icon_width():
    for window in main_window_ids():
        icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], capture_output=True, text=True).stdout
        numbers = re.findall(r"\d+", icon.split("=", 1)[-1])
        return int(numbers[0]) if numbers else 0
    return 0


def x11_library():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def input_focus():
    """The window holding the X input focus, in xwininfo's notation."""
    x11 = x11_library()
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    try:
        focus = ctypes.c_ulong(0)
        revert = ctypes.c_int(0)
        x11.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
        return hex(focus.value)
    finally:
        x11.XCloseDisplay(display)


def focus_nothing():
    """Moves the input focus to the root window's pointer, off every window."""
    x11 = x11_library()
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    try:
        x11.XSetInputFocus(display, 1, 1, 0)  # PointerRoot, RevertToPointerRoot, CurrentTime
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


def close_window(window):
    """Asks the window to close as a window manager's close button does
    (WM_DELETE_WINDOW); there is no window manager under Xvfb."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    try:
        event = Event()
        event.message.type = 33  # ClientMessage
        event.message.window = int(window, 16)
        event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(window, 16), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def own_name_elsewhere():
    """A connection of this test that holds the program's bus name without
    being the program."""
    try:
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
    except (ImportError, ValueError) as err:
        raise AssertionError(f"PyGObject (python3-gi) is missing: {err}")
    bus = Gio.DBusConnection.new_for_address_sync(
        Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (APP_ID, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    check(reply.unpack()[0] == 1, f"could not take the name {APP_ID}")
    return bus


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def test_single_instance(program, home):
    env = isolated_env(home)
    first = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait("the first instance on the bus", name_has_owner)
        wait("the first window", lambda: len(main_window_ids()) == 1)
        if os.path.exists(ICON):
            check(window_icon_width() == 32, "the window icon is the 32 x 32 picture")
        window = main_window_ids()[0]
        # Its start focuses it; only then can the focus be taken away for good.
        wait("the first window to take the focus", lambda: input_focus() == window)
        focus_nothing()
        check(input_focus() != window, "the focus stayed on the window")
        with tempfile.TemporaryDirectory() as other_folder:
            start = time.monotonic()
            second = subprocess.run([program, "--ignored", "file.apk"], env=env, cwd=other_folder,
                                    capture_output=True, timeout=30)
            took = time.monotonic() - start
        check(second.returncode == 0, f"second launch exited {second.returncode}: {second.stderr!r}")
        check(first.poll() is None, "the first instance ended")
        # The running instance answers a hand-over by focusing its window:
        # once the focus is back on it, what the hand-over made has reached
        # the X server, a window too.
        wait("the hand-over to focus the running window", lambda: input_focus() == window)
        check(len(main_window_ids()) == 1, "a second window was opened")
        print(f"single instance: ok (hand-over took {took:.2f} s)")

        # Closing the window ends the process with exit code 0.
        close_window(main_window_ids()[0])
        code = first.wait(timeout=20)
        if code != 0:
            raise AssertionError(f"closing the window exited {code}: {first.stderr.read()!r}")
        check(not name_has_owner(), "the name is still held after the window closed")
        print("close: ok")
    finally:
        stop(first)

    # A name held by something that is not the running program: the launch
    # runs as a full instance instead of failing.
    holder = own_name_elsewhere()
    lone = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait("a window beside the foreign name owner", lambda: lone.poll() is not None or
             len(main_window_ids()) == 1, timeout=40)
        if lone.poll() is not None:
            raise AssertionError(f"the launch ended with {lone.returncode}: {lone.stderr.read()!r}")
        print("name held elsewhere: ok")
    finally:
        stop(lone)
        holder.close_sync(None)

    # Without a session bus every launch runs on its own.
    env_no_bus = dict(env)
    env_no_bus["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/quorvel-bus"
    a = subprocess.Popen([program], env=env_no_bus, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    b = subprocess.Popen([program], env=env_no_bus, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait("two windows without a bus", lambda: len(main_window_ids()) == 2)
        check(a.poll() is None and b.poll() is None, "an instance without a bus ended")
        print("no session bus: ok")
    finally:
        stop(a)
        stop(b)


def test_without_display(program, home):
    env = isolated_env(home)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30)
    check(result.returncode == 101, f"without a display the program exited {result.returncode}")
    check("failed to start the application" in result.stderr, f"standard error: {result.stderr!r}")
    print("no display: ok")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as home:
        test_start_up(args.program, home)
        test_single_instance(args.program, home)
        test_without_display(args.program, home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
