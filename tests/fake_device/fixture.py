#!/usr/bin/python3
"""Starts fake Android devices and a private adb server for one test run.

    /usr/bin/python3 tests/fake_device/fixture.py --profile pixel [--profile xiaomi ...] [--attach connect]

Each device attaches as "emulator-NNNN", or, with --attach connect (or the key
"attach": "connect" in its profile, which wins over the option), through
`adb connect` as "127.0.0.1:PORT".

Prints one JSON line once everything is up:
    {"env": {"ANDROID_ADB_SERVER_PORT": "...", "HOME": "..."},
     "devices": [{"serial": "...", "record": "...", "root": "...", "attach": "emulator"}], "adb_server_pid": N}
then keeps running, reading JSON commands from standard input, one a line:
    {"cmd": "set_state", "device": 0, "state": "offline"}   ("device", "offline", "unauthorized", "gone")
    {"cmd": "ping"}
each answered by one JSON line ({"ok": true} or {"ok": false, "error": "..."}).
At the end of its standard input, or on SIGTERM, it stops the devices and the
adb server and removes its temporary folder.
"""

import argparse
import concurrent.futures
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import adb_device  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ADB = "/usr/bin/adb"
STATES = ("device", "offline", "unauthorized", "gone")
ATTACH_MODES = ("emulator", "connect")


def profile_path(name):
    if os.path.sep in name or name.endswith(".json"):
        return name
    return os.path.join(HERE, "profiles", name + ".json")


