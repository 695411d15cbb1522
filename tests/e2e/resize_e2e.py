#!/usr/bin/python3
"""End-to-end run of the file page's views while the window changes size.

    /usr/bin/python3 tests/e2e/resize_e2e.py --program build/quorveladbtool [--out DIR]

A window manager (openbox) runs on the private X server, so a double click
on the title bar maximizes the window and another restores it, as on a
desktop; a resize by steps stands for dragging the window's edge. In a
folder of 3,000 files scrolled down, in the grid, the compact grid and the
list, the content must never be drawn empty while the width changes.

How a frame is caught: the page learns of a new width from a resize
observer, which the browser calls while it draws a frame, after that frame's
scroll events and before it paints. A second observer on the content,
added after the page's own, is called in the same round after them, so it
sees the content as that frame paints it: which entries are drawn, and
where. Each such frame is checked for a part of the view that no drawn entry
covers. (An animation frame runs before the frame's layout and its resize
observers, so what it sees of a new size is not what is painted.)
Screenshots e2e-resize-*.png go into DIR (default: the program's folder).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import WAIT, Checks, Run, checked, nav_link, run_options  # noqa: E402
from webdriver import ELEMENT_KEY  # noqa: E402

LONG = 3000
long_name = "文件 {:05d}.txt".format

# Put into the page's own world (as a script element), so its observer is
# one of the page's document's, made after the page's own. Each sample: the
# part of the view (below the list's sticky header) left uncovered by the
# drawn entries above and below them, and the entries a row. Kept in the
# document element's data-frame-watch attribute as JSON.
FRAME_WATCH = """
const seam = document.createElement('script');
seam.textContent = `(() => {
  window.__frameWatch?.stop();
  const root = document.documentElement;
  const content = document.querySelector('.file-panel > .content');
  const watch = { samples: 0, resized: 0, perRow: [], widths: [], faults: [] };
  const save = () => root.setAttribute('data-frame-watch', JSON.stringify(watch));
  const perRow = () => {
    const grid = content.querySelector('.entry-grid');
    const m = grid && /repeat\\\\((\\\\d+)/.exec(grid.style.gridTemplateColumns);
    return m ? Number(m[1]) : 1;
  };
  const sample = (when) => {
    const box = content.getBoundingClientRect();
    const head = content.querySelector('.list-head');
    const top = head ? head.getBoundingClientRect().bottom : box.top;
    const bottom = box.top + content.clientHeight;
    let first = Infinity;
    let last = -Infinity;
    for (const el of content.querySelectorAll('.entry')) {
      const r = el.getBoundingClientRect();
      if (r.bottom <= top || r.top >= bottom) continue;
      first = Math.min(first, r.top);
      last = Math.max(last, r.bottom);
    }
    const atEnd = content.scrollTop >= content.scrollHeight - content.clientHeight - 1;
    const above = first === Infinity ? bottom - top : Math.max(0, first - top);
    const below = last === -Infinity ? bottom - top : Math.max(0, bottom - last);
    watch.samples += 1;
    if (when === 'resize') watch.resized += 1;
    const n = perRow();
    if (watch.perRow[watch.perRow.length - 1] !== n) watch.perRow.push(n);
    if (watch.widths[watch.widths.length - 1] !== content.clientWidth) watch.widths.push(content.clientWidth);
    // The grid's margins and gaps are at most 18 px. An animation frame
    // runs before the frame's layout and its resize observers: what it sees
    // of a new size is not what that frame paints, so it only counts frames.
    if (when === 'resize' && (above > 30 || (below > 30 && !atEnd))) {
      watch.faults.push({ when, at: Math.round(performance.now()), width: content.clientWidth, perRow: n,
                          scrollTop: content.scrollTop, above: Math.round(above), below: Math.round(below),
                          drawn: content.querySelectorAll('.entry').length });
    }
    save();
  };
  const observer = new ResizeObserver(() => sample('resize'));
  observer.observe(content);
  let running = true;
  const frame = () => {
    if (!running) return;
    sample('frame');
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__frameWatch = { stop: () => { running = false; observer.disconnect(); } };
  save();
})();`;
document.head.appendChild(seam);
"""

READ_WATCH = "return JSON.parse(document.documentElement.getAttribute('data-frame-watch') || 'null');"
STOP_WATCH = """
const seam = document.createElement('script');
seam.textContent = 'window.__frameWatch?.stop();';
document.head.appendChild(seam);
"""
# Two animation frames: whatever the last size change brought is drawn.
TWO_FRAMES = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


def main():
    opts, out_dir = run_options()
    checks = Checks()
    run = Run(opts.program, out_dir, ["pixel"], window_manager=True)
    with checked(run, checks):
        s = run.start()
        storage = os.path.join(run.devices_info["devices"][0]["root"], "storage", "emulated", "0")
        folder = os.path.join(storage, "Long")
        os.makedirs(folder, exist_ok=True)
        for i in range(LONG):
            with open(os.path.join(folder, long_name(i)), "w", encoding="utf-8") as f:
                f.write(f"long {i}\n")

        def footer():
            return s.execute("return (document.querySelector('.file-footer') || {}).textContent || '';")

        nav_link(s, "文件管理").click()
        s.wait("the file page's first listing", lambda: footer().strip().endswith("个项目") and s.execute(
            "return document.querySelectorAll('.entry').length > 0;"), WAIT)
        box = s.find_all(".path-box")[0]
        s.execute("arguments[0].value = arguments[1];"
                  "arguments[0].dispatchEvent(new Event('input', { bubbles: true }));", {ELEMENT_KEY: box.id}, "/sdcard/Long")
        s.cmd("POST", f"/element/{box.id}/value", {"text": "\ue007"})
        s.wait("the folder of 3,000 files", lambda: footer().strip() == f"{LONG} 个项目", WAIT)

        def inner_size():
            return s.execute("return [window.innerWidth, window.innerHeight];")

        def maximized():
            return s.execute("return (document.querySelector('.win-toggle') || {}).title;") != "最大化"

        def double_click_title_bar():
            title = s.find_all(".titlebar-title")[0]
            steps = [{"type": "pointerMove", "origin": {ELEMENT_KEY: title.id}, "x": 0, "y": 0}]
            steps += [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}] * 2
            s.cmd("POST", "/actions", {"actions": [
                {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
            s.cmd("DELETE", "/actions")

        def watched(what, change):
            """Runs change() with the frames watched; answers the record once
            two more frames are drawn after it."""
            s.execute(FRAME_WATCH)
            s.wait("the frame watch", lambda: s.execute(READ_WATCH), WAIT)
            change()
            s.execute_async(TWO_FRAMES)
            record = s.execute(READ_WATCH)
            s.execute(STOP_WATCH)
            print(f"       {what}: {record['samples']} frames ({record['resized']} resized), "
                  f"widths {record['widths']}, entries a row {record['perRow']}, "
                  f"{len(record['faults'])} with part of the view empty", flush=True)
            return record

        def scrolled_down(mode):
            s.find_all(f'.view-btn[data-view="{mode}"]')[0].click()
            s.wait(f"the {mode} view", lambda: s.execute(
                "return !!document.querySelector(arguments[0]);",
                ".list-head" if mode == "list" else f".entry-grid.is-{mode}"), WAIT)
            s.execute("const c = document.querySelector('.file-panel > .content');"
                      "c.scrollTop = Math.round(c.scrollHeight * 0.6);")
            s.execute_async(TWO_FRAMES)

        def faults_of(record, what, grid):
            """What the record shows wrong, as texts."""
            if record["resized"] == 0:
                return [f"{what}: no frame with another size was seen: {record}"]
            if grid and len(record["perRow"]) < 2:
                # The check would not have seen what it is for: another number of cards a row.
                return [f"{what}: the entries a row never changed: {record['perRow']}"]
            if record["faults"]:
                return [f"{what}: {len(record['faults'])} frames with part of the view empty: {record['faults'][:4]}"]
            return []

        def never_blank(mode):
            grid = mode != "list"
            scrolled_down(mode)
            start = inner_size()
            assert not maximized(), "the window starts maximized"
            errors = []
            record = watched(f"{mode}, maximize", lambda: (double_click_title_bar(), s.wait(
                "the maximized window", lambda: maximized() and inner_size() != start, WAIT)))
            run.shot(f"resize-{mode}-maximized")
            errors += faults_of(record, f"{mode}, maximize", grid)
            record = watched(f"{mode}, restore", lambda: (double_click_title_bar(), s.wait(
                "the restored window", lambda: not maximized() and inner_size() == start, WAIT)))
            errors += faults_of(record, f"{mode}, restore", grid)

            def drag_the_edge():
                width, height = start
                for step in list(range(1, 7)) + list(range(5, -1, -1)):
                    wanted = width + 50 * step
                    s.cmd("POST", "/window/rect", {"width": wanted, "height": height})
                    s.wait(f"a window {wanted} px wide", lambda: inner_size()[0] == wanted, WAIT)

            record = watched(f"{mode}, resized by steps", drag_the_edge)
            run.shot(f"resize-{mode}-steps")
            errors += faults_of(record, f"{mode}, resized by steps", grid)
            assert not errors, "; ".join(errors)

        for mode in ("grid", "compact", "list"):
            checks.run(f"the {mode} view is never drawn empty while the window is maximized, restored and resized",
                       lambda mode=mode: never_blank(mode))
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
