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

In a folder of 3,000 files, in each of the three views: the keys scroll the
list after End as before it; another view or window width keeps the entry at
the top of the view in view; nothing scrolls sideways at the window's minimum
size; list rows drawn taller than their 38 px stay where the scrolling puts
them. The dialogs' masks leave the window's rounded corners transparent, and
Tab and Shift+Tab go round the confirmation's own buttons. The properties
dialog keeps the keys while it is open and gives them back to the list when
it closes; a view button and Enter in the path box do too, so End scrolls
without a click into the list. Names with leading and doubled blanks are
drawn with every blank, in all three views, in the properties and in the
delete question; a name with a line break stays on its card's one line. A
drag from the properties' text out over the mask leaves the dialog open,
and the entry's menu closes when the wheel scrolls the entries.

The native file chooser is a GTK window WebDriver cannot reach, so the run
answers the page's open-dialog calls itself: a script put into the page takes
the "plugin:dialog|open" messages off the page's channel to the host, records
their options and answers them from a queue the run fills. Every other message
still goes to the host, so the page's code and the bridge run unchanged. Screenshots go into DIR as e2e-files-*.png.
"""

import contextlib
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import WAIT, TOASTS, Checks, Run, nav_link, png_pixels, run_options, size_errors, checked, wait_view, temp_folder  # noqa: E402
from webdriver import ELEMENT_KEY, WebDriverError  # noqa: E402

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

SCROLL_BOX = """
const c = document.querySelector('.file-panel > .content');
return { top: c.scrollTop, max: c.scrollHeight - c.clientHeight,
         scrollWidth: c.scrollWidth, clientWidth: c.clientWidth };
"""

# The part of the content a person sees: below the list's header, which
# stays on top, down to the content's bottom edge.
VIEW_BOX = """
const c = document.querySelector('.file-panel > .content');
const box = c.getBoundingClientRect();
const head = c.querySelector('.list-head');
const view = { top: head ? head.getBoundingClientRect().bottom : box.top, bottom: box.top + c.clientHeight };
"""

# The name of the first entry with a pixel in view.
TOP_ENTRY = VIEW_BOX + """
for (const el of c.querySelectorAll('.entry')) {
  const r = el.getBoundingClientRect();
  if (r.bottom > view.top + 1 && r.top < view.bottom) return el.querySelector('.entry-name').textContent;
}
return null;
"""

# Whether the entry of that name is drawn whole inside the view.
IN_VIEW = VIEW_BOX + """
const el = [...c.querySelectorAll('.entry')].find((e) => e.querySelector('.entry-name').textContent === arguments[0]);
if (!el) return false;
const r = el.getBoundingClientRect();
return r.top >= view.top - 1 && r.bottom <= view.bottom + 1;
"""

# Where the drawn list rows leave part of the view empty or follow each
# other out of order; none when they cover it.
ROWS_COVER_VIEW = VIEW_BOX + """
const rows = [...c.querySelectorAll('.list-body > .entry')].map((el) => el.getBoundingClientRect());
const faults = [];
if (!rows.length) return ['no rows drawn'];
if (rows[0].top > view.top + 1) faults.push(`empty above the first drawn row: ${view.top}..${rows[0].top}`);
const last = rows[rows.length - 1];
const end = c.scrollTop >= c.scrollHeight - c.clientHeight - 1;
if (last.bottom < view.bottom - 1 && !end) faults.push(`empty below the last drawn row: ${last.bottom}..${view.bottom}`);
for (let i = 1; i < rows.length; i += 1)
  if (Math.abs(rows[i].top - rows[i - 1].bottom) > 1) faults.push(`row ${i} at ${rows[i].top}, after ${rows[i - 1].bottom}`);
return faults;
"""

# The focused element: its label, whether it is in the confirmation, and
# whether it shows a focus ring.
FOCUSED = """
const el = document.activeElement;
const style = el ? getComputedStyle(el) : null;
return { label: el ? el.textContent.trim() : null,
         inDialog: !!(el && el.closest('.confirm-dialog')),
         ring: !!style && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 };
