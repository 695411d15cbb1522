#!/usr/bin/python3
"""How fast the file and app pages draw long lists in the real window.

    /usr/bin/python3 tests/e2e/page_paint_bench.py --program build/quorveladbtool [--rounds N] [--out DIR]
        [--part all|files|apps|huge|during-load]

Drives the real program through WebKitWebDriver (see harness.py) on the fake
phone "many" (3,000 files in /sdcard/Generated, 309 packages) and then on
"huge" (30,000 files in /sdcard/Huge), and prints, as the median of N rounds:
  - entering the big folder (list view): the time from the listing call to
    the first frame that shows its entries, against the time the bridge took
    to answer that call (both measured in the page), and the page's own
    addition in ms (the first less the second), which a slower bridge
    answer does not hide;
  - switching to the app page with its list cached: the time from the click
    on the sidebar to the first frame that shows the rows, against the route's
    own fade (0.18 s out + 0.18 s in) plus 100 ms;
  - the longest frame while scrolling the 3,000-entry list (list and grid
    views) and the 309-row app table, 200 px a frame, against 50 ms;
  - on "apps1000" (1,009 packages, every row shown and drawn), ticking and
    clearing the table's select-all box: the time from the click to the
    first frame drawn after the one that shows it in the rows in view,
    against the same for one row's checkbox, and the difference in frames
    of 60 Hz (goal: 2 or fewer); beside it the page script's part (the
    click and Vue's update), the time from its end to the start of the next
    frame (WebKit's style and layout, when its own timer runs them before
    the frame), and the time until every row, in view or not, is marked.
Apart (--part during-load, not in "all"): entering the 3,000-entry folder
while the program's first app-list load of the phone reads its labels,
against entering it after that load, both right after /sdcard was shown and
a second later; goal 1.50 or less. The machine's load average is printed
beside it.
A ratio at or under 1.00 meets its goal. Times are printed, never asserted:
the run fails only when a step cannot be done at all. Each phone is measured
once the app lists the program loads by itself on plugging in are read: that
load runs hundreds of adb and aapt processes (and the fake phone's sandboxed
shells, which a real phone runs on its own CPU), and on a virtual machine any
load on the other CPUs lengthens every frame of the page.
"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import WAIT, Run, nav_link, run_options, wait_view  # noqa: E402

APP_LOAD_WAIT = 600.0  # a cold load of 300 labels through aapt on the fake phone
BIG_APP_LOAD_WAIT = 3600.0  # a thousand labels on a busy machine
BIG_APP_ROWS = 1009
FRAME_MS = 1000 / 60
SELECT_ALL_GOAL_FRAMES = 2
FADE_GOAL_MS = 180 + 180 + 100
FRAME_GOAL_MS = 50.0
DURING_LOAD_GOAL = 1.50
# How long the user looks at /sdcard before entering the folder, in the second kind of entering.
LOOK_PAUSE_S = 1.0

# Put into the page's own world (WebDriver scripts run apart from it): times
# every bridge call from its message to its answer, and offers the measured
# steps as document events whose results land in data-bench-result.
SEAM = """
const seam = document.createElement('script');
seam.textContent = `(() => {
  const root = document.documentElement;
  const calls = new Map();
  const channel = window.webkit.messageHandlers.quorvel;
  window.__benchChannel = channel;
  const forward = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const msg = JSON.parse(text);
    calls.set(msg.id, { cmd: msg.cmd, sent: performance.now(), answered: null });
    return forward(text);
  };
  const receive = window.__quorvelReceive;
  window.__quorvelReceive = (message) => {
    const call = message && calls.get(message.id);
    if (call) call.answered = performance.now();
    if (call && call.resolve) {
      calls.delete(message.id);
      return 'err' in message ? call.reject(message.err) : call.resolve(message.ok);
    }
    return receive(message);
  };
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  // The time of the first frame after the one in which test() held: by then
  // the page has laid out and drawn what test() saw.
  async function paintedWhen(test) {
    for (;;) {
      await frame();
      if (test()) {
        await frame();
        return performance.now();
      }
    }
  }
  const lastCall = (cmd, since) =>
    [...calls.values()].filter((c) => c.cmd === cmd && c.sent >= since).pop();
  const text = (sel) => (document.querySelector(sel) || {}).textContent || '';
  const finish = (result) => root.setAttribute('data-bench-result', JSON.stringify(result));
  // A host call of the bench's own, numbered apart from the page's.
  let benchCalls = 0;
  const hostCall = (cmd, args) => new Promise((resolve, reject) => {
    const id = 1e9 + (benchCalls += 1);
    const call = { cmd, sent: performance.now(), answered: null, resolve, reject };
    calls.set(id, call);
    forward(JSON.stringify({ id, cmd, args }));
  });

  document.addEventListener('bench:folder', async (event) => {
    const { path, count } = event.detail;
    const box = document.querySelector('.path-box');
    const start = performance.now();
    box.value = path;
    box.dispatchEvent(new Event('input', { bubbles: true }));
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    const painted = await paintedWhen(() => text('.file-footer').trim() === count + ' 个项目'
      && document.querySelector('.entry') !== null);
    const call = lastCall('list_device_files', start);
    finish({ answer: call.answered - call.sent, paint: painted - call.sent,
             drawn: document.querySelectorAll('.entry').length,
             nodes: document.getElementsByTagName('*').length });
  });

  document.addEventListener('bench:apps', async (event) => {
    const link = [...document.querySelectorAll('.nav-link')].find((l) => l.textContent.trim() === '应用管理');
    const footer = event.detail.footer;
    const start = performance.now();
    link.click();
    const painted = await paintedWhen(() => text('.panel-footer').trim().startsWith(footer)
      && document.querySelector('.app-row') !== null);
    const drawn = document.querySelectorAll('.app-row').length;
    const nodes = document.getElementsByTagName('*').length;
    const faded = await paintedWhen(() => !document.querySelector('.fade-slide-enter-active, .fade-slide-leave-active'));
    finish({ paint: painted - start, faded: faded - start, drawn, nodes });
  });

  // One click on a checkbox of the app table: from the click to the first
  // frame after the one that shows it in the rows in view. The page
  // script's part is over when the microtasks the click queued (Vue's
  // update) have run; WebKit's own style and layout may follow before the
  // next frame starts, which then paints. Then, frame by frame, until the
  // given number of rows in all is marked selected (those out of view may
  // follow later).
  document.addEventListener('bench:check', async (event) => {
    const { selector, selected } = event.detail;
    const box = document.querySelector(selector);
    const start = performance.now();
    let script = null;
    box.click();
    queueMicrotask(() => { script = performance.now(); });
    await frame();
    const framed = performance.now();
    await frame();
    const painted = performance.now();
    const view = document.querySelector('.body-scroll').getBoundingClientRect();
    const inView = [...document.querySelectorAll('.app-row')].filter((row) => {
      const place = row.getBoundingClientRect();
      return place.bottom > view.top && place.top < view.bottom;
    });
    const marked = () => document.querySelectorAll('.app-row.is-selected').length;
    while (marked() !== selected) await frame();
    finish({ paint: painted - start, script: script - start, beforeFrame: framed - script,
             all: performance.now() - start, viewRows: inView.length,
             viewSelected: inView.filter((row) => row.classList.contains('is-selected')).length });
  });

  // Until the app lists the program loads by itself for a phone just
  // plugged in are read: the load's processes (and the fake phone's, which a
  // real phone runs on its own CPU) would otherwise share the machine.
  document.addEventListener('bench:quiet', async (event) => {
    const { serial } = event.detail;
    const start = performance.now();
    for (;;) {
      const progress = await hostCall('get_app_list_progress', { serial });
      const cache = await hostCall('get_app_list_cache_status', { serial });
      if (!progress.loading && cache.hasUserCache && cache.hasSystemCache) break;
      await new Promise((done) => setTimeout(done, 500));
    }
    finish({ waited: performance.now() - start });
  });

  document.addEventListener('bench:progress', async (event) => {
    finish(await hostCall('get_app_list_progress', { serial: event.detail.serial }));
  });

  document.addEventListener('bench:scroll', async (event) => {
    const { selector, step, frames } = event.detail;
    const el = document.querySelector(selector);
    el.scrollTop = 0;
    // The frames of the page at rest, for comparison: what the machine gives.
    let last = await frame();
    const idle = [];
    for (let i = 0; i < 30; i += 1) {
      const now = await frame();
      idle.push(now - last);
      last = now;
    }
    idle.sort((a, b) => a - b);
    let longest = 0;
    const gaps = [];
    for (let i = 0; i < frames; i += 1) {
      el.scrollTop += step;
      const now = await frame();
      gaps.push(now - last);
      longest = Math.max(longest, now - last);
      last = now;
      if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) break;
    }
    gaps.sort((a, b) => a - b);
    finish({ longest, frames: gaps.length, median: gaps[Math.floor(gaps.length / 2)],
             idle: idle[Math.floor(idle.length / 2)],
             over: gaps.filter((g) => g > ${FRAME_GOAL_MS}).length,
             drawn: el.querySelectorAll('.entry, .app-row').length });
  });
  root.setAttribute('data-bench-seam', '1');
})();`;
document.head.appendChild(seam);
return document.documentElement.getAttribute('data-bench-seam') === '1';
""".replace("${FRAME_GOAL_MS}", str(int(FRAME_GOAL_MS)))

START = """
document.documentElement.removeAttribute('data-bench-result');
document.dispatchEvent(new CustomEvent(arguments[0], { detail: arguments[1] }));
"""
RESULT = "return document.documentElement.getAttribute('data-bench-result');"
SETTLED_FILES = """
const spin = document.querySelector('.refresh-dir-icon.is-spinning');
return !spin && (document.querySelector('.file-footer') || {}).textContent;
"""
APP_FOOTER = "return (document.querySelector('.panel-footer') || {}).textContent || '';"
# 200 px a frame: a quick turn of the wheel.
SCROLL = {"step": 200, "frames": 120}


def measure(s, event, detail, timeout=WAIT * 8):
    s.execute(START, event, detail)
    return json.loads(wait_view(s, f"the {event} step", lambda: s.execute(RESULT), bool, timeout))


def files_page(s):
    nav_link(s, "文件管理").click()
    s.wait("the file page", lambda: s.execute(SETTLED_FILES), WAIT)
    assert s.execute(SEAM), "the measuring script could not be put into the page"


def enter_folder(s, path, count, pause=0):
    """One entering of the folder, from /sdcard, `pause` seconds after /sdcard
    was shown; answers the page's figures."""
    s.execute("""const box = document.querySelector('.path-box');
        box.value = '/sdcard'; box.dispatchEvent(new Event('input', { bubbles: true }));
        box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));""")
    s.wait("/sdcard", lambda: (s.execute(SETTLED_FILES) or "").strip() not in ("", f"{count} 个项目"), WAIT)
    if pause:
        time.sleep(pause)
    return measure(s, "bench:folder", {"path": path, "count": count})


