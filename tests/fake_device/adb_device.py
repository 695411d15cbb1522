"""One fake Android device: the adb transport protocol over TCP and its services.

The host's adb server connects to the device's port (as emulator-NNNN, or as
127.0.0.1:PORT after `adb connect`); the device answers CNXN with its banner and then serves shell (v1 and v2), exec,
sync (push and pull), reboot and streamed package installs. Commands run with
a real shell inside the device root (see device_root.py).
"""

import errno
import os
import queue
import signal
import socket
import stat
import struct
import subprocess
import threading
import time

import device_root
import device_tools

A_SYNC, A_CNXN, A_AUTH, A_OPEN, A_OKAY, A_CLSE, A_WRTE = (
    0x434e5953, 0x4e584e43, 0x48545541, 0x4e45504f, 0x59414b4f, 0x45534c43, 0x45545257)
A_VERSION = 0x01000001
MAX_PAYLOAD = 1024 * 1024
AUTH_TOKEN, AUTH_SIGNATURE, AUTH_RSAPUBLICKEY = 1, 2, 3
DEFAULT_FEATURES = ("shell_v2,cmd,stat_v2,ls_v2,fixed_push_mkdir,apex,abb,abb_exec,"
                    "fixed_push_symlink_timestamp,remount_shell")
SYNC_DATA_MAX = 64 * 1024


class StreamClosed(Exception):
    pass


class Stream:
    """One OPENed service: data to the host waits for the host's OKAY per WRTE."""

    def __init__(self, connection, local_id, remote_id):
        self.connection = connection
        self.local_id = local_id
        self.remote_id = remote_id
        self.incoming = queue.Queue()
        self.closed = False
        self.can_send = threading.Event()
        self.write_lock = threading.Lock()
        self.on_close = []
        self._buffer = bytearray()

    # data from the host
    def _deliver(self, data):
        self.incoming.put(data)

    def read_some(self):
        """Next bytes from the host; b"" once the host closed the stream."""
        if self._buffer:
            data = bytes(self._buffer)
            self._buffer.clear()
            return data
        data = self.incoming.get()
        if data is None:
            self.incoming.put(None)
            return b""
        return data

    def read_exact(self, size):
        while len(self._buffer) < size:
            data = self.incoming.get()
            if data is None:
                self.incoming.put(None)
                raise StreamClosed()
            self._buffer += data
        result = bytes(self._buffer[:size])
        del self._buffer[:size]
        return result

    # data to the host
    def write(self, data):
        with self.write_lock:
            limit = self.connection.maxdata
            for start in range(0, len(data), limit) or [0]:
                if self.closed:
                    raise StreamClosed()
                self.can_send.clear()
                self.connection.send(A_WRTE, self.local_id, self.remote_id, data[start:start + limit])
                self.can_send.wait()
                if self.closed:
                    raise StreamClosed()

    def close(self):
        if not self.closed:
            self.closed = True
            self.connection.send(A_CLSE, self.local_id, self.remote_id)
            self.connection.forget(self)
        self.can_send.set()
        self.incoming.put(None)

    def _host_closed(self):
        self.closed = True
        self.can_send.set()
        self.incoming.put(None)
        for callback in self.on_close:
            callback()


