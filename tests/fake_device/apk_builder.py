"""Builds small real APKs with Debian's aapt, cached by their content.

A profile package says what its APK holds (label in several languages, version,
a launcher activity, splits); the same description always gives the same bytes,
so the cache key is a hash of the generated sources.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
from xml.sax.saxutils import escape

AAPT = "/usr/bin/aapt"
FRAMEWORK = "/usr/share/android-framework-res/framework-res.apk"
ANDROID_NS = "http://schemas.android.com/apk/res/android"


def _string_resource(text):
    # aapt reads \' and \" as escapes and drops bare quotes.
    text = escape(text).replace("\\", "\\\\").replace("'", "\\'").replace('"', '\\"')
    return '<?xml version="1.0" encoding="utf-8"?>\n<resources><string name="app_name">%s</string></resources>\n' % text


def _labels(package):
    """Resource folder -> label text."""
    labels = {}
    if package.get("label") is not None:
        labels["values"] = package["label"]
    if package.get("label_zh") is not None:
        labels["values-zh-rCN"] = package["label_zh"]
    if package.get("label_en") is not None:
        labels["values-en"] = package["label_en"]
    return labels


def apk_sources(package, split=None):
    """The files of one APK (base when split is None) as {relative path: text}."""
    name = package["name"]
    attributes = 'package="%s" android:versionCode="%d" android:versionName="%s"' % (
        escape(name), int(package.get("version_code", 1)), escape(str(package.get("version_name", "1.0"))))
    files = {}
    if split is not None:
        manifest = '<manifest xmlns:android="%s" %s split="%s">\n  <application android:hasCode="false"/>\n</manifest>\n' % (
            ANDROID_NS, attributes, escape(split))
        files["AndroidManifest.xml"] = manifest
        return files
    labels = _labels(package)
    label_attribute = ' android:label="@string/app_name"' if labels else ""
    activity = ""
    if package.get("launchable", False):
        activity = ('\n    <activity android:name=".MainActivity">\n      <intent-filter>\n'
                    '        <action android:name="android.intent.action.MAIN"/>\n'
                    '        <category android:name="android.intent.category.LAUNCHER"/>\n'
                    '      </intent-filter>\n    </activity>\n  ')
    manifest = '<manifest xmlns:android="%s" %s>\n  <application%s>%s</application>\n</manifest>\n' % (
        ANDROID_NS, attributes, label_attribute, activity)
    files["AndroidManifest.xml"] = manifest
    for folder, text in labels.items():
        files["res/%s/strings.xml" % folder] = _string_resource(text)
    return files


def build_apk(package, cache_dir, split=None):
    """Returns the path of the cached APK, building it when needed."""
    sources = apk_sources(package, split)
    digest = hashlib.sha256()
    for path in sorted(sources):
        digest.update(path.encode() + b"\0" + sources[path].encode() + b"\0")
    stem = "%s%s-%s" % (package["name"], "-" + split if split else "", digest.hexdigest()[:16])
    target = os.path.join(cache_dir, stem + ".apk")
    if os.path.exists(target):
        return target
    os.makedirs(cache_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="apk-", dir=cache_dir) as work:
        for path, text in sources.items():
            full = os.path.join(work, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        command = [AAPT, "package", "-f", "-M", os.path.join(work, "AndroidManifest.xml"), "-I", FRAMEWORK,
                   "-F", os.path.join(work, "out.apk")]
        if os.path.isdir(os.path.join(work, "res")):
            command[5:5] = ["-S", os.path.join(work, "res")]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise RuntimeError("aapt failed for %s: %s" % (package["name"], result.stderr.decode(errors="replace")))
        # Another fixture may build the same APK at the same time; the rename is atomic.
        os.replace(os.path.join(work, "out.apk"), target)
    return target


def badging(apk_path):
    """(package name, version name, version code) of an APK, read with aapt."""
    result = subprocess.run([AAPT, "dump", "badging", apk_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return None
    line = result.stdout.decode("utf-8", errors="replace").splitlines()[0] if result.stdout else ""
    fields = {}
    for key in ("name", "versionCode", "versionName"):
        marker = " %s='" % key
        at = line.find(marker)
        if at >= 0:
            start = at + len(marker)
            fields[key] = line[start:line.find("'", start)]
    if "name" not in fields:
        return None
    return fields["name"], fields.get("versionName", ""), fields.get("versionCode", "0")


def copy_file(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)