def view(s, mode):
    s.execute(f"document.querySelector('.view-btn[data-view=\"{mode}\"]').click();")


def median(rows, key):
    return statistics.median(r[key] for r in rows)


def report(label, value, goal, extra=""):
    print(f"{label}: {value:.0f} ms against {goal:.0f} ms, ratio {value / goal:.2f}{extra}", flush=True)


def scroll_report(s, label, selector, rounds):
    frames = [measure(s, "bench:scroll", dict(SCROLL, selector=selector)) for _ in range(rounds)]
    report(f"{label}, longest frame", median(frames, "longest"), FRAME_GOAL_MS,
           extra=f" (median frame {median(frames, 'median'):.0f} ms, at rest {median(frames, 'idle'):.0f} ms;"
                 f" frames over 50 ms {max(f['over'] for f in frames)} of {frames[-1]['frames']})")


def folder_rounds(s, path, count, rounds, shot=None):
    view(s, "list")
    runs = [enter_folder(s, path, count) for _ in range(rounds)]
    report(f"entering {count} entries (list view), paint vs bridge answer", median(runs, "paint"), median(runs, "answer"),
           extra=f" (the page's own addition {statistics.median(r['paint'] - r['answer'] for r in runs):.0f} ms;"
                 f" entries drawn {runs[-1]['drawn']}, page elements {runs[-1]['nodes']})")
    if shot:
        for mode in ("list", "grid"):
            view(s, mode)
            scroll_report(s, f"scrolling {count} entries ({mode} view)", ".file-panel > .content", rounds)
            shot(f"bench-files-{mode}")