class Connection:
    def __init__(self, device, sock):
        self.device = device
        self.sock = sock
        self.send_lock = threading.Lock()
        self.streams = {}
        self.streams_lock = threading.Lock()
        self.next_id = 1
        self.maxdata = 4096
        self.online = False
        self.dead = False
        self.generation = 0

    def send(self, command, arg0, arg1, data=b""):
        header = struct.pack("<6I", command, arg0, arg1, len(data), sum(data) & 0xffffffff, command ^ 0xffffffff)
        with self.send_lock:
            try:
                self.sock.sendall(header + data)
            except OSError:
                self.shutdown()

    def forget(self, stream):
        with self.streams_lock:
            self.streams.pop(stream.local_id, None)

    def _read_exact(self, size):
        data = bytearray()
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise EOFError()
            data += chunk
        return bytes(data)

    def shutdown(self):
        if self.dead:
            return
        self.dead = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        with self.streams_lock:
            streams = list(self.streams.values())
            self.streams.clear()
        for stream in streams:
            stream._host_closed()

    def run(self):
        try:
            while not self.dead:
                command, arg0, arg1, length, _check, _magic = struct.unpack("<6I", self._read_exact(24))
                if length > self.device.max_payload:
                    # adbd drops the connection over a message longer than it
                    # announced.
                    self.device.tools.record("oversized-message", command="%08x" % command, length=length)
                    break
                data = self._read_exact(length) if length else b""
                self._dispatch(command, arg0, arg1, data)
        except (EOFError, OSError, struct.error):
            pass
        finally:
            self.shutdown()
            self.device.connection_ended(self)

    def _dispatch(self, command, arg0, arg1, data):
        state = self.device.state
        if state == "offline":
            return  # never answers: adb keeps the device "offline"
        if command == A_CNXN:
            self.maxdata = max(256, min(arg1, self.device.max_payload))
            if state == "unauthorized":
                self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
                return
            self.online = True
            self.send(A_CNXN, self.device.protocol_version, self.device.max_payload, self.device.banner().encode())
            return
        if command == A_AUTH:
            if arg0 == AUTH_SIGNATURE:
                self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
            return  # a public key waits for the user, who never answers
        if not self.online:
            return
        if command == A_OPEN:
            service = data.rstrip(b"\0").decode("utf-8", errors="surrogateescape")
            with self.streams_lock:
                local_id = self.next_id
                self.next_id += 1
                stream = Stream(self, local_id, arg0)
                self.streams[local_id] = stream
            threading.Thread(target=self.device.serve, args=(stream, service), daemon=True).start()
        elif command == A_WRTE:
            with self.streams_lock:
                stream = self.streams.get(arg1)
            if stream is not None:
                stream._deliver(data)
                self.send(A_OKAY, arg1, arg0)
        elif command == A_OKAY:
            with self.streams_lock:
                stream = self.streams.get(arg1)
            if stream is not None:
                stream.can_send.set()
        elif command == A_CLSE:
            with self.streams_lock:
                stream = self.streams.pop(arg1, None)
            if stream is not None:
                stream._host_closed()