def load_profile(name, depth=0):
    """A profile; "extends" names a profile whose keys it starts from (its own
    properties and faults are merged in, every other key replaces the base's)."""
    with open(profile_path(name), encoding="utf-8") as f:
        profile = json.load(f)
    base_name = profile.pop("extends", None)
    if base_name is None or depth > 8:
        return profile
    base = load_profile(base_name, depth + 1)
    for key, value in profile.items():
        if key in ("properties", "faults") and isinstance(value, dict):
            base[key] = dict(base.get(key, {}), **value)
        else:
            base[key] = value
    return base


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Should the fixture itself be killed, the adb server goes with it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AdbServer:
    def __init__(self, home, log_path):
        self.home = home
        self.log = open(log_path, "wb")
        self.process = None
        self.port = None
        self.env = dict(os.environ)
        for name in list(self.env):
            if name.startswith("ADB_") or name.startswith("ANDROID_"):
                del self.env[name]
        self.env["HOME"] = home

    def start(self):
        """Starts the server; ready() waits until it listens. Call it from the
        main thread: the server dies with the thread that started it."""
        self.port = free_port()
        while self.port == 5037:
            self.port = free_port()
        env = dict(self.env, ANDROID_ADB_SERVER_PORT=str(self.port))
        self.process = subprocess.Popen([ADB, "-P", str(self.port), "nodaemon", "server"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                        start_new_session=True, preexec_fn=_die_with_parent)

    def ready(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline and self.process.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.01)
        raise RuntimeError("the adb server did not start (exit status %s; port %d)" % (self.process.poll(), self.port))

    def request(self, text, read_reply=True):
        """One host request on the smart socket; returns the payload of OKAY, or raises."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            data = text.encode()
            s.sendall(b"%04x" % len(data) + data)
            status = s.recv(4)
            if not read_reply:
                return status == b"OKAY", b""
            payload = b""
            try:
                length = int(self._recv_exact(s, 4), 16)
                payload = self._recv_exact(s, length)
            except (ValueError, OSError):
                pass
            return status == b"OKAY", payload

    @staticmethod
    def _recv_exact(s, size):
        data = b""
        while len(data) < size:
            chunk = s.recv(size - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def devices(self):
        ok, payload = self.request("host:devices")
        table = {}
        for line in payload.decode(errors="replace").splitlines():
            parts = line.split("\t")
            if len(parts) >= 2:
                table[parts[0]] = parts[1]
        return table

    def stop(self):
        if self.process is None:
            return
        try:
            self.request("host:kill", read_reply=False)
        except OSError:
            pass
        self._end(self.process)
        self.process = None
        self.log.close()

    @staticmethod
    def _end(process):
        try:
            process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()


def end_adb_processes_of(home):
    """Ends every adb process whose HOME is `home`, this run's own.

    The program under test may end while one of its adb clients is still on its
    way; once our server is gone such a client starts a server of its own on
    this run's port (`fork-server server`), which would outlive the test. Only
    this run's processes carry its HOME, so nobody else's adb is touched."""
    adb = os.path.realpath(ADB)
    wanted = b"HOME=" + os.fsencode(home)
    for _ in range(20):
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % entry) != adb:
                    continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if wanted not in f.read().split(b"\0"):
                        continue
                os.kill(int(entry), signal.SIGKILL)
                found.append(entry)
            except (OSError, ProcessLookupError):
                continue
        if not found:
            return
        # A client killed while it was starting a server may have started it
        # already: look again until nothing of this run is left.
        time.sleep(0.1)


def attach_mode(profile, default):
    mode = profile.get("attach", default)
    if mode not in ATTACH_MODES:
        raise ValueError("unknown attach mode %r (%s)" % (mode, " or ".join(ATTACH_MODES)))
    return mode


class Fixture:
    def __init__(self, profiles, cache_dir, attach="emulator"):
        self.workdir = tempfile.mkdtemp(prefix="quorvel-fake-devices-")
        self.home = os.path.join(self.workdir, "home")
        os.makedirs(self.home)
        self.cache_dir = cache_dir
        self.profiles = profiles
        self.attach_default = attach
        self.devices = []
        self.server = AdbServer(self.home, os.path.join(self.workdir, "adb-server.log"))
        self.lock = threading.Lock()
        self.stopped = False

    def start(self):
        loaded = [load_profile(name) for name in self.profiles]
        modes = [attach_mode(profile, self.attach_default) for profile in loaded]
        self.server.start()
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(loaded))) as pool:
            futures = [pool.submit(adb_device.FakeDevice, profile, os.path.join(self.workdir, "device%d" % i), self.cache_dir,
                                   attach=mode)
                       for i, (profile, mode) in enumerate(zip(loaded, modes))]
            self.devices = [future.result() for future in futures]
        self.server.ready()
        for device in self.devices:
            if device.state != "gone":
                self.attach(device)
        for device in self.devices:
            self.wait_for(device, device.state)

    def attach(self, device):
        if device.attach != "connect":
            self.server.request("host:emulator:%d" % device.port, read_reply=False)
            return
        if device.state == "offline":
            # adb lists the device at once but answers only when its handshake
            # times out (10 s later, "failed to connect to"): wait_for() sees it.
            self.server.request("host:connect:127.0.0.1:%d" % device.port, read_reply=False)
            return
        # adb answers OKAY either way; only its text tells whether it connected.
        _, payload = self.server.request("host:connect:127.0.0.1:%d" % device.port)
        answer = payload.decode(errors="replace")
        expected = ["connected to ", "already connected to "]
        if device.state == "unauthorized":
            expected.append("failed to authenticate to ")
        if not any(answer.startswith(start) for start in expected):
            raise RuntimeError("adb connect %s: %s" % (device.serial, answer))

    def detach(self, device):
        """Makes adb forget a connected device. An emulator needs nothing: adb drops
        it for good once its connection ends, while a connected device would be
        reconnected over and over (listed "offline" in between)."""
        if device.attach == "connect":
            self.server.request("host:disconnect:%s" % device.serial)

    def wait_for(self, device, state, timeout=30, or_reconnected_as=None):
        """Waits until adb lists the device in `state` ("gone": not at all).
        With `or_reconnected_as`, also returns, with that state, once adb lists
        the device so through a connection made since its last change: adb
        reconnects a lost emulator by itself, often before anyone sees it gone."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            listed = self.server.devices().get(device.serial)
            if (state == "gone" and listed is None) or listed == state:
                return listed
            if or_reconnected_as is not None and listed == or_reconnected_as and device.reconnected_since_change():
                return listed
            time.sleep(0.02)
        raise RuntimeError("%s did not become %s (adb lists it as %s)" % (device.serial, state, listed))

    def set_state(self, index, state):
        if state not in STATES:
            raise ValueError("unknown state %r" % state)
        device = self.devices[index]
        self.detach(device)
        device.set_state(state)
        if state == "gone":
            self.wait_for(device, "gone")
        elif self.wait_for(device, "gone", or_reconnected_as=state) is None:
            self.attach(device)
            self.wait_for(device, state)

    def description(self):
        return {"env": {"ANDROID_ADB_SERVER_PORT": str(self.server.port), "HOME": self.home},
                "devices": [{"serial": d.serial, "record": d.record_file, "root": d.root, "attach": d.attach}
                            for d in self.devices],
                "adb_server_pid": self.server.process.pid}

    def stop(self):
        with self.lock:
            if self.stopped:
                return
            self.stopped = True
        for device in self.devices:
            device.stop()
        self.server.stop()
        end_adb_processes_of(self.home)
        shutil.rmtree(self.workdir, ignore_errors=True)


def handle(fixture, line):
    try:
        request = json.loads(line)
        if request.get("cmd") == "set_state":
            fixture.set_state(int(request["device"]), request["state"])
        elif request.get("cmd") != "ping":
            raise ValueError("unknown command %r" % request.get("cmd"))
        return {"ok": True}
    except Exception as e:  # the answer carries the reason to the test
        return {"ok": False, "error": str(e)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--profile", action="append", required=True, help="profile name or JSON file")
    parser.add_argument("--cache", default=os.environ.get("QUORVEL_FAKE_DEVICE_CACHE",
                                                          os.path.join(tempfile.gettempdir(), "quorvel-fake-device-apks")),
                        help="folder for built APKs")
    parser.add_argument("--attach", choices=ATTACH_MODES, default="emulator",
                        help="how adb reaches the devices whose profile names no \"attach\" (default: emulator)")
    args = parser.parse_args()

    fixture = Fixture(args.profile, args.cache, args.attach)

    def on_signal(*_):
        fixture.stop()
        os._exit(0)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        fixture.start()
    except Exception as e:
        fixture.stop()
        sys.stderr.write("fake devices: %s\n" % e)
        return 1
    sys.stdout.write(json.dumps(fixture.description(), ensure_ascii=False) + "\n")
    sys.stdout.flush()
    try:
        for line in sys.stdin:
            if line.strip():
                sys.stdout.write(json.dumps(handle(fixture, line)) + "\n")
                sys.stdout.flush()
    finally:
        fixture.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