def app_rounds(s, rounds):
    # The first visit loads the list (labels through aapt); the rounds switch to it cached.
    nav_link(s, "应用管理").click()
    wait_view(s, "the whole app list", lambda: s.execute(APP_FOOTER),
              lambda t: t.startswith("共 205 个应用") and not s.execute(
                  "return document.querySelector('.cache-btn').disabled"), APP_LOAD_WAIT)
    switches = []
    for _ in range(rounds):
        nav_link(s, "设备总览").click()
        s.wait("the overview", lambda: s.execute("return !!document.querySelector('.page') && "
                                                 "!document.querySelector('.panel-footer')"), WAIT)
        switches.append(measure(s, "bench:apps", {"footer": "共 205 个应用"}))
    report("switching to the app page (309 packages, 205 user rows), first paint vs fade + 100 ms",
           median(switches, "paint"), FADE_GOAL_MS,
           extra=f" (fade over at {median(switches, 'faded'):.0f} ms, rows drawn {switches[-1]['drawn']},"
                 f" page elements {switches[-1]['nodes']})")
    s.execute("const box = document.querySelector('.kind-system'); if (!box.checked) box.click();")
    s.wait("309 rows", lambda: s.execute(APP_FOOTER).startswith("共 309 个应用"), WAIT)
    s.wait("every row drawn", lambda: s.execute("return document.querySelectorAll('.app-row').length") == 309, WAIT)
    scroll_report(s, "scrolling the 309-row app table", ".body-scroll", rounds)


