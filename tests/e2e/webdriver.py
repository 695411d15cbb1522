"""A small W3C WebDriver client (stdlib only) for WebKitWebDriver."""

import base64
import json
import socket
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(RuntimeError):
    pass


def _request(method, url, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode("utf-8")
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            payload = json.loads(resp.read().decode("utf-8") or "{}")
    except urllib.error.HTTPError as err:
        text = err.read().decode("utf-8", "replace")
        try:
            value = json.loads(text).get("value", {})
            text = f"{value.get('error')}: {value.get('message')}"
        except (ValueError, AttributeError):
            pass
        raise WebDriverError(f"{method} {url} failed: {text}") from None
    return payload.get("value")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait(what, check, timeout=20.0, interval=0.1):
    """Polls check() until it gives a true value, and returns that value. A
    WebDriverError counts as not yet: the page may still be loading."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = check()
            if last:
                return last
        except WebDriverError as err:
            last = err
        time.sleep(interval)
    raise WebDriverError(f"timed out waiting for {what} (last: {last!r})")


def wait_for_driver(port, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            _request("GET", f"http://127.0.0.1:{port}/status", timeout=2)
            return
        except (OSError, WebDriverError):
            time.sleep(0.1)
    raise WebDriverError(f"WebKitWebDriver did not answer on port {port}")


class Session:
    def __init__(self, port, binary, args=(), timeout=60):
        self.base = f"http://127.0.0.1:{port}"
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        # The driver hangs instead of failing when the program does not allow
        # automation, so the request carries its own time-out.
        value = _request("POST", f"{self.base}/session", caps, timeout=timeout)
        self.id = value["sessionId"]
        self.url = f"{self.base}/session/{self.id}"

    def cmd(self, method, path, body=None, timeout=60):
        return _request(method, f"{self.url}{path}", body, timeout=timeout)

    def close(self):
        try:
            self.cmd("DELETE", "")
        except (OSError, WebDriverError):
            pass

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find_all(self, css):
        found = self.cmd("POST", "/elements", {"using": "css selector", "value": css})
        return [Element(self, e[ELEMENT_KEY]) for e in found]

    def execute_async(self, script, *args):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait(self, what, check, timeout=20.0, interval=0.1):
        return wait(what, check, timeout, interval)

    def wait_for(self, css, timeout=20.0):
        return self.wait(css, lambda: (self.find_all(css) or [None])[0], timeout)

    def screenshot(self, path):
        data = self.cmd("GET", "/screenshot")
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def click(self):
        self.session.cmd("POST", f"/element/{self.id}/click", {})

    @property
    def text(self):
        return self.session.cmd("GET", f"/element/{self.id}/text")

    def attribute(self, name):
        return self.session.cmd("GET", f"/element/{self.id}/attribute/{name}")