"""

# Where the focus is: its label and class, whether it is inside the
# properties dialog, and whether it is the list's scrolling content.
FOCUS = """
const el = document.activeElement;
return { label: el ? el.textContent.trim() : null, cls: el ? String(el.className) : null,
         inProperties: !!(el && el.closest('.properties-panel')),
         onContent: el === document.querySelector('.file-panel > .content') };
"""

# Every drawn name: its true text, the text as drawn (innerText follows the
# style sheet's collapsing of blanks) and its tooltip.
DRAWN_NAMES = """
return [...document.querySelectorAll('.entry .entry-name')].map((n) => (
  { text: n.textContent, drawn: n.innerText, title: n.closest('[title]')?.getAttribute('title') ?? null }));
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

        def pointer_at(x, y, down_and_up=True):
            """A press and release of the main button at the window's (x, y), as a mouse gives them."""
            steps = [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y}]
            if down_and_up:
                steps += [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
            s.cmd("POST", "/actions", {"actions": [
                {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
            s.cmd("DELETE", "/actions")

        # A place on the dialogs' masks, beside the centred panels.
        MASK_AT = (20, 300)

        def loaded_properties(what):
            """Waits until the properties dialog is open and done loading; answers what it shows."""
            return wait_view(s, what, lambda: s.execute(READ_PROPERTIES), lambda v: v and not v["loading"])

        def toast(text):
            return s.wait(f"the toast {text!r}", lambda: next((t for t in s.execute(TOASTS) if t[1] == text), None), WAIT)

        def close_notices():
            """Closes the notices of the steps before, as a user would: stacked, they stand over
            the toolbar for as long as the machine is slow. All at once, in the page, so one that
            times out meanwhile cannot be missed."""
            s.execute("document.querySelectorAll('.toast-close').forEach((b) => b.click());")
            s.wait("the notices to close", lambda: not s.execute(TOASTS), WAIT)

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

        def press_key(key, shift=False):
            keys = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
            if shift:
                keys = [{"type": "keyDown", "value": "\ue008"}] + keys + [{"type": "keyUp", "value": "\ue008"}]
            s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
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
            close_notices()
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
            pointer_at(*MASK_AT)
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
            close_notices()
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
            close_notices()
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
            close_notices()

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

        # The folder of long lists, made on the phone's own disk; the names
        # sort in the order of their numbers.
        LONG = 3000
        long_name = "文件 {:05d}.txt".format

        def make_long_folder():
            folder = os.path.join(storage, "Long")
            os.makedirs(folder, exist_ok=True)
            for i in range(LONG):
                with open(os.path.join(folder, long_name(i)), "w", encoding="utf-8") as f:
                    f.write(f"long {i}\n")
                os.utime(os.path.join(folder, long_name(i)), (1700000000 + i, 1700000000 + i))

        def view(mode):
            close_notices()
            s.find_all(f'.view-btn[data-view="{mode}"]')[0].click()
            s.wait(f"the {mode} view", lambda: s.execute(
                "return !!document.querySelector(arguments[0]);",
                ".list-head" if mode == "list" else f".entry-grid.is-{mode}"), WAIT)

        def scroll_box():
            return s.execute(SCROLL_BOX)

        def focus():
            return s.execute(FOCUS)

        def steady_scroll(what, test):
            """Waits until the content's scroll offset holds still (keys scroll
            smoothly) and test(box) holds; answers the box."""
            seen = []

            def still():
                box = scroll_box()
                seen.append(box["top"])
                return box if len(seen) > 2 and seen[-1] == seen[-2] == seen[-3] and test(box) else None
            try:
                return s.wait(what, still, WAIT)
            except WebDriverError as err:
                # Where the scrolling stopped and who had the keys tell a lost
                # key press from a scroll cut short.
                raise WebDriverError(f"{err}; box {scroll_box()}, offsets seen {seen[:3]}…{seen[-3:]},"
                                     f" focus {({k: v for k, v in focus().items() if k != 'label'})}") from None

        def open_long_folder():
            type_path("/sdcard/Long")
            settled("the folder of 3,000 files", lambda p: p["footer"] == f"{LONG} 个项目" and p["names"])
            to_top()

        def to_top():
            s.execute("document.querySelector('.file-panel > .content').scrollTop = 0;")
            steady_scroll("the top of the list", lambda b: b["top"] == 0)
            s.wait("the first files drawn", lambda: long_name(0) in page()["names"], WAIT)

        def keys_after_end():
            make_long_folder()
            open_long_folder()
            for mode in ("grid", "compact", "list"):
                view(mode)
                to_top()
                pointer(entry(long_name(1)))
                press_key("\ue010")  # End
                end = steady_scroll(f"End in the {mode} view", lambda b: b["top"] >= b["max"] - 1 and b["max"] > 0)
                assert long_name(LONG - 1) in page()["names"], page()["names"][-3:]
                shot(f"long-{mode}-end")
                press_key("\ue011")  # Home
                steady_scroll(f"Home after End in the {mode} view", lambda b: b["top"] == 0)
                assert long_name(0) in page()["names"], page()["names"][:3]
                press_key("\ue010")
                steady_scroll("End again", lambda b: b["top"] >= b["max"] - 1)
                press_key("\ue00e")  # PageUp
                up = steady_scroll(f"PageUp after End in the {mode} view", lambda b: b["top"] < end["top"] - 100)
                press_key("\ue013")  # ArrowUp
                arrow = steady_scroll(f"Up after PageUp in the {mode} view", lambda b: b["top"] < up["top"])
                press_key("\ue00f")  # PageDown
                steady_scroll(f"PageDown in the {mode} view", lambda b: b["top"] > arrow["top"])
                press_key("\ue015")  # ArrowDown
                steady_scroll(f"Down in the {mode} view", lambda b: b["top"] > arrow["top"] + 1)

        checks.run("in a folder of 3,000 files the keys scroll every view after End as before it", keys_after_end)

        def top_entry():
            return s.execute(TOP_ENTRY)

        def in_view(name):
            return s.execute(IN_VIEW, name)

        def set_window(width, height):
            s.cmd("POST", "/window/rect", {"width": width, "height": height})
            s.wait(f"a window of {width} × {height}",
                   lambda: s.execute("return [window.innerWidth, window.innerHeight];") == [width, height], WAIT)

        def place_by_entry():
            open_long_folder()
            view("list")
            kept = long_name(1621)
            row = s.execute("return document.querySelector('.list-body > .entry').getBoundingClientRect().height;")
            s.execute("document.querySelector('.file-panel > .content').scrollTop = arguments[0];", round(1621 * row))
            s.wait("the list scrolled to 1621", lambda: top_entry() == kept, WAIT)
            for step, change in (("grid", lambda: view("grid")), ("compact", lambda: view("compact")),
                                 ("list again", lambda: view("list"))):
                change()
                s.wait(f"{kept} in view in the {step} view", lambda: in_view(kept), WAIT)
            # Back in the view it came from without a scroll in between: at the top again.
            assert top_entry() == kept, top_entry()
            view("grid")
            s.wait(f"{kept} in view in the grid", lambda: in_view(kept), WAIT)
            shot("long-grid-kept")
            set_window(1500, 900)
            s.wait(f"{kept} in view in the wider window", lambda: in_view(kept), WAIT)
            set_window(1200, 650)
            s.wait(f"{kept} in view in the narrowed window", lambda: in_view(kept), WAIT)
            shot("long-grid-narrowed")

        checks.run("another view or window width keeps the entry at the top of the view in view", place_by_entry)

        def no_sideways_scrolling():
            assert s.execute("return [window.innerWidth, window.innerHeight];") == [1200, 650]
            wide = {}
            for mode in ("grid", "compact", "list"):
                view(mode)
                box = scroll_box()
                area = s.execute("const a = document.querySelector('.page-area'); return [a.scrollWidth, a.clientWidth];")
                if box["scrollWidth"] > box["clientWidth"] or area[0] > area[1]:
                    wide[mode] = {"content": [box["scrollWidth"], box["clientWidth"]], "page": area}
            shot("long-list-minimum")
            assert not wide, f"wider than their boxes at 1200 × 650: {wide}"

        checks.run("nothing scrolls sideways at the window's minimum size", no_sideways_scrolling)

        @contextlib.contextmanager
        def taller_list_rows():
            """Draws the list with a larger font, so every row grows past its
            38 px, while the block runs; gives the drawn row's height."""
            view("list")
            s.execute("""const style = document.createElement('style');
                style.id = 'e2e-large-rows';
                style.textContent = '.list-body .list-row { font-size: 30px !important; }';
                document.head.appendChild(style);""")
            try:
                row = s.wait("the rows to grow", lambda: (lambda h: h if h > 40 else None)(s.execute(
                    "return document.querySelector('.list-body > .entry').getBoundingClientRect().height;")), WAIT)
                # The page learns a row's new height with the next frame drawn.
                s.execute_async("const done = arguments[arguments.length - 1];"
                                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
                yield row
            finally:
                s.execute("document.getElementById('e2e-large-rows')?.remove();")

        def taller_rows():
            with taller_list_rows() as row:
                for index in (700, 2400):
                    s.execute("document.querySelector('.file-panel > .content').scrollTop = arguments[0];", round(index * row))
                    s.wait(f"{long_name(index)} at the top of the list", lambda: top_entry() == long_name(index), WAIT)
                    gaps = s.execute(ROWS_COVER_VIEW)
                    assert not gaps, f"rows {row} px high at {index}: {gaps}"
                pointer(entry(long_name(2400)))
                press_key("\ue010")
                steady_scroll("End with taller rows", lambda b: b["top"] >= b["max"] - 1)
                s.wait("the last file drawn at the bottom", lambda: in_view(long_name(LONG - 1)), WAIT)
                assert not s.execute(ROWS_COVER_VIEW)
                shot("long-list-taller-rows")

        checks.run("list rows drawn taller than 38 px stay where the scrolling puts them", taller_rows)

        def scroll_right_after_a_view_switch():
            # The list last drawn with taller rows: the page still holds their
            # height when the list comes back with rows of the usual size.
            with taller_list_rows():
                view("grid")
            to_top()
            # A scroll to the end that starts before the next frame, as an End
            # pressed at once after the click does: it must run to the end.
            s.execute_async("""const done = arguments[arguments.length - 1];
                document.querySelector('.view-btn[data-view="list"]').click();
                setTimeout(() => {
                  const c = document.querySelector('.file-panel > .content');
                  c.scrollTo({ top: c.scrollHeight, behavior: 'smooth' });
                  done(true);
                }, 0);""")
            steady_scroll("a scroll begun right after the list view button",
                          lambda b: b["top"] >= b["max"] - 1 and b["max"] > 0)
            assert long_name(LONG - 1) in page()["names"], page()["names"][-3:]

        checks.run("a scroll begun right after a view switch runs to its end", scroll_right_after_a_view_switch)

        def corner(name):
            """The window's top-left pixel in the screenshot `name`: outside the
            rounded frame, where the transparent window shows as black."""
            return png_pixels(os.path.join(out_dir, f"e2e-files-{name}.png"), rows_wanted=1)[0][0]

        def masks_and_focus():
            view("grid")
            to_top()
            shot("long-no-mask")
            bare = corner("long-no-mask")
            context_action(long_name(2), "delete").click()
            confirm_question("the delete question")
            focus = [s.execute(FOCUSED)]
            for shift in (False, False, True, True, True):
                press_key("\ue004", shift)  # Tab, Shift+Tab
                focus.append(s.execute(FOCUSED))
            labels = [f["label"] for f in focus]
            assert labels == ["取消", "确定", "取消", "确定", "取消", "确定"], focus
            assert all(f["inDialog"] and f["ring"] for f in focus), focus
            shot("confirm-focus-ring")
            masked = corner("confirm-focus-ring")
            # The same mask with square corners darkens that pixel: the check can see a fault.
            s.execute("""const style = document.createElement('style');
                style.id = 'e2e-square-mask';
                style.textContent = '.confirm-backdrop { border-radius: 0 !important; }';
                document.head.appendChild(style);""")
            shot("confirm-square-mask")
            s.execute("document.getElementById('e2e-square-mask').remove();")
            square = corner("confirm-square-mask")
            press_key("\ue00c")
            s.wait("the question to close", lambda: s.execute(READ_CONFIRM) is None, WAIT)
            context_action(long_name(2), "properties").click()
            loaded_properties("the properties of a long folder's file")
            shot("properties-mask")
            props = corner("properties-mask")
            s.find_all(".properties-close")[0].click()
            s.wait("the properties to close", lambda: s.execute(READ_PROPERTIES) is None, WAIT)
            assert square != bare, f"a square mask leaves the corner as it was ({square}): the screenshot cannot tell"
            assert masked == bare and props == bare, f"corner: bare {bare}, confirmation {masked}, properties {props}"

        checks.run("the dialogs' masks keep the window's corners; Tab stays on the confirmation's buttons", masks_and_focus)

        def properties_keep_the_keys():
            view("grid")
            to_top()
            context_action(long_name(2), "properties").click()
            loaded_properties("the properties of a long folder's file")
            seen = [focus()]
            try:
                for shift in (False, False, False, False, True, True):
                    press_key("\ue004", shift)  # Tab ×4, then Shift+Tab
                    seen.append(focus())
                shot("properties-focus")
                assert all(f["inProperties"] for f in seen), seen
                press_key("\ue00c")  # Escape
                s.wait("the properties to close", lambda: s.execute(READ_PROPERTIES) is None, WAIT)
            finally:
                # A dialog left open would stand over the next checks.
                s.execute("document.querySelector('.properties-close')?.click();")
            assert focus()["onContent"], focus()
            press_key("\ue010")  # End
            steady_scroll("End after the properties closed", lambda b: b["top"] >= b["max"] - 1 and b["max"] > 0)

        checks.run("the properties dialog keeps Tab inside and gives the keys back to the list", properties_keep_the_keys)

        def keys_after_view_button_and_enter():
            open_long_folder()
            press_key("\ue010")
            steady_scroll("End right after Enter in the path box", lambda b: b["top"] >= b["max"] - 1 and b["max"] > 0)
            for mode in ("list", "compact", "grid"):
                to_top()
                s.execute("document.activeElement?.blur();")
                view(mode)
                press_key("\ue010")
                steady_scroll(f"End right after the {mode} view button", lambda b: b["top"] >= b["max"] - 1 and b["max"] > 0)
                assert long_name(LONG - 1) in page()["names"], page()["names"][-3:]
                shot(f"keys-after-{mode}-button")

        checks.run("a view button and Enter in the path box leave the keys with the list", keys_after_view_button_and_enter)

        SPACED = [" leading space.txt", "two  spaces.txt"]

        def names_with_their_spaces():
            folder = os.path.join(storage, "Spaces")
            os.makedirs(folder, exist_ok=True)
            for name in SPACED:
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(f"{name}\n")
            type_path("/sdcard/Spaces")
            settled("the folder of spaced names", lambda p: p["footer"] == f"{len(SPACED)} 个项目" and p["names"])
            for mode in ("grid", "compact", "list"):
                view(mode)
                drawn = s.execute(DRAWN_NAMES)
                assert sorted(d["text"] for d in drawn) == sorted(SPACED), drawn
                assert all(d["drawn"] == d["text"] == d["title"] for d in drawn), f"{mode}: {drawn}"
                shot(f"spaced-{mode}")
            context_action("two  spaces.txt", "properties").click()
            loaded_properties("the properties of a spaced name")
            shown = s.execute("const n = document.querySelector('.properties-name');"
                              "return [n.textContent, n.innerText, n.getAttribute('title')];")
            assert shown == ["two  spaces.txt"] * 3, shown
            shot("spaced-properties")
            press_key("\ue00c")
            s.wait("the properties to close", lambda: s.execute(READ_PROPERTIES) is None, WAIT)

        checks.run("names are drawn with every blank they have, in every view and in the properties", names_with_their_spaces)
        # Three names that differ only in their blanks and a line break.
        LOOKALIKES = ["a   b   c.txt", "a b c.txt", "two\nlines.txt"]

        def lookalike_names():
            folder = os.path.join(storage, "Lookalikes")
            os.makedirs(folder, exist_ok=True)
            for name in LOOKALIKES:
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write("x\n")
            type_path("/sdcard/Lookalikes")
            settled("the folder of look-alike names", lambda p: p["footer"] == f"{len(LOOKALIKES)} 个项目" and p["names"])
            # The delete question names the very file, every blank drawn.
            for name in ("a   b   c.txt", "a b c.txt"):
                context_action(name, "delete").click()
                confirm_question(f"the question for {name!r}")
                drawn = s.execute("return document.querySelector('.confirm-message').innerText;")
                assert drawn == f"确认删除 {name} 吗？此操作不可撤销。", repr(drawn)
                if name == LOOKALIKES[0]:
                    shot("delete-spaced-name")
                press_key("\ue00c")
                s.wait("the question to close", lambda: s.execute(READ_CONFIRM) is None, WAIT)
            assert sorted(os.listdir(folder)) == sorted(LOOKALIKES), os.listdir(folder)
            # A line break in a name: one line on the card, the true name in its tooltip.
            for mode in ("grid", "compact"):
                view(mode)
                cards = s.execute("""return [...document.querySelectorAll('.entry-card')].map((c) => {
                    const n = c.querySelector('.entry-name');
                    return { drawn: n.innerText, title: c.getAttribute('title'),
                             height: n.getBoundingClientRect().height, card: c.getBoundingClientRect().height };
                  });""")
                by_title = {c["title"]: c for c in cards}
                odd, plain = by_title["two\nlines.txt"], by_title["a b c.txt"]
                assert odd["drawn"] == "two↵lines.txt", odd
                assert odd["height"] == plain["height"] and odd["card"] == plain["card"], (odd, plain)
                shot(f"line-break-{mode}")
            context_action("two↵lines.txt", "properties").click()
            props = loaded_properties("the properties of the name with a line break")
            assert props["name"] == "two\nlines.txt", props

        checks.run("look-alike names: the delete question keeps every blank, a line break stays on the card's line",
                   lookalike_names)

        def drag_from_the_properties_text():
            # The properties of the name with a line break are open. A press on
            # the name, dragged out over the mask and released there, selects
            # text and leaves the dialog open; a press and release on the mask closes it.
            name_el = s.find_all(".properties-name")[0]
            steps = [{"type": "pointerMove", "origin": {ELEMENT_KEY: name_el.id}, "x": 0, "y": 0},
                     {"type": "pointerDown", "button": 0},
                     {"type": "pointerMove", "origin": "viewport", "x": MASK_AT[0], "y": MASK_AT[1], "duration": 100},
                     {"type": "pointerUp", "button": 0}]
            s.cmd("POST", "/actions", {"actions": [
                {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
            s.cmd("DELETE", "/actions")
            assert s.execute(READ_PROPERTIES) is not None, "a drag from the name closed the properties"
            shot("properties-after-drag")
            pointer_at(*MASK_AT)
            s.wait("the properties to close on the mask", lambda: s.execute(READ_PROPERTIES) is None, WAIT)

        checks.run("only a press and release both on the mask close the properties", drag_from_the_properties_text)

        def menu_closes_on_scroll():
            open_long_folder()
            view("grid")
            context_action(long_name(2), "properties")
            # The wheel over the entries, as the user turns it under the open menu.
            target = entry(long_name(9))
            s.cmd("POST", "/actions", {"actions": [{"type": "wheel", "id": "wheel", "actions": [
                {"type": "scroll", "origin": {ELEMENT_KEY: target.id}, "x": 0, "y": 0, "deltaX": 0, "deltaY": 400}]}]})
            s.cmd("DELETE", "/actions")
            steady_scroll("the wheel's scroll", lambda b: b["top"] > 0)
            s.wait("the menu to close", lambda: s.execute("return !document.querySelector('.files-context-menu');"), WAIT)

        checks.run("the entry's menu closes when the entries scroll under it", menu_closes_on_scroll)
    shutil.rmtree(pc, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
