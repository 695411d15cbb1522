#!/usr/bin/python3
"""End-to-end run of the file page on the real program with one fake phone.

    /usr/bin/python3 tests/e2e/files_e2e.py --program build/quorveladbtool [--out DIR]

Drives the page like a person would: opens "文件管理" from the sidebar, enters a
folder with a double click, copies a file to the PC and back into another
folder, reads its properties, and deletes it after the page's own confirmation
(refused first with 取消 and with Escape, which must leave the file alone).
A context menu opened at the window's corner stays inside the window, and a
folder named "report " beside "report" is the one that opens, refreshes and
loses the file deleted in it. Every step is checked on the fake phone's own
folder and on the PC's files, byte for byte.

The native file chooser is a GTK window WebDriver cannot reach, so the run
answers the page's open-dialog calls itself: a script put into the page takes
the "plugin:dialog|open" messages off the page's channel to the host, records
their options and answers them from a queue the run fills. Every other message
still goes to the host, so the page's code and the bridge run unchanged. Screenshots go into DIR as e2e-files-*.png.
"""

import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import WAIT, TOASTS, Checks, Run, nav_link, run_options, size_errors, checked, wait_view, temp_folder  # noqa: E402
from webdriver import ELEMENT_KEY  # noqa: E402

# WebDriver's scripts run in a world of their own, apart from the page's
# globals, so the seam goes in as a script element (which runs in the page's
# world) and talks to the run through attributes of the document element:
# data-dialog-answers (a JSON list the run fills) and data-dialog-asked (the
# options of every dialog the page asked for).
DIALOG_SEAM = """
const seam = document.createElement('script');
seam.textContent = `(() => {
  const root = document.documentElement;
  const channel = window.webkit.messageHandlers.quorvel;
  // Held, so the engine keeps this very object (and its postMessage below)
  // as the page's channel instead of handing out a fresh one later.
  window.__dialogSeamChannel = channel;
  const forward = channel.postMessage.bind(channel);
  const read = (key) => JSON.parse(root.getAttribute(key) || '[]');
  channel.postMessage = (text) => {
    const msg = JSON.parse(text);
    if (msg.cmd !== 'plugin:dialog|open') return forward(text);
    const answers = read('data-dialog-answers');
    const asked = read('data-dialog-asked');
    asked.push(msg.args.options);
    const ok = answers.length ? answers.shift() : null;
    root.setAttribute('data-dialog-answers', JSON.stringify(answers));
    root.setAttribute('data-dialog-asked', JSON.stringify(asked));
    setTimeout(() => window.__quorvelReceive({ id: msg.id, ok }), 0);
  };
  root.setAttribute('data-dialog-seam', '1');
})();`;
document.head.appendChild(seam);
return document.documentElement.getAttribute('data-dialog-seam') === '1';
"""

READ_PAGE = """
const text = (el) => (el ? el.textContent.trim() : null);
return {
  heading: text(document.querySelector('.page-area h1')),
  path: (document.querySelector('.path-box') || {}).value,
  names: [...document.querySelectorAll('.entry .entry-name')].map((e) => e.textContent),
  selected: [...document.querySelectorAll('.entry.is-selected .entry-name')].map((e) => e.textContent),
  footer: text(document.querySelector('.file-footer')),
  loading: !!document.querySelector('.refresh-dir-icon.is-spinning'),
  busy: !!(document.querySelector('.upload-btn') || {}).disabled,
};
"""

READ_CONFIRM = """
const dialog = document.querySelector('.confirm-dialog');
if (!dialog) return null;
return { title: dialog.querySelector('.confirm-title').textContent.trim(),
         message: dialog.querySelector('.confirm-message').textContent,
         buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent.trim()),
         focused: document.activeElement ? document.activeElement.textContent.trim() : null,
         menu: !!document.querySelector('.files-context-menu') };
"""

READ_PROPERTIES = """
const panel = document.querySelector('.properties-panel');
if (!panel) return null;
const lines = {};
for (const l of panel.querySelectorAll('.properties-line'))
  lines[l.querySelector('.properties-label').textContent.trim()] = l.querySelector('.properties-value').textContent.trim();
return { name: panel.querySelector('.properties-name').textContent, lines,
         loading: getComputedStyle(panel.querySelector('.properties-loading')).display !== 'none' };
"""