def select_all_rounds(s, rounds):
    """Ticking and clearing the select-all box over every row of the big
    phone, against ticking and clearing the first row's box."""
    nav_link(s, "应用管理").click()
    s.wait("the app page", lambda: s.execute("return !!document.querySelector('.kind-system')"), WAIT)
    s.execute("const box = document.querySelector('.kind-system'); if (!box.checked) box.click();")
    wait_view(s, f"{BIG_APP_ROWS} rows", lambda: s.execute(APP_FOOTER),
              lambda t: t.startswith(f"共 {BIG_APP_ROWS} 个应用") and not s.execute(
                  "return document.querySelector('.cache-btn').disabled"), BIG_APP_LOAD_WAIT)
    s.wait("every row drawn",
           lambda: s.execute("return document.querySelectorAll('.app-row').length") == BIG_APP_ROWS, WAIT)
    one = ".app-row .row-check"
    row_ticks, row_clears, ticks, clears = [], [], [], []
    for _ in range(rounds):
        for selector, kept, selected in ((one, row_ticks, 1), (one, row_clears, 0), (".select-all", ticks, BIG_APP_ROWS),
                                         (".select-all", clears, 0)):
            step = measure(s, "bench:check", {"selector": selector, "selected": selected})
            in_view = step["viewRows"] if selected == BIG_APP_ROWS else selected
            if step["viewSelected"] != in_view:
                raise RuntimeError(f"after a click on {selector} {step['viewSelected']} of the {step['viewRows']} rows"
                                   f" in view were shown selected, not {in_view}")
            kept.append(step)
    for label, kept, rows in (("ticking", ticks, row_ticks), ("clearing", clears, row_clears)):
        shown, row = median(kept, "paint"), median(rows, "paint")
        print(f"{label} select-all over {BIG_APP_ROWS} rows vs {label} one row's checkbox: {shown:.0f} ms against"
              f" {row:.0f} ms, {(shown - row) / FRAME_MS:.1f} frames more (goal: {SELECT_ALL_GOAL_FRAMES} or fewer;"
              f" page script {median(kept, 'script'):.0f} ms against {median(rows, 'script'):.0f} ms,"
              f" then until the next frame {median(kept, 'beforeFrame'):.0f} ms against"
              f" {median(rows, 'beforeFrame'):.0f} ms; slowest {max(k['paint'] for k in kept):.0f} ms against"
              f" {max(k['paint'] for k in rows):.0f} ms; every row marked after {median(kept, 'all'):.0f} ms)",
              flush=True)


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def loading(s, serial):
    return bool(measure(s, "bench:progress", {"serial": serial}).get("loading"))