class FakeDevice:
    def __init__(self, profile, device_dir, cache_dir, sandbox=None, attach="emulator"):
        self.profile = profile
        self.attach = attach
        self.root, self.state_dir = device_root.build_root(profile, device_dir, cache_dir)
        self.sandbox = sandbox or device_root.choose_sandbox(self.root, self.state_dir)
        self.tools = device_tools.State(self.state_dir, self.root)
        self.record_file = os.path.join(self.state_dir, "record.jsonl")
        faults = profile.get("faults", {})
        self.faults = faults
        self.state = faults.get("state", "device")
        # What the device's CNXN announces: an adbd of Android 6 and older
        # speaks version 0x01000000 and takes messages of at most 4,096 bytes.
        self.protocol_version = int(profile.get("adbd_version", A_VERSION))
        self.max_payload = int(profile.get("max_payload", MAX_PAYLOAD))
        self.transferred = 0
        self.connections = set()
        self.connections_lock = threading.Lock()
        self.generation = 0  # of state changes; each connection keeps the one it was made in
        self.processes = set()
        self.processes_lock = threading.Lock()
        self.listener = None
        self.port_holder = None
        self.port = 0
        self.stopped = False
        self.listen_lock = threading.Lock()
        self._listen()
        # The serial adb gives it: an emulator is named after its console port
        # (one below the adb port), a connected device after its address.
        if attach == "connect":
            self.serial = "127.0.0.1:%d" % self.port
        else:
            self.serial = "emulator-%d" % (self.port - 1)
        if self.state == "gone":
            self._stop_listening()

    # ------------------------------------------------------------ transport

    def _listen(self):
        """Listens on the device's port (a free one the first time, the same one
        after that) and accepts connections on a thread of its own."""
        with self.listen_lock:
            if self.listener is not None:
                return
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", self.port))
            listener.listen(16)
            self.port = listener.getsockname()[1]
            self.listener = listener
            # Listening again while the port was held: no moment in which it was free.
            port_holder, self.port_holder = self.port_holder, None
        if port_holder is not None:
            port_holder.close()
        threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def _stop_listening(self):
        # A device that is gone refuses connections: one that accepted and
        # closed them would keep showing up in adb's list as "offline", since
        # adb's server tries an emulator's port again every second.
        #
        # The port stays bound, without listening, until the device stops: adb
        # goes on trying a lost emulator's port for a minute, and a port handed
        # out again meanwhile (another test's fake device, listening on it)
        # would show up here under this device's serial.
        with self.listen_lock:
            listener, self.listener = self.listener, None
            if listener is not None:
                try:
                    listener.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                listener.close()
                if not self.stopped and self.port_holder is None:
                    self.port_holder = self._hold_port()

    def _hold_port(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            holder.bind(("127.0.0.1", self.port))
        except OSError:
            holder.close()
            return None
        return holder

    def _release_port(self):
        with self.listen_lock:
            holder, self.port_holder = self.port_holder, None
        if holder is not None:
            holder.close()

    def banner(self):
        props = self.profile.get("properties", {})
        features = self.profile.get("features", DEFAULT_FEATURES)
        return "device::ro.product.name=%s;ro.product.model=%s;ro.product.device=%s;features=%s" % (
            props.get("ro.product.name", ""), props.get("ro.product.model", ""), props.get("ro.product.device", ""), features)

    def _accept(self, listener):
        while not self.stopped:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection = Connection(self, sock)
            # The state is read under the lock that set_state's drop_connections
            # takes: a connection accepted just before the device went away is
            # either refused here or dropped there, never kept (adb would go on
            # listing a gone emulator as "device").
            with self.connections_lock:
                if self.state == "gone" or self.stopped:
                    sock.close()
                    continue
                connection.generation = self.generation
                self.connections.add(connection)
            threading.Thread(target=connection.run, daemon=True).start()

    def connection_ended(self, connection):
        with self.connections_lock:
            self.connections.discard(connection)

    def drop_connections(self):
        with self.connections_lock:
            connections = list(self.connections)
        for connection in connections:
            connection.shutdown()

    def reconnected_since_change(self):
        """Whether the host holds a connection made since the last state change,
        and none from before it."""
        with self.connections_lock:
            generations = [connection.generation for connection in self.connections if not connection.dead]
        return bool(generations) and all(generation == self.generation for generation in generations)

    def set_state(self, state):
        with self.connections_lock:
            self.generation += 1
            self.state = state
        if state == "gone":
            self._stop_listening()
        self.drop_connections()
        if state != "gone" and not self.stopped:
            self._listen()

    def stop(self):
        self.stopped = True
        self.state = "gone"
        self._stop_listening()
        self._release_port()
        self.drop_connections()
        with self.processes_lock:
            processes = list(self.processes)
        for process in processes:
            self._kill(process)

    def _count_transfer(self, size, before_vanishing=None):
        """Counts sync bytes; past the profile's limit the device vanishes mid-transfer
        (after `before_vanishing`, so the host sees what the device did first)."""
        self.transferred += size
        limit = self.faults.get("vanish_after_bytes")
        if limit is not None and self.transferred >= limit and self.state != "gone":
            if before_vanishing is not None:
                before_vanishing()
            self.tools.record("vanished", transferred=self.transferred)
            self.set_state("gone")
            raise StreamClosed()

    # ------------------------------------------------------------ services

    def serve(self, stream, service):
        try:
            if service.startswith("shell") and ":" in service:
                options, command = service.split(":", 1)
                self._shell(stream, command, "v2" in options.split(",")[1:], service)
            elif service.startswith("exec:"):
                self._exec(stream, service[5:])
            elif service == "sync:":
                self._accept_stream(stream)
                self._sync(stream)
            elif service.startswith("reboot:"):
                self._accept_stream(stream)
                self.tools.record("reboot", mode=service[7:])
                stream.close()
            elif service.startswith("abb_exec:"):
                self._abb_exec(stream, service[9:].split("\0"))
            elif service.startswith("root:") or service.startswith("unroot:"):
                self._accept_stream(stream)
                stream.write(b"adbd cannot run as root in production builds\n")
                stream.close()
            else:
                stream.close()  # CLSE without OKAY: the service does not exist
        except StreamClosed:
            stream.close()
        except Exception as e:  # a fault of the fake must not hang the host
            self.tools.record("fake-device-error", service=service, error=repr(e))
            stream.close()

    def _accept_stream(self, stream):
        stream.connection.send(A_OKAY, stream.local_id, stream.remote_id)

    def _matching_fault(self, command):
        for entry in self.faults.get("slow_commands", []):
            if entry["match"] in command:
                return entry
        return None

    def _matching_cut(self, command):
        for entry in self.faults.get("vanish_in_output", []):
            if entry["match"] in command:
                return entry
        return None

    def _cut_short(self, stream, command, v2, cut):
        """What the host sees of a phone unplugged mid-command. With `after` or
        `before`, runs the command to its end and sends its output up to the
        cut (up to and including the text `after`, or up to the text `before`;
        the whole output when the text never comes); without either, runs
        nothing. Then goes away, before the exit status."""
        output = b""
        if "after" in cut or "before" in cut:
            process = self._spawn(command, merge_stderr=not v2)
            output, _ = process.communicate()
            self._reap(process)
            text = cut.get("after", cut.get("before", "")).encode("utf-8")
            at = output.find(text)
            if at >= 0:
                output = output[:at + len(text)] if "after" in cut else output[:at]
        for start in range(0, len(output), stream.connection.maxdata - 5):
            part = output[start:start + stream.connection.maxdata - 5]
            stream.write(struct.pack("<BI", 1, len(part)) + part if v2 else part)
        self.tools.record("vanished", command=command, sent=len(output))
        self.set_state("gone")
        raise StreamClosed()

    def _spawn(self, command, merge_stderr):
        argv = ["/system/bin/sh", "-c", command] if command else ["/system/bin/sh"]
        process = subprocess.Popen(device_root.sandbox_command(self.sandbox, self.root, self.state_dir, argv),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
                                   start_new_session=True, bufsize=0)
        with self.processes_lock:
            self.processes.add(process)
        return process

    def _kill(self, process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass

    def _reap(self, process):
        process.wait()
        with self.processes_lock:
            self.processes.discard(process)

    def _delay(self, stream, command):
        """A profile may make a command slow, or never answer until the host gives up."""
        fault = self._matching_fault(command)
        if fault is None:
            return
        deadline = time.time() + float(fault.get("seconds", 1e9))
        while time.time() < deadline:
            if stream.closed:
                raise StreamClosed()
            time.sleep(0.02)

    @staticmethod
    def _throttle(stream, seconds):
        """A slow link: waits, and gives up as soon as the host has gone."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if stream.closed:
                raise StreamClosed()
            time.sleep(min(0.02, max(0.0, deadline - time.time())))

    def _shell(self, stream, command, v2, service):
        self._accept_stream(stream)
        self.tools.record("command", service=service.split(":", 1)[0], command=command)
        self._delay(stream, command)
        cut = self._matching_cut(command)
        if cut is not None:
            self._cut_short(stream, command, v2, cut)
        process = self._spawn(command, merge_stderr=not v2)
        stream.on_close.append(lambda: self._kill(process))
        if stream.closed:
            self._kill(process)

        def pump(source, packet_id):
            try:
                while True:
                    data = os.read(source.fileno(), 65536)
                    if not data:
                        break
                    if v2:
                        for start in range(0, len(data), stream.connection.maxdata - 5):
                            part = data[start:start + stream.connection.maxdata - 5]
                            stream.write(struct.pack("<BI", packet_id, len(part)) + part)
                    else:
                        stream.write(data)
            except (StreamClosed, OSError):
                self._kill(process)

        pumps = [threading.Thread(target=pump, args=(process.stdout, 1), daemon=True)]
        if v2:
            pumps.append(threading.Thread(target=pump, args=(process.stderr, 2), daemon=True))
        for thread in pumps:
            thread.start()
        threading.Thread(target=self._feed_stdin, args=(stream, process, v2), daemon=True).start()
        for thread in pumps:
            thread.join()
        self._reap(process)
        code = process.returncode
        if code < 0:
            code = 128 - code
        try:
            if v2:
                stream.write(struct.pack("<BIB", 3, 1, code & 0xff))
        except StreamClosed:
            pass
        stream.close()

    def _feed_stdin(self, stream, process, v2):
        """Host data to the command's standard input (shell v2 packets or raw bytes)."""
        try:
            while True:
                if v2:
                    packet_id, length = struct.unpack("<BI", stream.read_exact(5))
                    data = stream.read_exact(length)
                    if packet_id == 0 and data:
                        process.stdin.write(data)
                    elif packet_id == 4:
                        break
                else:
                    data = stream.read_some()
                    if not data:
                        break
                    process.stdin.write(data)
        except (StreamClosed, OSError, struct.error):
            pass
        try:
            process.stdin.close()
        except OSError:
            pass

    def _exec(self, stream, command):
        self._accept_stream(stream)
        self.tools.record("command", service="exec", command=command)
        self._delay(stream, command)
        process = self._spawn(command, merge_stderr=True)
        stream.on_close.append(lambda: self._kill(process))
        if stream.closed:
            self._kill(process)
        threading.Thread(target=self._feed_stdin, args=(stream, process, False), daemon=True).start()
        try:
            while True:
                data = os.read(process.stdout.fileno(), 65536)
                if not data:
                    break
                stream.write(data)
        except (StreamClosed, OSError):
            self._kill(process)
        self._reap(process)
        stream.close()

    def _abb_exec(self, stream, args):
        if args[:2] != ["package", "install"]:
            self._accept_stream(stream)
            stream.write(b"Failure [the fake device only streams single installs]\n")
            stream.close()
            return
        self._accept_stream(stream)
        size, options = device_tools.streamed_install_args(args[2:])
        data = bytearray()
        while size is None or len(data) < size:
            chunk = stream.read_some()
            if not chunk:
                break
            data += chunk
            self._count_transfer(len(chunk))
        answer = device_tools.install_apk_bytes(self.tools, bytes(data), options, "abb_exec")
        stream.write(answer.encode())
        stream.close()

    # ------------------------------------------------------------ sync

    def host_path(self, path, follow_last=True):
        """Resolves a device path inside the root, following links as the device would."""
        parts = [p for p in path.split("/") if p not in ("", ".")]
        resolved = []
        hops = 0
        while parts:
            part = parts.pop(0)
            if part == "..":
                if resolved:
                    resolved.pop()
                continue
            candidate = os.path.join(self.root, *resolved, part)
            if os.path.islink(candidate) and (parts or follow_last):
                hops += 1
                if hops > 40:
                    raise OSError(errno.ELOOP, "Too many levels of symbolic links")
                target = os.readlink(candidate)
                if target.startswith("/"):
                    resolved = []
                parts = [p for p in target.split("/") if p not in ("", ".")] + parts
                continue
            resolved.append(part)
        return os.path.join(self.root, *resolved)

    def _sync(self, stream):
        while True:
            request = stream.read_exact(8)
            command, length = request[:4], struct.unpack("<I", request[4:])[0]
            path = stream.read_exact(length).decode("utf-8", errors="surrogateescape") if command != b"QUIT" else ""
            if command == b"QUIT":
                stream.close()
                return
            if command == b"STAT":
                stream.write(self._stat_v1(path))
            elif command in (b"STA2", b"LST2"):
                stream.write(self._stat_v2(path, follow=command == b"STA2"))
            elif command in (b"LIST", b"LIS2"):
                self._list(stream, path, command == b"LIS2")
            elif command == b"SEND":
                self._receive_file(stream, path)
            elif command == b"RECV":
                self._send_file(stream, path)
            else:
                self._fail(stream, "unknown sync command")
                stream.close()
                return

    def _lstat(self, path, follow):
        return os.stat(self.host_path(path, follow_last=follow), follow_symlinks=follow)

    def _stat_v1(self, path):
        try:
            st = self._lstat(path, follow=False)
            return b"STAT" + struct.pack("<III", st.st_mode, st.st_size & 0xffffffff, int(st.st_mtime))
        except OSError:
            return b"STAT" + struct.pack("<III", 0, 0, 0)

    @staticmethod
    def _stat2_fields(st):
        return struct.pack("<QQIIIIQqqq", st.st_dev, st.st_ino, st.st_mode, st.st_nlink, st.st_uid, st.st_gid,
                           st.st_size, int(st.st_atime), int(st.st_mtime), int(st.st_ctime))

    def _stat_v2(self, path, follow):
        try:
            return b"STA2" + struct.pack("<I", 0) + self._stat2_fields(self._lstat(path, follow))
        except OSError as e:
            return b"STA2" + struct.pack("<I", e.errno or errno.ENOENT) + bytes(64)

    def _list(self, stream, path, v2):
        self.tools.record("list", path=path)
        try:
            folder = self.host_path(path)
            names = sorted(os.listdir(folder))
        except OSError:
            names = []
            folder = None
        for name in [".", ".."] + names:
            try:
                st = os.stat(os.path.join(folder, name), follow_symlinks=False)
            except (OSError, TypeError):
                continue
            encoded = name.encode("utf-8", errors="surrogateescape")
            if v2:
                stream.write(b"DNT2" + struct.pack("<I", 0) + self._stat2_fields(st) + struct.pack("<I", len(encoded)) + encoded)
            else:
                stream.write(b"DENT" + struct.pack("<IIII", st.st_mode, st.st_size & 0xffffffff, int(st.st_mtime), len(encoded)) + encoded)
        stream.write(b"DONE" + bytes(72 if v2 else 16))

    def _fail(self, stream, message):
        encoded = message.encode()
        stream.write(b"FAIL" + struct.pack("<I", len(encoded)) + encoded)

    def _receive_file(self, stream, spec):
        """As adbd does: a file is written over in place, and unlinked when the copy fails
        or is cut short, so a push that does not finish leaves the device without it."""
        path, _, mode_text = spec.rpartition(",")
        mode = int(mode_text) if mode_text.isdigit() else 0o644
        data = bytearray()
        mtime = None
        failure = None
        target = None
        try:
            target = self.host_path(path, follow_last=not stat.S_ISLNK(mode))
        except OSError as e:
            failure = "%s: %s" % (path, e.strerror)
        out = None
        if failure is None:
            try:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if os.path.isdir(target) and not os.path.islink(target):
                    raise IsADirectoryError(errno.EISDIR, "Is a directory")
                if not stat.S_ISLNK(mode):
                    out = open(target, "wb")
            except OSError as e:
                failure = "couldn't create file: %s" % (e.strerror or e)
        rate = self.faults.get("push_bytes_per_second")
        try:
            while True:
                header = stream.read_exact(8)
                kind, length = header[:4], struct.unpack("<I", header[4:])[0]
                if kind == b"DATA":
                    chunk = stream.read_exact(length)
                    self._count_transfer(len(chunk), before_vanishing=lambda: self._unlink_partial(out, target))
                    if rate:
                        self._throttle(stream, len(chunk) / float(rate))
                    if out is not None:
                        out.write(chunk)
                        out.flush()
                    elif stat.S_ISLNK(mode):
                        data += chunk
                elif kind == b"DONE":
                    mtime = length
                    break
                else:
                    failure = failure or "invalid data message"
                    break
        except BaseException:
            self._unlink_partial(out, target)
            raise
        if failure is None:
            try:
                if stat.S_ISLNK(mode):
                    if os.path.lexists(target):
                        os.remove(target)
                    os.symlink(bytes(data).decode("utf-8", errors="surrogateescape"), target)
                else:
                    out.close()
                    os.chmod(target, stat.S_IMODE(mode))
                    os.utime(target, (mtime, mtime))
            except OSError as e:
                failure = "%s: %s" % (path, e.strerror)
        if failure is not None:
            self._unlink_partial(out, target)
            self._fail(stream, failure)
            return
        self.tools.record("push", path=path, mode=oct(stat.S_IMODE(mode)), size=os.lstat(target).st_size, mtime=mtime)
        stream.write(b"OKAY" + struct.pack("<I", 0))

    @staticmethod
    def _unlink_partial(out, target):
        if out is None:
            return
        out.close()
        try:
            os.remove(target)
        except OSError:
            pass

    def _send_file(self, stream, path):
        try:
            source = open(self.host_path(path), "rb")
        except OSError as e:
            self._fail(stream, e.strerror or "No such file or directory")
            return
        size = 0
        pending = bytearray()  # several sync packets per WRTE: one round trip each
        rate = self.faults.get("pull_bytes_per_second")
        with source:
            while True:
                chunk = source.read(SYNC_DATA_MAX)
                if not chunk:
                    break
                size += len(chunk)
                self._count_transfer(len(chunk))
                if rate:
                    self._throttle(stream, len(chunk) / float(rate))
                pending += b"DATA" + struct.pack("<I", len(chunk)) + chunk
                if len(pending) >= stream.connection.maxdata or rate:
                    stream.write(bytes(pending))
                    pending.clear()
        stream.write(bytes(pending) + b"DONE" + struct.pack("<I", 0))
        self.tools.record("pull", path=path, size=size)