# [width, height] the style sheet gives; None leaves a side free.
PAGE_SIZES = {
    ".quick-panel": (176, None),
    ".quick-item": (None, 36),
    ".toolbar": (None, 50),
    ".file-footer": (None, 34),
    ".tool-btn": (28, 28),
    ".path-box": (None, 30),
    ".action-btn": (None, 30),
    ".entry-card": (108, 110),
    ".entry-card .entry-icon": (42, 42),
}

NOTES = "Shopping list\nmilk\neggs\n"  # /sdcard/Download/notes.txt of the pixel profile


def main():
    opts, out_dir = run_options()

    pc = temp_folder("quorvel-files-e2e-pc-")
    checks = Checks()
    run = Run(opts.program, out_dir, ["pixel"])
    with checked(run, checks):
        s = run.start()
        storage = os.path.join(run.devices_info["devices"][0]["root"], "storage", "emulated", "0")

        def page():
            return s.execute(READ_PAGE)

        def shot(name):
            run.shot(f"files-{name}")

        def settled(what, test):
            """Waits until no listing runs and test(page) holds; answers the page."""
            return wait_view(s, what, page, lambda p: not p["loading"] and test(p))

        def entry(name):
            for el in s.find_all(".entry"):
                if s.execute("return arguments[0].querySelector('.entry-name').textContent", {ELEMENT_KEY: el.id}) == name:
                    return el
            raise AssertionError(f"no entry {name!r} in {page()['names']}")

        def pointer(el, clicks=1):
            """Clicks like a mouse does (so a double click is a real dblclick)."""
            steps = [{"type": "pointerMove", "origin": {ELEMENT_KEY: el.id}, "x": 0, "y": 0}]
            for _ in range(clicks):
                steps += [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
            s.cmd("POST", "/actions", {"actions": [
                {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
            s.cmd("DELETE", "/actions")

        def loaded_properties(what):
            """Waits until the properties dialog is open and done loading; answers what it shows."""
            return wait_view(s, what, lambda: s.execute(READ_PROPERTIES), lambda v: v and not v["loading"])

        def toast(text):
            return s.wait(f"the toast {text!r}", lambda: next((t for t in s.execute(TOASTS) if t[1] == text), None), WAIT)

        def answer_dialog(value):
            s.execute("""const root = document.documentElement;
                const answers = JSON.parse(root.getAttribute('data-dialog-answers') || '[]');
                answers.push(arguments[0]);
                root.setAttribute('data-dialog-answers', JSON.stringify(answers));""", value)

        def asked():
            return json.loads(s.execute("return document.documentElement.getAttribute('data-dialog-asked') || '[]';"))

        def right_click(el):
            """A right-click at the middle of the element: the press, then the menu event. The
            driver's pointer actions give no context-menu event, so both are sent from here."""
            return s.execute("""const el = arguments[0];
                const box = el.getBoundingClientRect();
                const at = { bubbles: true, cancelable: true, button: 2,
                             clientX: Math.round(box.left + box.width / 2), clientY: Math.round(box.top + box.height / 2) };
                el.dispatchEvent(new MouseEvent('mousedown', at));
                el.dispatchEvent(new MouseEvent('contextmenu', at));
                return [at.clientX, at.clientY];""", {ELEMENT_KEY: el.id})

        def context_action(name, key):
            at = right_click(entry(name))
            item = s.wait_for(f'.files-context-menu [data-key="{key}"]', WAIT)
            box = s.execute("const b = document.querySelector('.files-context-menu').getBoundingClientRect();"
                            "return [b.left, b.top, b.width, b.height, window.innerWidth, window.innerHeight]"
                            ".map(Math.round);")
            # At the pointer, unless that would put part of it outside the window.
            wanted = [max(0, min(at[0], box[4] - box[2])), max(0, min(at[1], box[5] - box[3]))]
            assert box[:2] == wanted, f"the menu is at {box[:2]}, the pointer at {at}, wanted at {wanted}: {box}"
            return item

        def confirm_question(what):
            return wait_view(s, what, lambda: s.execute(READ_CONFIRM), lambda v: v is not None)

        def no_browser_box():
            try:
                text = s.cmd("GET", "/alert/text")
            except Exception:  # noqa: BLE001 - "no such alert" is the answer wanted
                return
            raise AssertionError(f"the browser's own box is open: {text!r}")

        def press_key(key):
            s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
            s.cmd("DELETE", "/actions")

        def type_path(text):
            """Puts the text into the path box and presses Enter there. The text goes in as an
            input event: typed keys lose their case under the private X server."""
            box = s.find_all(".path-box")[0]
            s.execute("arguments[0].value = arguments[1];"
                      "arguments[0].dispatchEvent(new Event('input', { bubbles: true }));", {ELEMENT_KEY: box.id}, text)
            s.cmd("POST", f"/element/{box.id}/value", {"text": "\ue007"})

        def open_page():
            link = nav_link(s, "文件管理")
            link.click()
            p = settled("the file page's first listing", lambda p: p["heading"] == "文件互传" and p["names"])
            assert s.execute(DIALOG_SEAM), "the dialog answers could not be put into the page"
            assert p["path"] in ("/storage/emulated/0", "/storage/self/primary", "/sdcard"), p
            for name in ("Download", "DCIM", "Documents", "Music"):
                assert name in p["names"], p
            assert p["footer"] == f"{len(p['names'])} 个项目", p
            shot("sdcard")

        checks.run("the sidebar opens the file page in the phone's internal storage", open_page)

        def layout():
            errors = size_errors(s, PAGE_SIZES)
            assert not errors, "; ".join(errors)

        checks.run("the page has the sizes of its style sheet", layout)

        def enter_download():
            pointer(entry("Download"), clicks=2)
            p = settled("the Download folder", lambda p: p["path"].endswith("/Download"))
            for name in ("notes.txt", "old.log", "report 2024.pdf"):
                assert name in p["names"], p
            shot("download")

        checks.run("a double click enters a folder", enter_download)

        def export_file():
            entry("notes.txt").click()
            s.wait("notes.txt selected", lambda: page()["selected"] == ["notes.txt"], WAIT)
            answer_dialog(pc)
            s.find_all(".download-btn")[0].click()
            t = toast("已导出 notes.txt")
            assert "is-success" in t[0], t
            assert asked()[-1] == {"title": "选择导出到电脑的目录", "multiple": False, "directory": True}, asked()
            with open(os.path.join(pc, "notes.txt"), encoding="utf-8") as f:
                assert f.read() == NOTES
            assert sorted(os.listdir(pc)) == ["notes.txt"], os.listdir(pc)
            shot("exported")

        checks.run("传出 copies the selected file to the chosen PC folder", export_file)

        def push_back():
            type_path("/sdcard/Music")
            settled("the Music folder", lambda p: p["path"].endswith("/Music"))
            answer_dialog([os.path.join(pc, "notes.txt")])
            s.find_all(".upload-btn")[0].click()
            toast("已传入 1 个项目")
            assert asked()[-1] == {"title": "选择要传入设备的文件", "multiple": True, "directory": False}, asked()
            p = settled("the pushed file in the listing", lambda p: "notes.txt" in p["names"] and not p["busy"])
            assert p["path"].endswith("/Music"), p
            with open(os.path.join(storage, "Music", "notes.txt"), encoding="utf-8") as f:
                assert f.read() == NOTES
            shot("pushed")

        checks.run("传入 copies the PC file into the shown folder", push_back)

        def properties():
            context_action("notes.txt", "properties").click()
            props = loaded_properties("the properties")
            assert props["name"] == "notes.txt", props
            assert props["lines"]["大小："] == f"{len(NOTES.encode())} B", props
            assert props["lines"]["权限："].startswith("-rw"), props
            assert props["lines"]["修改："] not in ("--", "加载中..."), props
            shot("properties")
            s.find_all(".properties-close")[0].click()
            s.wait("the properties to close", lambda: s.execute(READ_PROPERTIES) is None, WAIT)

        checks.run("属性 shows the file's size, permissions and time", properties)

        def folder_properties():
            type_path("/sdcard")
            settled("internal storage", lambda p: "Download" in p["names"])
            context_action("Download", "properties").click()
            props = loaded_properties("the folder's properties")
            assert props["name"] == "Download", props
            assert props["lines"]["大小："] not in ("--", "0 B"), props
            assert props["lines"]["权限："].startswith("d"), props
            s.execute("document.querySelector('.properties-mask').click();")
            s.wait("the properties to close", lambda: s.execute(READ_PROPERTIES) is None, WAIT)
            type_path("/sdcard/Music")
            settled("the Music folder", lambda p: "notes.txt" in p["names"])

        checks.run("属性 of a folder shows the size of its contents", folder_properties)

        def delete_confirmed():
            target = os.path.join(storage, "Music", "notes.txt")
            context_action("notes.txt", "delete").click()
            shown = confirm_question("the page's own confirmation")
            no_browser_box()
            assert shown == {"title": "确认删除", "message": "确认删除 notes.txt 吗？此操作不可撤销。",
                             "buttons": ["取消", "确定"], "focused": "取消", "menu": False}, shown
            shot("delete-confirm")
            s.find_all(".confirm-cancel")[0].click()
            s.wait("the question to close", lambda: s.execute(READ_CONFIRM) is None, WAIT)
            assert os.path.exists(target), "取消 deleted the file"

            context_action("notes.txt", "delete").click()
            confirm_question("the confirmation again")
            press_key("\ue00c")  # Escape
            s.wait("Escape to close the question", lambda: s.execute(READ_CONFIRM) is None, WAIT)
            assert os.path.exists(target), "Escape deleted the file"
            assert page()["names"] and "notes.txt" in page()["names"], page()

            context_action("notes.txt", "delete").click()
            confirm_question("the confirmation a third time")
            s.find_all(".confirm-ok")[0].click()
            t = toast("已删除 notes.txt")
            assert "is-warn" in t[0], t
            p = settled("the listing without the file", lambda p: "notes.txt" not in p["names"])
            assert p["selected"] == [], p
            assert not os.path.exists(target), "the file is still on the phone"
            assert os.path.exists(os.path.join(storage, "Download", "notes.txt")), "the original went too"
            shot("deleted")

        checks.run("删除 asks first and deletes only after OK", delete_confirmed)

        def views_and_menu():
            type_path("/sdcard/Download")
            settled("the Download folder", lambda p: "notes.txt" in p["names"])
            s.find_all('.view-btn[data-view="list"]')[0].click()
            s.wait_for(".list-head", WAIT)
            shot("list-view")
            s.find_all('.view-btn[data-view="compact"]')[0].click()
            s.wait_for(".entry-grid.is-compact", WAIT)
            context_action("report 2024.pdf", "export")
            labels = [e.text.strip() for e in s.find_all(".files-context-menu .context-label")]
            assert labels == ["导出文件到电脑", "属性", "删除"], labels
            shot("context-menu")
            s.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));")
            s.wait("the menu to close", lambda: not s.find_all(".files-context-menu"), WAIT)

        checks.run("the list and compact views and the context menu", views_and_menu)

        def refused_path():
            type_path("/sdcard/Download/notes.txt")
            t = toast("读取文件列表失败：目标路径不是文件夹或无法访问")
            assert "is-error" in t[0], t
            p = page()
            assert "old.log" in p["names"], p
            shot("not-a-folder")

        checks.run("a file typed into the path box is refused and the folder stays shown", refused_path)

        def dotted_and_unentered_paths():
            type_path("/sdcard/Download/..")
            t = toast("读取文件列表失败：路径含有 . 或 .. 片段，不支持当前操作")
            assert "is-error" in t[0], t
            assert "old.log" in page()["names"], page()
            shot("dotted-path")
            # Typed with a trailing blank and never entered: the upload goes where Enter would.
            box = s.find_all(".path-box")[0]
            s.execute("arguments[0].value = arguments[1];"
                      "arguments[0].dispatchEvent(new Event('input', { bubbles: true }));",
                      {ELEMENT_KEY: box.id}, "/sdcard/Download ")
            typed = os.path.join(pc, "typed upload.txt")
            with open(typed, "w", encoding="utf-8") as f:
                f.write("typed, never entered")
            answer_dialog([typed])
            s.find_all(".upload-btn")[0].click()
            toast("已传入 1 个项目")
            p = settled("the upload in Download", lambda p: "typed upload.txt" in p["names"] and not p["busy"])
            assert p["path"].endswith("/Download"), p
            with open(os.path.join(storage, "Download", "typed upload.txt"), encoding="utf-8") as f:
                assert f.read() == "typed, never entered"
            assert not os.path.exists(os.path.join(storage, "Download ")), "a folder with the blank appeared"
            shot("typed-upload")
            # Three notices now stand over the toolbar: closed, as a user would.
            # (All at once, in the page: one that times out meanwhile cannot be missed.)
            s.execute("document.querySelectorAll('.toast-close').forEach((b) => b.click());")
            s.wait("the notices to close", lambda: not s.execute(TOASTS), WAIT)

        checks.run("dots in a typed path are refused; an un-entered typed path is where uploads go",
                   dotted_and_unentered_paths)

        def menu_at_the_corner():
            s.find_all('.view-btn[data-view="list"]')[0].click()
            s.wait_for(".list-head", WAIT)
            view = s.execute("return [window.innerWidth, window.innerHeight];")
            # A right-click on the entry with the pointer a few pixels from the window's corner.
            at = [view[0] - 6, view[1] - 6]
            s.execute("""const el = arguments[0];
                const at = { bubbles: true, cancelable: true, button: 2, clientX: arguments[1], clientY: arguments[2] };
                el.dispatchEvent(new MouseEvent('mousedown', at));
                el.dispatchEvent(new MouseEvent('contextmenu', at));""", {ELEMENT_KEY: entry("old.log").id}, *at)
            s.wait_for('.files-context-menu [data-key="delete"]', WAIT)
            box = s.execute("const b = document.querySelector('.files-context-menu').getBoundingClientRect();"
                            "return [b.left, b.top, b.right, b.bottom].map(Math.round);")
            # Moved left and up just enough: its right and bottom edges on the window's.
            assert box[2] == view[0] and box[3] == view[1], f"the menu {box} in a window of {view}"
            assert box[0] < at[0] and box[1] < at[1], box
            shot("context-menu-corner")
            # Its last item can be reached: a click on it asks, a cancel keeps the file.
            s.find_all('.files-context-menu [data-key="delete"]')[0].click()
            assert confirm_question("the question from the corner menu")["message"] == "确认删除 old.log 吗？此操作不可撤销。"
            s.find_all(".confirm-cancel")[0].click()
            s.wait("the question to close", lambda: s.execute(READ_CONFIRM) is None, WAIT)
            assert os.path.exists(os.path.join(storage, "Download", "old.log"))
            s.find_all('.view-btn[data-view="grid"]')[0].click()

        checks.run("a context menu opened at the window's corner stays inside it", menu_at_the_corner)

        def twin_folders():
            # Twins that differ by a trailing blank, made on the phone's own disk.
            spaced, plain = os.path.join(storage, "report "), os.path.join(storage, "report")
            for folder, names in ((spaced, ("mine.txt", "keep.txt")), (plain, ("theirs.txt",))):
                os.makedirs(folder, exist_ok=True)
                for name in names:
                    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                        f.write(name)
            type_path("/sdcard")
            settled("internal storage with both folders", lambda p: {"report ", "report"} <= set(p["names"]))
            pointer(entry("report "), clicks=2)
            p = settled("the folder with the blank", lambda p: p["path"].endswith("/report "))
            assert sorted(p["names"]) == ["keep.txt", "mine.txt"], p
            s.find_all(".refresh-dir-btn")[0].click()
            p = settled("its refresh", lambda p: p["path"].endswith("/report ") and p["names"])
            assert sorted(p["names"]) == ["keep.txt", "mine.txt"], p
            s.find_all(".parent-dir-btn")[0].click()
            settled("back in internal storage", lambda p: "report " in p["names"])
            context_action("report ", "enter").click()
            p = settled("进入文件夹 of the folder with the blank", lambda p: p["path"].endswith("/report "))
            assert sorted(p["names"]) == ["keep.txt", "mine.txt"], p
            shot("twin-folder")
            context_action("mine.txt", "delete").click()
            confirm_question("the question for mine.txt")
            s.find_all(".confirm-ok")[0].click()
            toast("已删除 mine.txt")
            p = settled("the folder without the file", lambda p: p["names"] == ["keep.txt"])
            assert p["path"].endswith("/report "), p
            assert not os.path.exists(os.path.join(spaced, "mine.txt")), "mine.txt is still there"
            assert sorted(os.listdir(plain)) == ["theirs.txt"], os.listdir(plain)
            assert sorted(os.listdir(spaced)) == ["keep.txt"], os.listdir(spaced)

        checks.run("a folder named with a trailing blank opens, refreshes and deletes as listed", twin_folders)
    shutil.rmtree(pc, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
