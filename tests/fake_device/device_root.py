"""The folder a fake device sees as "/", and the sandbox that runs its commands.

The root holds the phone's layout (/system/bin, /data/app, /storage/emulated/0
with /sdcard linking to it, /proc/meminfo and /proc/uptime from the profile) and
the profile's files and APKs. Commands run in it through bubblewrap, or, where
bubblewrap cannot run, through unshare and chroot; either way the host's own
files other than a read-only /usr are out of reach.
"""

import concurrent.futures
import json
import os
import random
import shutil
import subprocess

import apk_builder

HERE = os.path.dirname(os.path.abspath(__file__))
STATE_IN_DEVICE = "/dev/.fakedevice"
DEVICE_PATH = "/product/bin:/apex/com.android.runtime/bin:/system_ext/bin:/system/bin:/system/xbin:/vendor/bin"
FAKE_TOOLS = ["getprop", "dumpsys", "wm", "ip", "df", "uname", "input", "settings", "am", "monkey", "pm", "cmd", "reboot"]
# Real programs the device shell finds on its PATH. A phone has most of these
# as toybox applets; here they are Debian's, with toybox beside them.
REAL_TOOLS = ["cat", "ls", "stat", "du", "rm", "mkdir", "rmdir", "mv", "cp", "ln", "touch", "chmod", "chown", "head",
              "tail", "wc", "sort", "uniq", "cut", "tr", "grep", "sed", "awk", "xargs", "sleep", "date", "echo", "printf",
              "test", "[", "true", "false", "env", "id", "md5sum", "sha1sum", "sha256sum", "basename", "dirname",
              "readlink", "realpath", "dd", "od", "expr", "seq", "tee", "touch", "unzip", "zip", "base64", "sync",
              "nproc", "yes", "timeout", "kill", "which", "file", "gzip", "tar"]
LAYOUT = ["system/bin", "system/xbin", "system/lib/fake", "system/etc", "system/framework", "system/app", "system/priv-app",
          "system_ext/bin", "system_ext/priv-app", "product/bin", "product/app", "vendor/bin", "apex", "data/app",
          "data/data", "data/local/tmp", "data/system", "storage/emulated/0", "storage/self", "mnt", "cache", "proc",
          "dev", "usr", "config", "odm", "acct", "metadata"]
SDCARD_FOLDERS = ["Alarms", "Android/data", "Android/media", "DCIM", "Documents", "Download", "Movies", "Music",
                  "Notifications", "Pictures", "Podcasts", "Ringtones"]


def device_path_on_host(root, path):
    """Host path of an absolute device path, /sdcard mapped as the device maps it."""
    if path == "/sdcard" or path.startswith("/sdcard/"):
        path = "/storage/emulated/0" + path[len("/sdcard"):]
    return os.path.join(root, path.lstrip("/"))


def _content(entry):
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "base64" in entry:
        import base64
        return base64.b64decode(entry["base64"])
    size = int(entry.get("size", 0))
    return random.Random(entry["path"]).randbytes(size)


def _meminfo_text(meminfo):
    if isinstance(meminfo, str):
        return meminfo
    return "".join("%-15s %8d kB\n" % (key + ":", value) for key, value in meminfo.items())


