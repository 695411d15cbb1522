#!/usr/bin/python3 -IS
"""The phone's own tools that Debian does not have, as one multi-call program.

Inside the device root /system/bin/getprop, dumpsys, wm, ip, input, settings,
pm, cmd, am, monkey, df, uname and reboot are links to this file; it answers
from the device's profile and state (the folder named by FAKE_DEVICE_STATE) and
appends every action to the device's record, so tests can ask what the device
saw. The device process on the host imports it too (installs, reboots).
"""

import fcntl
import json
import os
import random
import sys
import time
import zlib

STATE = os.environ.get("FAKE_DEVICE_STATE", "/dev/.fakedevice")


# ---------------------------------------------------------------- state

class State:
    """The profile (read only) and the mutable package and settings state."""

    def __init__(self, folder=STATE, root="/"):
        self.folder = folder
        self.root = root
        with open(os.path.join(folder, "profile.json"), encoding="utf-8") as f:
            self.profile = json.load(f)
        self._lock_file = None

    def __enter__(self):
        self._lock_file = open(os.path.join(self.folder, "lock"), "a")
        fcntl.flock(self._lock_file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *_):
        fcntl.flock(self._lock_file, fcntl.LOCK_UN)
        self._lock_file.close()

    def _load(self, name, default):
        try:
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return default

    def _save(self, name, value):
        path = os.path.join(self.folder, name)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False)
        os.replace(path + ".tmp", path)

    def packages(self):
        return self._load("packages.json", [])

    def save_packages(self, packages):
        self._save("packages.json", packages)

    def settings(self):
        return self._load("settings.json", {})

    def save_settings(self, settings):
        self._save("settings.json", settings)

    def record(self, action, **fields):
        entry = {"action": action}
        entry.update(fields)
        entry["time"] = round(time.time(), 3)
        line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
        fd = os.open(os.path.join(self.folder, "record.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, line)
        finally:
            os.close(fd)


def out(text):
    sys.stdout.buffer.write(text.encode("utf-8"))


def err(text):
    sys.stderr.buffer.write(text.encode("utf-8"))


# ---------------------------------------------------------------- getprop

def getprop(state, args):
    props = state.profile.get("properties", {})
    if not args:
        out("".join("[%s]: [%s]\n" % (k, props[k]) for k in sorted(props)))
        return 0
    value = props.get(args[0])
    out("%s\n" % (value if value is not None else (args[1] if len(args) > 1 else "")))
    return 0


# ---------------------------------------------------------------- dumpsys

def package_block(package):
    lines = ["  Package [%s] (%x):" % (package["name"], zlib.crc32(package["name"].encode()) & 0xfffffff),
             "    userId=%d" % package.get("uid", 10000),
             "    pkg=Package{%x %s}" % (zlib.crc32(package["name"][::-1].encode()) & 0xfffffff, package["name"]),
             "    codePath=%s" % os.path.dirname(package["apks"][0]) if package.get("apks") else "    codePath=",
             "    resourcePath=%s" % (os.path.dirname(package["apks"][0]) if package.get("apks") else ""),
             "    versionCode=%s minSdk=24 targetSdk=34" % package.get("version_code", 1)]
    if package.get("version_name") is not None:
        lines.append("    versionName=%s" % package["version_name"])
    if package.get("dump_label") is not None:
        lines.append("    application-label:'%s'" % package["dump_label"])
    lines.append("    flags=[ %sHAS_CODE ALLOW_CLEAR_USER_DATA ALLOW_BACKUP ]" % ("SYSTEM " if package["type"] == "system" else ""))
    lines.append("    timeStamp=2024-05-01 10:00:00")
    lines.append("    installerPackageName=%s" % package.get("installer", "null"))
    lines.append("    User 0: ceDataInode=0 installed=%s hidden=false suspended=false stopped=false notLaunched=false enabled=%d instant=false virtual=false" % (
        "true" if package.get("installed", True) else "false", 0 if package.get("enabled", True) else 3))
    return "\n".join(lines) + "\n"


def dumpsys(state, args):
    if not args:
        out("Currently running services:\n  battery\n  package\n")
        return 0
    if args[0] == "battery":
        battery = state.profile.get("battery", {})
        out("Current Battery Service state:\n" + "".join("  %s: %s\n" % (k, v) for k, v in battery.items()))
        return 0
    if args[0] == "package":
        packages = [p for p in state.packages() if p.get("installed", True)]
        wanted = [a for a in args[1:] if not a.startswith("-")]
        if wanted and wanted[0] != "packages":
            packages = [p for p in packages if p["name"] == wanted[0]]
            if not packages:
                out("Unable to find package: %s\n" % wanted[0])
                return 0
        out("Packages:\n" + "".join(package_block(p) for p in packages))
        return 0
    err("Can't find service: %s\n" % args[0])
    return 0


# ---------------------------------------------------------------- wm, ip, df, uname

def wm(state, args):
    display = state.profile.get("wm", {})
    settings = state.settings()
    if args and args[0] in ("size", "density"):
        key = args[0]
        if len(args) > 1:
            value = None if args[1] == "reset" else args[1]
            with state:
                settings = state.settings()
                settings.setdefault("wm", {})[key] = value
                state.save_settings(settings)
            state.record("wm", name=key, value=args[1])
            return 0
        physical = display.get(key)
        override = settings.get("wm", {}).get(key, display.get("override_" + key))
        out("Physical %s: %s\n" % (key, physical))
        if override is not None:
            out("Override %s: %s\n" % (key, override))
        return 0
    err("Unknown command: %s\n" % (args[0] if args else ""))
    return 1


def ip(state, args):
    wlan = state.profile.get("wlan0")
    words = [a for a in args if a not in ("-4", "-6", "-o")]
    if words[:1] in (["addr"], ["address"], ["a"]):
        device = words[3] if len(words) > 3 and words[2] == "dev" else (words[2] if len(words) > 2 else None)
        if device not in (None, "wlan0"):
            err('Device "%s" does not exist.\n' % device)
            return 1
        if wlan is None:
            if device is not None:
                err('Device "wlan0" does not exist.\n')
                return 1
            return 0
        out("%d: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 3000\n"
            "    inet %s brd %s scope global wlan0\n"
            "       valid_lft forever preferred_lft forever\n" % (wlan.get("index", 30), wlan["inet"], wlan.get("brd", "")))
        return 0
    err("Object \"%s\" is unknown, try \"ip help\".\n" % (words[0] if words else ""))
    return 1


def df(state, args):
    data = state.profile.get("df_data")
    if data is not None and "/data" in args:
        out("Filesystem     1K-blocks     Used Available Use% Mounted on\n")
        use = (data["used"] * 100 + data["total"] - 1) // data["total"] if data["total"] else 0
        out("%s %d %d %d %d%% %s\n" % (data["filesystem"], data["total"], data["used"], data["available"], use, data.get("mount", "/data")))
        return 0
    os.execv("/system/bin/toybox", ["df"] + args) if os.path.exists("/system/bin/toybox") else None
    err("df: no file system information\n")
    return 1


def uname(state, args):
    kernel = state.profile.get("kernel", "5.10.0")
    parts = {"-s": "Linux", "-n": "localhost", "-r": kernel, "-v": "#1 SMP PREEMPT", "-m": "aarch64", "-o": "Toybox"}
    if not args:
        args = ["-s"]
    if "-a" in args:
        args = ["-s", "-n", "-r", "-v", "-m", "-o"]
    out(" ".join(parts.get(a, "") for a in args) + "\n")
    return 0


# ---------------------------------------------------------------- input, settings, am, monkey, reboot

def input_tool(state, args):
    if not args:
        err("Usage: input [<source>] <command> [<arg>...]\n")
        return 1
    if args[0] == "keyevent":
        codes = [a for a in args[1:] if not a.startswith("--")]
        if not codes:
            err("Error: no key code given\n")
            return 1
        for code in codes:
            state.record("keyevent", code=code, longpress="--longpress" in args)
        return 0
    state.record("input", args=args)
    return 0


def settings_tool(state, args):
    if len(args) < 2 or args[1] not in ("system", "secure", "global"):
        err("Invalid command: %s\n" % " ".join(args))
        return 1
    command, namespace, rest = args[0], args[1], args[2:]
    with state:
        settings = state.settings()
        table = settings.setdefault(namespace, {})
        if command == "put" and len(rest) >= 2:
            table[rest[0]] = rest[1]
            state.save_settings(settings)
            state.record("setting", namespace=namespace, name=rest[0], value=rest[1])
            return 0
        if command == "get" and rest:
            out("%s\n" % table.get(rest[0], "null"))
            return 0
        if command == "delete" and rest:
            existed = table.pop(rest[0], None) is not None
            state.save_settings(settings)
            state.record("setting-delete", namespace=namespace, name=rest[0])
            out("Deleted %d rows\n" % (1 if existed else 0))
            return 0
        if command == "list":
            out("".join("%s=%s\n" % (k, v) for k, v in sorted(table.items())))
            return 0
    err("Invalid command: %s\n" % " ".join(args))
    return 1


def find_package(packages, name, installed_only=True):
    for package in packages:
        if package["name"] == name and (package.get("installed", True) or not installed_only):
            return package
    return None


def am(state, args):
    if args[:1] == ["force-stop"] and len(args) > 1:
        name = [a for a in args[1:] if not a.startswith("--") and not a.isdigit()][-1]
        state.record("force-stop", package=name)
        return 0
    if args[:1] == ["start"]:
        state.record("am-start", args=args[1:])
        out("Starting: Intent { %s }\n" % " ".join(args[1:]))
        return 0
    state.record("am", args=args)
    return 0


def monkey(state, args):
    package = None
    category = None
    i = 0
    while i < len(args):
        if args[i] == "-p" and i + 1 < len(args):
            package = args[i + 1]
            i += 2
        elif args[i] == "-c" and i + 1 < len(args):
            category = args[i + 1]
            i += 2
        else:
            i += 1
    found = find_package(state.packages(), package) if package else None
    if found is None or not found.get("launchable", False) or not found.get("enabled", True):
        out("  bash arg: -p\n  bash arg: %s\n** No activities found to run, monkey aborted.\n" % package)
        state.record("launch", package=package, category=category, launched=False)
        return 252
    out("  bash arg: -p\n  bash arg: %s\n  bash arg: -c\n  bash arg: %s\n  bash arg: 1\nargs: [-p, %s, -c, %s, 1]\n"
        " arg: \"-p\"\n arg: \"%s\"\ndata=\"%s\"\nEvents injected: 1\n## Network stats: elapsed time=12ms (0ms mobile, 0ms wifi, 12ms not connected)\n"
        % (package, category, package, category, package, package))
    state.record("launch", package=package, category=category, launched=True)
    return 0


def reboot_tool(state, args):
    state.record("reboot", mode=args[0] if args else "")
    return 0


# ---------------------------------------------------------------- pm / cmd package

def pm_list_packages(state, args):
    show_path = "-f" in args
    only_user = "-3" in args
    only_system = "-s" in args
    only_disabled = "-d" in args
    only_enabled = "-e" in args
    with_uninstalled = "-u" in args
    show_installer = "-i" in args
    show_uid = "-U" in args
    show_version = "--show-versioncode" in args
    words = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "--user":
            skip = True
            continue
        if not a.startswith("-"):
            words.append(a)
    needle = words[0] if words else None
    lines = []
    for p in state.packages():
        if not p.get("installed", True) and not with_uninstalled:
            continue
        if only_user and p["type"] != "user":
            continue
        if only_system and p["type"] != "system":
            continue
        enabled = p.get("enabled", True)
        if only_disabled and enabled:
            continue
        if only_enabled and not enabled:
            continue
        if needle and needle not in p["name"]:
            continue
        line = "package:"
        if show_path:
            line += (p.get("apks") or [""])[0] + "="
        line += p["name"]
        if show_version:
            line += " versionCode:%s" % p.get("version_code", 1)
        if show_installer:
            line += "  installer=%s" % p.get("installer", "null")
        if show_uid:
            line += " uid:%d" % p.get("uid", 10000)
        lines.append(line + "\n")
    out("".join(lines))
    return 0


def unknown_package(command, name):
    err("Exception occurred while executing '%s':\njava.lang.IllegalArgumentException: Unknown package: %s\n"
        "\tat com.android.server.pm.PackageManagerService.setEnabledSetting(PackageManagerService.java:4123)\n" % (command, name))
    return 255


def pm_set_enabled(state, command, args):
    names = [a for a in args if not a.startswith("-") and not a.isdigit()]
    if not names:
        err("Error: no package or component specified\n")
        return 1
    name = names[-1]
    refusal = state.profile.get("faults", {}).get("uninstall_answers", {}).get(name)
    if refusal is not None:
        # A package manager that refuses with its own wording and exit status 0.
        state.record(command, package=name, result=refusal)
        out(refusal + "\n")
        return 0
    with state:
        packages = state.packages()
        package = find_package(packages, name)
        if package is None:
            return unknown_package(command, name)
        package["enabled"] = command == "enable"
        state.save_packages(packages)
    state.record(command, package=name)
    out("Package %s new state: %s\n" % (name, "enabled" if command == "enable" else ("disabled-user" if command == "disable-user" else "disabled")))
    return 0


def pm_uninstall(state, args):
    keep_data = "-k" in args
    user = None
    names = []
    i = 0
    while i < len(args):
        if args[i] == "--user" and i + 1 < len(args):
            user = args[i + 1]
            i += 2
            continue
        if not args[i].startswith("-"):
            names.append(args[i])
        i += 1
    if not names:
        err("Error: package name not specified\n")
        return 1
    name = names[-1]
    refusal = state.profile.get("faults", {}).get("uninstall_answers", {}).get(name)
    if refusal is not None:
        # A package manager that refuses with its own wording and exit status 0.
        state.record("uninstall", package=name, keep_data=keep_data, user=user, result=refusal)
        out(refusal + "\n")
        return 0
    with state:
        packages = state.packages()
        package = find_package(packages, name)
        if package is None:
            result = "Failure [DELETE_FAILED_INTERNAL_ERROR]"
        elif package["type"] == "system" and user is None:
            result = "Failure [DELETE_FAILED_INTERNAL_ERROR]"
        else:
            result = "Success"
            if keep_data or package["type"] == "system":
                package["installed"] = False
            else:
                packages.remove(package)
            state.save_packages(packages)
    state.record("uninstall", package=name, keep_data=keep_data, user=user, result=result)
    out(result + "\n")
    return 0


def fault_answer(state, kind, name):
    """The text a profile's `{kind}_answers` has the package manager print for
    the package instead of doing the work, with exit status 0; None when
    there is none."""
    return state.profile.get("faults", {}).get(kind + "_answers", {}).get(name)


def pm_clear(state, args):
    names = [a for a in args if not a.startswith("-") and not a.isdigit()]
    name = names[-1] if names else ""
    answer = fault_answer(state, "clear", name)
    if answer is not None:
        state.record("clear", package=name, result=answer)
        out(answer)
        return 0
    package = find_package(state.packages(), name)
    state.record("clear", package=name, result="Success" if package else "Failed")
    out("Success\n" if package else "Failed\n")
    return 0


def pm_path(state, args):
    names = [a for a in args if not a.startswith("-") and not a.isdigit()]
    package = find_package(state.packages(), names[-1]) if names else None
    if package is None:
        return 1
    out("".join("package:%s\n" % apk for apk in package.get("apks", [])))
    return 0


def apk_badging(data):
    """(name, version name, version code) of an APK given as bytes; None when
    it cannot be read as one."""
    import tempfile
    with tempfile.NamedTemporaryFile(suffix=".apk", delete=False) as f:
        f.write(data)
        temporary = f.name
    try:
        sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
        import apk_builder
        return apk_builder.badging(temporary)
    finally:
        os.unlink(temporary)


def install_apk_bytes(state, data, options, source):
    """Installs an APK given as bytes; returns the answer text of the package manager."""
    info = apk_badging(data) if data.startswith(b"PK") else None
    if info is None:
        state.record("install", package=None, options=options, size=len(data), source=source, result="Failure [INSTALL_PARSE_FAILED_NOT_APK]")
        return "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse /data/app/vmdl.tmp/base.apk]\n"
    name, version_name, version_code = info
    answer = fault_answer(state, "install", name)
    if answer is not None:
        state.record("install", package=name, options=options, size=len(data), source=source, result=answer)
        return answer
    with state:
        packages = state.packages()
        existing = find_package(packages, name, installed_only=False)
        if existing is not None and existing.get("installed", True) and "-r" not in options and not state.profile.get("install_replaces", True):
            result = "Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install %s without first uninstalling.]" % name
        else:
            folder = "/data/app/~~%08x==/%s-%08x==" % (random.getrandbits(32), name, random.getrandbits(32))
            host_folder = os.path.join(state.root, folder.lstrip("/"))
            os.makedirs(host_folder, exist_ok=True)
            with open(os.path.join(host_folder, "base.apk"), "wb") as f:
                f.write(data)
            entry = existing if existing is not None else {"name": name, "type": "user", "uid": 10000 + len(packages) + 100}
            entry.update({"version_name": version_name, "version_code": int(version_code or 0), "apks": [folder + "/base.apk"],
                          "installed": True, "enabled": True, "launchable": True})
            if existing is None:
                packages.append(entry)
            state.save_packages(packages)
            result = "Success"
    state.record("install", package=name, version_name=version_name, options=options, size=len(data), source=source, result=result)
    return result + "\n"


def streamed_install_args(args):
    """The byte count after -S and the other (non-empty) options of an
    install that streams the APK; the count is None when not given."""
    size = None
    options = []
    i = 0
    while i < len(args):
        if args[i] == "-S" and i + 1 < len(args):
            size = int(args[i + 1])
            i += 2
            continue
        if args[i]:
            options.append(args[i])
        i += 1
    return size, options


def pm_install_from_stdin(state, args):
    size, options = streamed_install_args(args)
    data = bytearray()
    stdin = sys.stdin.buffer
    while size is None or len(data) < size:
        chunk = stdin.read(65536 if size is None else min(65536, size - len(data)))
        if not chunk:
            break
        data += chunk
    out(install_apk_bytes(state, bytes(data), options, "cmd"))
    return 0


def pm(state, args):
    if not args:
        err("usage: pm path [--user USER_ID] PACKAGE\n")
        return 1
    command, rest = args[0], args[1:]
    if command == "list" and rest[:1] == ["packages"]:
        return pm_list_packages(state, rest[1:])
    if command == "path":
        return pm_path(state, rest)
    if command in ("enable", "disable", "disable-user"):
        return pm_set_enabled(state, command, rest)
    if command == "clear":
        return pm_clear(state, rest)
    if command == "uninstall":
        return pm_uninstall(state, rest)
    if command == "install" and "-S" in rest:
        return pm_install_from_stdin(state, rest)
    if command == "install" and rest:
        path = rest[-1]
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            out("Failure [INSTALL_FAILED_INVALID_URI]\n")
            return 1
        out(install_apk_bytes(state, data, rest[:-1], "pm"))
        return 0
    err("Unknown command: %s\n" % command)
    return 1


def cmd(state, args):
    if args[:1] == ["package"]:
        return pm(state, args[1:])
    if args[:1] == ["settings"]:
        return settings_tool(state, args[1:])
    err("Can't find service: %s\n" % (args[0] if args else ""))
    return 20


TOOLS = {
    "getprop": getprop, "dumpsys": dumpsys, "wm": wm, "ip": ip, "df": df, "uname": uname,
    "input": input_tool, "settings": settings_tool, "am": am, "monkey": monkey, "pm": pm, "cmd": cmd,
    "reboot": reboot_tool,
}


def main(argv):
    name = os.path.basename(argv[0])
    tool = TOOLS.get(name)
    if tool is None:
        err("%s: not a tool of the fake device\n" % name)
        return 127
    return tool(State(), argv[1:])


if __name__ == "__main__":
    try:
        code = main(sys.argv)
        sys.stdout.flush()
    except BrokenPipeError:
        code = 141
    os._exit(code)