def during_load_rounds(s, run, rounds):
    """Entering the 3,000-entry folder while the labels load, then after:
    right after /sdcard was shown, and after the user looked at it a while
    (the label reads the program holds back while the user acts are running
    again by then)."""
    serial = run.devices_info["devices"][0]["serial"]
    view(s, "list")
    s.wait("the phone's app-list load", lambda: loading(s, serial), APP_LOAD_WAIT)
    during = {0: [], LOOK_PAUSE_S: []}
    loads = [load_average()]
    for _ in range(rounds):
        for pause, kept in during.items():
            entered = enter_folder(s, "/sdcard/Generated", 3000, pause)
            # Only an entering that ended with the load still running counts.
            if not loading(s, serial):
                break
            kept.append(entered)
        else:
            continue
        break
    loads.append(load_average())
    if not all(during.values()):
        raise RuntimeError("the app-list load ended before one entering of each kind was over")
    quiet(s, run)
    after = [enter_folder(s, "/sdcard/Generated", 3000) for _ in range(rounds)]
    loads.append(load_average())
    a = median(after, "paint")
    for pause, kept in during.items():
        d = median(kept, "paint")
        when = "right after /sdcard" if pause == 0 else f"{pause:.0f} s after /sdcard"
        print(f"entering 3000 entries {when} during the app-list load vs after it: {d:.0f} ms against {a:.0f} ms,"
              f" ratio {d / a:.2f} (goal: {DURING_LOAD_GOAL:.2f} or less; bridge answer {median(kept, 'answer'):.0f} ms"
              f" against {median(after, 'answer'):.0f} ms; rounds during the load {len(kept)})", flush=True)
    print(f"(load average {' / '.join(loads)})", flush=True)


def quiet(s, run, timeout=APP_LOAD_WAIT):
    """Waits until the app lists the program reads by itself for the phone are loaded."""
    serial = run.devices_info["devices"][0]["serial"]
    waited = measure(s, "bench:quiet", {"serial": serial}, timeout)["waited"]
    print(f"(measured once the phone's background app-list load was over, {waited / 1000:.0f} s after the file page opened)",
          flush=True)


def phone_run(opts, out_dir, profile, steps, settle=True, load_wait=APP_LOAD_WAIT):
    """Runs steps(session) on a fresh program with one fake phone, once its
    app-list load is over (waited for at most `load_wait` s) unless not
    `settle`; False when a step could not be done."""
    run = Run(opts.program, out_dir, [profile])
    try:
        s = run.start()
        files_page(s)
        if settle:
            quiet(s, run, load_wait)
        steps(s, run)
        return True
    except Exception as err:  # noqa: BLE001 - reported, the other parts still run
        print(f"[FAIL] the phone {profile}: {err}", flush=True)
        return False
    finally:
        run.stop()


def main():
    opts, out_dir = run_options({
        "--rounds": dict(type=int, default=5, help="rounds of each step (median printed)"),
        "--part": dict(choices=("all", "files", "apps", "huge", "select-all", "during-load"), default="all",
                       help="the 3,000-entry folder, the app page, the 30,000-entry folder, select-all over"
                            " 1,009 apps, all four, or the 3,000-entry folder during the app-list load"),
    })
    rounds = max(1, opts.rounds)
    parts = ("files", "apps", "huge", "select-all") if opts.part == "all" else (opts.part,)
    ok = True

    def many(s, run):
        if "files" in parts:
            folder_rounds(s, "/sdcard/Generated", 3000, rounds, shot=run.shot)
        if "apps" in parts:
            app_rounds(s, rounds)
            run.shot("bench-apps")

    def huge(s, run):
        folder_rounds(s, "/sdcard/Huge", 30000, rounds)
        run.shot("bench-files-huge")

    if "files" in parts or "apps" in parts:
        ok = phone_run(opts, out_dir, "many", many) and ok
    if "huge" in parts:
        ok = phone_run(opts, out_dir, "huge", huge) and ok
    if "select-all" in parts:
        def big(s, run):
            select_all_rounds(s, rounds)
            run.shot("bench-apps-select-all")
        ok = phone_run(opts, out_dir, "apps1000", big, load_wait=BIG_APP_LOAD_WAIT) and ok
    if "during-load" in parts:
        ok = phone_run(opts, out_dir, "many", lambda s, run: during_load_rounds(s, run, rounds), settle=False) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