def expand_generated(profile):
    """Adds the packages and files that a benchmark profile asks to generate."""
    generate = profile.get("generate") or {}
    packages = list(profile.get("packages", []))
    files = list(profile.get("files", []))
    for i in range(int(generate.get("packages", 0))):
        packages.append({"name": "com.generated.app%04d" % i, "type": "system" if i % 3 == 0 else "user",
                         "label": "Generated App %d" % i, "label_zh": "生成应用 %d" % i, "version_name": "1.%d" % i,
                         "version_code": i + 1, "launchable": i % 2 == 0})
    folder = generate.get("files_folder", "/sdcard/Generated")
    count = int(generate.get("files", 0))
    per_folder = int(generate.get("files_per_folder", count or 1))
    for i in range(count):
        files.append({"path": "%s/folder%03d/文件 %05d.txt" % (folder, i // per_folder, i) if per_folder < count
                      else "%s/文件 %05d.txt" % (folder, i), "text": "generated file %d\n" % i, "mtime": 1700000000 + i})
    profile = dict(profile)
    profile["packages"] = packages
    profile["files"] = files
    return profile


def _link(target, link):
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(target, link)


def _install_tools(root, profile):
    faults = profile.get("faults", {})
    bin_dir = os.path.join(root, "system/bin")
    _link("/usr/bin/dash", os.path.join(bin_dir, "sh"))
    for tool in REAL_TOOLS:
        if os.path.exists("/usr/bin/" + tool):
            _link("/usr/bin/" + tool, os.path.join(bin_dir, tool))
    has_toybox = not faults.get("no_toybox", False)
    if has_toybox:
        _link("/usr/bin/toybox", os.path.join(bin_dir, "toybox"))
    if faults.get("find_without_printf", False):
        # busybox's find has no -printf (toybox's has).
        _link("/usr/bin/busybox", os.path.join(bin_dir, "find"))
    else:
        _link("/usr/bin/find", os.path.join(bin_dir, "find"))
    for name in ("device_tools.py", "apk_builder.py"):
        shutil.copyfile(os.path.join(HERE, name), os.path.join(root, "system/lib/fake", name))
    os.chmod(os.path.join(root, "system/lib/fake/device_tools.py"), 0o755)
    for tool in FAKE_TOOLS:
        _link("/system/lib/fake/device_tools.py", os.path.join(bin_dir, tool))
    for tool in faults.get("missing_tools", []):
        path = os.path.join(bin_dir, tool)
        if os.path.lexists(path):
            os.remove(path)


def _package_apks(package, cache_dir):
    """[(device path, host APK file)] of one package."""
    name = package["name"]
    rng = random.Random(name)
    if package.get("apk"):
        folder = os.path.dirname(package["apk"])
        base = package["apk"]
    else:
        folder = "/data/app/~~%s==/%s-%s==" % (rng.randbytes(8).hex(), name, rng.randbytes(8).hex())
        base = folder + "/base.apk"
    apks = [(base, apk_builder.build_apk(package, cache_dir))]
    split_paths = package.get("split_paths", {})
    for split in package.get("splits", []):
        path = split_paths.get(split, "%s/split_%s.apk" % (folder, split))
        apks.append((path, apk_builder.build_apk(package, cache_dir, split)))
    return apks


def build_root(profile, device_dir, cache_dir):
    """Lays out the device folder; returns (root, state folder)."""
    profile = expand_generated(profile)
    root = os.path.join(device_dir, "root")
    state = os.path.join(device_dir, "state")
    os.makedirs(state, exist_ok=True)
    for folder in LAYOUT:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for folder in SDCARD_FOLDERS:
        os.makedirs(os.path.join(root, "storage/emulated/0", folder), exist_ok=True)
    _link("/storage/emulated/0", os.path.join(root, "sdcard"))
    _link("/storage/emulated/0", os.path.join(root, "storage/self/primary"))
    _link("/system/etc", os.path.join(root, "etc"))
    _link("usr/lib", os.path.join(root, "lib"))
    _link("usr/lib64", os.path.join(root, "lib64"))
    _link("/system/bin", os.path.join(root, "bin"))
    _install_tools(root, profile)

    with open(os.path.join(root, "proc/meminfo"), "w") as f:
        f.write(_meminfo_text(profile.get("meminfo", {"MemTotal": 4000000, "MemAvailable": 2000000})))
    with open(os.path.join(root, "proc/uptime"), "w") as f:
        f.write(profile.get("uptime", "100.00 200.00") + "\n")
    props = profile.get("properties", {})
    with open(os.path.join(root, "system/build.prop"), "w", encoding="utf-8") as f:
        f.write("".join("%s=%s\n" % item for item in props.items() if item[0].startswith("ro.")))

    directory_times = []
    for entry in profile.get("files", []):
        host = device_path_on_host(root, entry["path"])
        if entry.get("type") == "dir":
            os.makedirs(host, exist_ok=True)
            if "mtime" in entry:
                directory_times.append((host, entry["mtime"]))
            continue
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(_content(entry))
        os.chmod(host, int(entry.get("mode", "0660"), 8))
        if "mtime" in entry:
            os.utime(host, (entry["mtime"], entry["mtime"]))
    for host, mtime in directory_times:
        os.utime(host, (mtime, mtime))

    packages = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        builds = [pool.submit(_package_apks, package, cache_dir) for package in profile.get("packages", [])]
        for index, (package, build) in enumerate(zip(profile.get("packages", []), builds)):
            apks = build.result()
            for device_path, host_file in apks:
                apk_builder.copy_file(host_file, os.path.join(root, device_path.lstrip("/")))
            entry = {key: value for key, value in package.items() if key not in ("apk", "splits", "split_paths")}
            entry["apks"] = [device_path for device_path, _ in apks]
            entry.setdefault("enabled", True)
            entry.setdefault("installed", True)
            entry.setdefault("uid", (1000 if package["type"] == "system" else 10100) + index)
            packages.append(entry)

    stored_profile = {key: value for key, value in profile.items() if key not in ("packages", "files")}
    with open(os.path.join(state, "profile.json"), "w", encoding="utf-8") as f:
        json.dump(stored_profile, f, ensure_ascii=False)
    with open(os.path.join(state, "packages.json"), "w", encoding="utf-8") as f:
        json.dump(packages, f, ensure_ascii=False)
    with open(os.path.join(state, "settings.json"), "w") as f:
        json.dump({"system": {"accelerometer_rotation": "1", "user_rotation": "0"}}, f)
    open(os.path.join(state, "record.jsonl"), "w").close()
    open(os.path.join(state, "lock"), "w").close()
    return root, state


# ---------------------------------------------------------------- sandbox

_ENVIRONMENT = {"PATH": DEVICE_PATH, "HOME": "/", "SHELL": "/system/bin/sh", "ANDROID_DATA": "/data",
                "ANDROID_ROOT": "/system", "EXTERNAL_STORAGE": "/sdcard", "TMPDIR": "/data/local/tmp",
                "FAKE_DEVICE_STATE": STATE_IN_DEVICE, "LANG": "C.UTF-8", "HOSTNAME": "localhost"}

_UNSHARE_SCRIPT = (
    'r=$1; s=$2; shift 2; '
    'mount --rbind /usr "$r/usr" && mount -o remount,bind,ro "$r/usr" && '
    'mount -t tmpfs -o mode=755 tmpfs "$r/dev" && '
    'mknod -m 666 "$r/dev/null" c 1 3 && mknod -m 666 "$r/dev/zero" c 1 5 && '
    'mknod -m 666 "$r/dev/urandom" c 1 9 && mknod -m 666 "$r/dev/random" c 1 8 && '
    'mkdir "$r/dev/.fakedevice" && mount --bind "$s" "$r/dev/.fakedevice" && '
    'exec /usr/sbin/chroot "$r" /usr/bin/env -i ' + " ".join("%s='%s'" % item for item in _ENVIRONMENT.items()) + ' "$@"')


def sandbox_command(kind, root, state, argv):
    """The host command line that runs argv inside the device root."""
    if kind == "bwrap":
        command = ["/usr/bin/bwrap", "--bind", root, "/", "--ro-bind", "/usr", "/usr", "--dev", "/dev",
                   "--bind", state, STATE_IN_DEVICE, "--unshare-pid", "--unshare-ipc", "--die-with-parent",
                   "--clearenv", "--chdir", "/"]
        for key, value in _ENVIRONMENT.items():
            command += ["--setenv", key, value]
        return command + argv
    if kind == "unshare":
        return ["/usr/bin/unshare", "--mount", "--pid", "--fork", "--kill-child", "/bin/sh", "-c", _UNSHARE_SCRIPT,
                "sandbox", root, state] + argv
    raise ValueError("unknown sandbox " + kind)


def choose_sandbox(root, state):
    """bubblewrap where it works, else unshare and chroot (both need root or user namespaces)."""
    forced = os.environ.get("QUORVEL_FAKE_DEVICE_SANDBOX")
    kinds = [forced] if forced else ["bwrap", "unshare"]
    failures = []
    for kind in kinds:
        try:
            result = subprocess.run(sandbox_command(kind, root, state, ["/system/bin/sh", "-c", "cat /proc/uptime"]),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        except (OSError, subprocess.TimeoutExpired) as e:
            failures.append("%s: %s" % (kind, e))
            continue
        with open(os.path.join(root, "proc/uptime"), "rb") as f:
            expected = f.read()
        if result.returncode == 0 and result.stdout == expected:
            return kind
        failures.append("%s: exit %d: %s" % (kind, result.returncode, result.stderr.decode(errors="replace").strip()))
    raise RuntimeError("no sandbox for the fake device works here: " + "; ".join(failures))
