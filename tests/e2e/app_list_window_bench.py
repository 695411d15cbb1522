#!/usr/bin/python3
"""How long a big phone's app list takes to reach the window, against the
native load of the same list.

    /usr/bin/python3 tests/e2e/app_list_window_bench.py --program build/quorveladbtool \
        [--bench build/bench/app_list_bench] [--packages 100,300,1000] [--rounds 1]

For each package count (fake phones "apps100", "many" and "apps1000": that
many generated packages beside the Pixel's own), as the median of N rounds:
  - the native start: what the program does at its start before the lists
    are there, without a window, by app_list_bench (adb on PATH, as the window
    finds it here): the first dashboard refresh, then the load with labels
    that its prefetch starts, until both lists are stored;
  - the native load: that load alone, a cold load with labels;
  - the window: the real program started on that phone alone, the app page
    opened at once with system apps shown; the time from the program's start
    to the first frame that shows every row with the load over (footer
    "共 {n} 个应用" and the cache button enabled again).
Prints the window's time against the native start's, ratio goal 1.20 or less,
with the machine's load average beside it: what the window adds to the same
road (its own start, the page, the partial lists drawn along the load). On a
small phone the first refresh, which runs before the load, is a large part of
that road, so beside it: the window's time against the native load alone, and
the window's time from the load's start (the phone's record of the first
package listing) to the same frame, against the native load.
Times are printed, never asserted: the run fails only when a step cannot be
done at all.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import REPO, Run, nav_link, read_jsonl, run_options, wait_view  # noqa: E402

PROFILES = {100: "apps100", 300: "many", 1000: "apps1000"}
GOAL = 1.20
LOAD_WAIT = 3600.0  # a thousand labels through aapt on a busy machine

# Put into the page's own world: from the moment it is asked, ticks the system
# apps' box as soon as the app page has one, and notes the time (since the
# epoch, in ms) of the first frame after the one in which the footer counted
# `count` rows and the cache button was enabled again. It looks only when the
# page changes, never at every frame: a loop of frame callbacks would keep the
# page drawing all along the load it measures.
WATCH = """
const seam = document.createElement('script');
seam.textContent = `(() => {
  const root = document.documentElement;
  document.addEventListener('bench:full-list', (event) => {
    const { count } = event.detail;
    const footer = () => (document.querySelector('.panel-footer') || {}).textContent || '';
    const button = () => document.querySelector('.cache-btn');
    const done = () => {
      const system = document.querySelector('.kind-system');
      if (system && !system.checked) system.click();
      return footer().trim().startsWith('共 ' + count + ' 个应用') && button() && !button().disabled;
    };
    const note = () => requestAnimationFrame(() => requestAnimationFrame(() => root.setAttribute('data-bench-full',
      JSON.stringify({ at: performance.timeOrigin + performance.now(), rows: document.querySelectorAll('.app-row').length }))));
    if (done()) return note();
    const watch = new MutationObserver(() => {
      if (!done()) return;
      watch.disconnect();
      note();
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['disabled'] });
  });
  root.setAttribute('data-bench-seam', '1');
})();`;
document.head.appendChild(seam);
return document.documentElement.getAttribute('data-bench-seam') === '1';
"""
START = "document.dispatchEvent(new CustomEvent('bench:full-list', { detail: arguments[0] }));"
RESULT = "return document.documentElement.getAttribute('data-bench-full');"


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


NATIVE_START, NATIVE_LOAD = "BM_FirstRefreshAndLoadOnPath", "BM_ColdLoadWithLabelsOnPath"


def native_runs(bench, profile):
    """One native start and one cold load by app_list_bench:
    (start seconds, load seconds, rows)."""
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-") as folder:
        out = os.path.join(folder, "load.json")
        subprocess.run([bench, f"--profile={profile}", f"--benchmark_filter=^({NATIVE_START}|{NATIVE_LOAD})/",
                        "--benchmark_repetitions=1", f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=folder))
        with open(out, encoding="utf-8") as f:
            runs = {b["name"].split("/")[0]: b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"}

    def seconds(run):
        return run["real_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[run["time_unit"]]

    start, load = runs[NATIVE_START], runs[NATIVE_LOAD]
    if int(start["rows"]) != int(load["rows"]):
        raise RuntimeError(f"the native start stored {int(start['rows'])} rows, the load {int(load['rows'])}")
    return seconds(start), seconds(load), int(load["rows"])


def load_started(record_path):
    """When the phone was first asked for its package list (seconds since the
    epoch): the load's first command."""
    for entry in read_jsonl(record_path):
        if entry.get("action") == "command" and entry.get("command", "").startswith("pm list packages"):
            return entry["time"]
    raise RuntimeError("the phone's record holds no package listing")


def window_load(opts, out_dir, profile, rows, shot):
    """Seconds to the whole list in the window: (from the program's start,
    from the load's start)."""
    run = Run(opts.program, out_dir, [profile])
    try:
        s = run.start()
        nav_link(s, "应用管理").click()
        assert s.execute(WATCH), "the measuring script could not be put into the page"
        # The watch shows the system apps too, once the page is there.
        s.execute(START, {"count": rows})
        result = json.loads(wait_view(s, f"{rows} rows in the window", lambda: s.execute(RESULT), bool, LOAD_WAIT))
        if shot:
            run.shot(f"bench-app-list-{profile}")
        full_list = result["at"] / 1000
        return full_list - run.launched, full_list - load_started(run.devices_info["devices"][0]["record"])
    finally:
        run.stop()


def main():
    opts, out_dir = run_options({
        "--bench": dict(default=os.path.join(REPO, "build", "bench", "app_list_bench"),
                        help="the app_list_bench program, for the native load"),
        "--packages": dict(default="100,300,1000", help="package counts, of " + ",".join(map(str, PROFILES))),
        "--rounds": dict(type=int, default=1, help="rounds of each load (median printed)"),
    }, executables=(("app-list benchmark", "bench"),))
    counts = [int(c) for c in opts.packages.split(",") if c.strip()]
    ok = True
    for count in counts:
        profile = PROFILES[count]
        try:
            started, native, windowed, from_load, loads = [], [], [], [], []
            rows = 0
            for i in range(max(1, opts.rounds)):
                start, seconds, rows = native_runs(opts.bench, profile)
                started.append(start)
                native.append(seconds)
                loads.append(load_average())
                since_start, since_load = window_load(opts, out_dir, profile, rows, shot=(i == 0))
                windowed.append(since_start)
                from_load.append(since_load)
                loads.append(load_average())
            s, n = statistics.median(started), statistics.median(native)
            w, l = statistics.median(windowed), statistics.median(from_load)
            print(f"{count} packages ({rows} rows): the whole list in the window {w:.2f} s against the native start"
                  f" (first refresh and load) {s:.2f} s, ratio {w / s:.2f} (goal: {GOAL:.2f} or less; load average"
                  f" {' / '.join(loads)}); against the native load alone {n:.2f} s, ratio {w / n:.2f};"
                  f" from the load's start {l:.2f} s, ratio {l / n:.2f}", flush=True)
        except Exception as err:  # noqa: BLE001 - reported, the other counts still run
            print(f"[FAIL] {count} packages: {err}", flush=True)
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
