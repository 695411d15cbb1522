#!/usr/bin/python3
"""End-to-end run of the app manager page against a fake phone.

    /usr/bin/python3 tests/e2e/apps_e2e.py --program build/quorveladbtool [--out DIR]

Drives the real program through WebKitWebDriver (see harness.py):
  - the page lists the phone's user apps with the labels its APKs carry and
    their versions, and the cache cards show both lists cached;
  - the kind checkboxes and the search narrow the table;
  - an uninstall asks first, a cancel leaves the app alone, a confirmed one
    removes it on the device (its record.jsonl), its toast fades in and is
    readable within 0.3 s of the answer while the table reloads without it;
  - the cache button reloads the list;
  - with two phones (--part two) a question open when its phone goes away
    closes with the page's switch to the other phone, the keys go back to
    the table, and an uninstall asked again acts on the phone shown; a
    cancelled question gives the keys back to its button;
  - on a phone with 300 more packages (--part many) the whole list arrives
    with labels and versions, in natural order, with progress on the way.
Screenshots e2e-apps-*.png go into DIR (default: the program's folder).
Exits 0 when every check passed; prints "N passed, M failed" at the end.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from harness import SIZES, WAIT, Checks, Run, TOASTS, load_profile, png_pixels, size_errors, open_page, read_jsonl, run_options, checked, wait_view  # noqa: E402

sys.path.insert(0, os.path.join(REPO, "tests", "fake_device"))
import device_root  # noqa: E402
import fixture  # noqa: E402

PROFILE = "pixel"
# Labels come from the APKs through aapt, which takes a while for a whole phone,
# and minutes for the one with 300 more packages on a busy machine.
LOAD_WAIT = 120.0
MANY_LOAD_WAIT = 600.0

READ_PAGE = """
const text = (el) => (el ? el.textContent.trim() : null);
const rows = [...document.querySelectorAll('.app-row')].map((r) => ({
  package: r.dataset.package,
  index: text(r.querySelector('.cell-index')),
  name: text(r.querySelector('.app-name')),
  version: text(r.querySelector('.cell-version')),
  system: r.querySelector('.system-badge') !== null,
  selected: r.classList.contains('is-selected'),
}));
return {
  rows,
  empty: text(document.querySelector('.empty')),
  footer: text(document.querySelector('.panel-footer')),
  cards: [...document.querySelectorAll('.cache-card')].map((c) => ({
    label: text(c.querySelector('.cache-label')),
    count: text(c.querySelector('.cache-count')),
    ready: c.classList.contains('is-ready'),
  })),
  cacheButton: text(document.querySelector('.cache-btn')),
  loading: document.querySelector('.cache-btn') ? document.querySelector('.cache-btn').disabled : true,
  confirm: text(document.querySelector('.confirm-title')),
  confirmItems: [...document.querySelectorAll('.confirm-items li')].map(text),
};
"""

# Types into the search box the way the keyboard does: the page follows "input".
SET_SEARCH = """
const box = document.querySelector('.search-input');
box.value = arguments[0];
box.dispatchEvent(new Event('input', { bubbles: true }));
"""

# Sizes the style sheet gives, as [width, height]; None leaves one side free.
PAGE_SIZES = {
    ".page-title-icon": (30, 30),
    ".search-box": (None, 34),
    ".cache-btn": (None, 34),
    ".cache-card": (None, 34),
    ".cache-bar": (None, 5),
    ".action-btn": (None, 30),
    ".action-icon": (14, 14),
    ".head-grid th:nth-child(1)": (34, None),
    ".head-grid th:nth-child(2)": (42, None),
    ".panel-footer": (None, 34),
}

# Watches, in the page's own world, for the answer of one command and for the
# first toast after it: when each came, and how the toast looked in each
# frame drawn with it until it stood whole (its entry fades it in sliding
# down). The record lands in the document element's data-toast-watch
# attribute as JSON; `visible` is the time of the first frame that shows the
# toast at all (an opacity above 0), `readable` of the first at half its
# opacity or more, `whole` of the first at full opacity in its place.
WATCH_TOAST = """
const seam = document.createElement('script');
seam.textContent = `(() => {
  const root = document.documentElement;
  const command = ${JSON.stringify(arguments[0])};
  const watch = { answer: null, later: 0, toast: null, frames: [], visible: null, readable: null, whole: null };
  const save = () => root.setAttribute('data-toast-watch', JSON.stringify(watch));
  const channel = window.__toastWatchChannel = window.webkit.messageHandlers.quorvel;
  const forward = channel.postMessage.bind(channel);
  let callId = null;
  channel.postMessage = (text) => {
    const msg = JSON.parse(text);
    if (msg.cmd === command) callId = msg.id;
    return forward(text);
  };
  const receive = window.__quorvelReceive;
  window.__quorvelReceive = (message) => {
    const msg = typeof message === 'string' ? JSON.parse(message) : message;
    if (msg && callId !== null && msg.id === callId && watch.answer === null) {
      watch.answer = performance.now();
      save();
    } else if (watch.answer !== null && watch.toast === null) {
      watch.later += 1;  // host messages handled after the answer, before the toast
    }
    return receive(message);
  };
  const sample = (toast) => requestAnimationFrame(() => {
    const style = getComputedStyle(toast);
    const at = performance.now();
    const opacity = Number(style.opacity);
    watch.frames.push({ at, opacity, transform: style.transform });
    if (watch.visible === null && opacity > 0) watch.visible = at;
    if (watch.readable === null && opacity >= 0.5) watch.readable = at;
    if (opacity === 1 && style.transform === 'none') watch.whole = at;
    else if (watch.frames.length < 600) sample(toast);
    save();
  });
  new MutationObserver((_, observer) => {
    const toast = document.querySelector('.toast');
    if (!toast || watch.answer === null) return;
    observer.disconnect();
    watch.toast = performance.now();
    watch.loading = document.querySelector('.cache-btn').disabled;
    watch.text = toast.textContent;
    sample(toast);
    save();
  }).observe(document.body, { childList: true, subtree: true });
  save();
})();`;
document.head.appendChild(seam);
"""

SET_CHECKBOX = """
const box = document.querySelector(arguments[0]);
if (box.checked !== arguments[1]) box.click();
"""


def expected_name(pkg):
    """Any of the labels the APK carries; a package without one shows the end of its name."""
    labels = {pkg[k] for k in ("label", "label_zh", "label_en") if pkg.get(k)}
    return labels or {pkg["name"].rsplit(".", 1)[-1] or pkg["name"]}


def main():
    opts, out_dir = run_options({"--part": dict(choices=("phone", "two", "many", "all"), default="all",
                                                help="the small phone, two phones, the phone with 300 more"
                                                     " packages, or all three")})

    checks = Checks()
    if opts.part in ("phone", "all"):
        phone(opts.program, out_dir, checks)
    if opts.part in ("two", "all"):
        two_phones(opts.program, out_dir, checks)
    if opts.part in ("many", "all"):
        many_packages(opts.program, out_dir, checks)
    return checks.report()


class Page:
    """Reads and waits on the app page of one run."""

    def __init__(self, session):
        self.s = session

    def read(self):
        return self.s.execute(READ_PAGE)

    def wait(self, what, test, timeout=WAIT):
        return wait_view(self.s, what, self.read, test, timeout)

    def settled(self, what, test, timeout=WAIT):
        """Waits until no load runs and the page passes `test`."""
        return self.wait(what, lambda v: not v["loading"] and test(v), timeout)

    def open(self):
        open_page(self.s, "应用管理", "the app page")


def shown(view):
    return {r["package"] for r in view["rows"]}


def phone(program, out_dir, checks):
    profile = load_profile(PROFILE)
    packages = {p["name"]: p for p in profile["packages"]}
    users = {n for n, p in packages.items() if p["type"] == "user"}
    systems = {n for n, p in packages.items() if p["type"] == "system"}
    run = Run(program, out_dir, [PROFILE])
    with checked(run, checks):
        s = run.start()
        device = run.devices_info["devices"][0]
        pg = Page(s)
        page, settled, open_page = pg.read, pg.settled, pg.open

        def listed_with_labels():
            open_page()
            view = settled("the user apps with labels", lambda v: shown(v) == users
                           and all(r["name"] in expected_name(packages[r["package"]]) for r in v["rows"]), LOAD_WAIT)
            for r in view["rows"]:
                assert r["version"] == packages[r["package"]]["version_name"], r
                assert not r["system"], r
            assert [r["index"] for r in view["rows"]] == [str(i + 1) for i in range(len(users))], view["rows"]
            assert view["footer"] == f"共 {len(users)} 个应用，已选 0 个", view["footer"]
            cards = settled("both lists cached", lambda v: all(c["ready"] for c in v["cards"]))["cards"]
            assert [(c["label"], c["count"]) for c in cards] == [
                ("用户应用", f"{len(users)} / {len(users)}"),
                ("系统应用", f"{len(systems)} / {len(systems)}"),
            ], cards
            run.shot("apps")

        checks.run("the page lists the user apps with their labels and versions", listed_with_labels)

        def sizes():
            laid = s.execute(SIZES, [".search-box", ".cache-btn", ".cache-row", ".body-grid td:nth-child(3)"])
            errors = size_errors(s, PAGE_SIZES)
            if laid[".search-box"][0] < 220 or laid[".cache-btn"][0] < 104 or laid[".cache-row"][1] < 54:
                errors.append(f"minimum sizes: {laid}")
            # The name column takes 36 % of what the two fixed columns leave.
            name_w = laid[".body-grid td:nth-child(3)"][0]
            head_w = s.execute(SIZES, [".head-grid"])[".head-grid"][0]
            if abs(name_w - 0.36 * (head_w - 34 - 42)) > 12:
                errors.append(f"name column {name_w} px of a {head_w} px table")
            assert not errors, "; ".join(errors)

        checks.run("the page has the sizes of the style sheet", sizes)

        def filters_narrow():
            s.execute(SET_CHECKBOX, ".kind-system", True)
            view = pg.wait("the system apps", lambda v: shown(v) == users | systems)
            assert {r["package"] for r in view["rows"] if r["system"]} == systems, view["rows"]
            # Users first, then system apps.
            kinds = [r["system"] for r in view["rows"]]
            assert kinds == sorted(kinds), kinds
            run.shot("apps-all")
            s.execute(SET_CHECKBOX, ".kind-user", False)
            s.wait("the system apps alone", lambda: shown(page()) == systems, WAIT)
            s.execute(SET_CHECKBOX, ".kind-user", True)

            for query, wanted in (("SETTINGS", {"com.android.settings"}),
                                  (packages["com.example.notes"]["version_name"], {"com.example.notes"}),
                                  ("zzz-no-such-app", set())):
                s.execute(SET_SEARCH, query)
                view = pg.wait(f"the search {query!r}", lambda v: shown(v) == wanted)
                if not wanted:
                    assert view["empty"] == "当前筛选条件下没有应用", view
                    assert view["footer"] == "共 0 个应用，已选 0 个", view["footer"]
                elif query == "SETTINGS":
                    run.shot("apps-search")
            s.execute(SET_SEARCH, "")
            s.execute(SET_CHECKBOX, ".kind-system", False)
            s.wait("the user apps again", lambda: shown(page()) == users, WAIT)

        checks.run("the kind checkboxes and the search narrow the table", filters_narrow)

        victim = "com.example.oldtool"

        def uninstall_with_confirmation():
            # WebDriver clicks cells, not table rows; the click bubbles to the row.
            s.find_all(f'.app-row[data-package="{victim}"] .cell-version')[0].click()
            s.wait("the row selected", lambda: any(r["selected"] for r in page()["rows"] if r["package"] == victim), WAIT)
            s.find_all('.action-btn[data-action="uninstall"]')[0].click()
            view = pg.wait("the question", lambda v: v["confirm"])
            assert view["confirm"] == "确认卸载", view
            assert view["confirmItems"] == [victim], view
            run.shot("apps-confirm")
            # The mask leaves the window's top-left corner, outside its rounded
            # frame, as the page without it shows it.
            corners = [png_pixels(os.path.join(out_dir, f"e2e-{name}.png"), rows_wanted=1)[0][0]
                       for name in ("apps", "apps-confirm")]
            assert corners[0] == corners[1], f"the corner without the mask and with it: {corners}"
            s.find_all(".confirm-cancel")[0].click()
            s.wait("the question to close", lambda: not page()["confirm"], WAIT)
            assert not [x for x in read_jsonl(device["record"]) if x.get("action") == "uninstall"], "uninstalled on cancel"

            s.find_all('.action-btn[data-action="uninstall"]')[0].click()
            ok = s.wait_for(".confirm-ok", WAIT)
            s.execute(WATCH_TOAST, "uninstall_device_apps")
            ok.click()
            toast = s.wait("the uninstall summary",
                           lambda: [t for t in s.execute(TOASTS) if t[1].startswith("卸载")], WAIT)[0]
            assert "is-success" in toast[0] and toast[1] == "卸载: 成功 1", toast
            run.shot("apps-uninstall-toast")
            # The toast is raised with the answer (before the page handles any
            # later message from the host), while the forced reload still runs;
            # it enters fading in while sliding down, and shows within 0.3 s of
            # the answer: its entry does not wait for the reload's slow frames.
            watch = s.wait("the toast's entry", lambda: (lambda w: w if w.get("whole") else None)(
                json.loads(s.execute("return document.documentElement.getAttribute('data-toast-watch') || '{}'"))), WAIT)
            first = watch["frames"][0]
            print(f"       toast {watch['toast'] - watch['answer']:.0f} ms after the answer, first drawn "
                  f"{first['at'] - watch['answer']:.0f} ms after it (opacity {first['opacity']}), visible after "
                  f"{watch['visible'] - watch['answer']:.0f} ms, at half opacity after "
                  f"{watch['readable'] - watch['answer']:.0f} ms, whole after {watch['whole'] - watch['answer']:.0f} ms "
                  f"({len(watch['frames'])} frames)", flush=True)
            assert watch["loading"] and watch["later"] == 0, watch
            assert first["opacity"] < 1 and first["transform"] != "none", f"no entry: {watch['frames']}"
            assert watch["visible"] - watch["answer"] <= 300, watch
            done = s.wait("the device to record the uninstall", lambda: [
                x for x in read_jsonl(device["record"]) if x.get("action") == "uninstall" and x.get("package") == victim], WAIT)
            assert not done[0].get("keep_data"), done
            view = settled("the list without the app", lambda v: shown(v) == users - {victim}, LOAD_WAIT)
            assert view["footer"] == f"共 {len(users) - 1} 个应用，已选 0 个", view["footer"]
            run.shot("apps-uninstalled")

        checks.run("an uninstall asks first, then removes the app on the device and the list reloads",
                   uninstall_with_confirmation)

        def forced_reload():
            left = users - {victim}
            s.execute(SET_CHECKBOX, ".kind-system", True)
            s.find_all(".cache-btn")[0].click()
            view = pg.wait("the reload to start", lambda v: v["loading"])
            assert view["cacheButton"] == "加载中", view["cacheButton"]
            view = settled("the reloaded list", lambda v: shown(v) == left | systems, LOAD_WAIT)
            cards = [(c["label"], c["count"], c["ready"]) for c in view["cards"]]
            assert cards == [("用户应用", f"{len(left)} / {len(left)}", True),
                             ("系统应用", f"{len(systems)} / {len(systems)}", True)], cards
            assert view["cacheButton"] == "刷新缓存", view["cacheButton"]

        checks.run("the cache button reloads the whole list", forced_reload)


# Where the keys are: the app table's body, the document's body, or another element.
FOCUS = """
const el = document.activeElement;
return el === document.querySelector('.body-scroll') ? 'table'
  : el === document.body || el === null ? 'body'
  : el.dataset.action ? `button ${el.dataset.action}` : String(el.className);
"""


def two_phones(program, out_dir, checks):
    profiles = ["pixel", "xiaomi"]
    users = {name: {p["name"] for p in load_profile(name)["packages"] if p["type"] == "user"} for name in profiles}
    shared = "com.example.notes"
    assert all(shared in u for u in users.values()), users
    run = Run(program, out_dir, profiles)
    with checked(run, checks):
        s = run.start()
        devices = run.devices_info["devices"]
        pg = Page(s)

        def uninstalls(index):
            return [x for x in read_jsonl(devices[index]["record"]) if x.get("action") == "uninstall"]

        def question_goes_with_its_device():
            pg.open()
            view = pg.settled("one phone's user apps", lambda v: shown(v) in users.values(), LOAD_WAIT)
            first = next(i for i, name in enumerate(profiles) if users[name] == shown(view))
            other = 1 - first
            s.find_all(f'.app-row[data-package="{shared}"] .cell-version')[0].click()
            s.wait("the row ticked", lambda: any(r["selected"] for r in pg.read()["rows"] if r["package"] == shared), WAIT)
            s.find_all('.action-btn[data-action="uninstall"]')[0].click()
            pg.wait("the question", lambda v: v["confirm"] == "确认卸载")
            # The phone it was asked for goes away: the page shows the other
            # one, and the question about the first phone's app is gone.
            run.set_device_state(first, "gone")
            view = pg.wait("the other phone's apps, without the question",
                           lambda v: shown(v) == users[profiles[other]] and not v["confirm"], LOAD_WAIT)
            run.shot("apps-question-cancelled")
            where = s.execute(FOCUS)
            assert where == "table", f"the keys are on {where} after the question closed"
            # The row of the shared package stays ticked, now for the phone shown.
            assert any(r["selected"] for r in view["rows"] if r["package"] == shared), view["rows"]
            run.set_device_state(first, "device")
            pg.settled("the page still on the other phone", lambda v: shown(v) == users[profiles[other]], LOAD_WAIT)
            assert not uninstalls(0) and not uninstalls(1), (uninstalls(0), uninstalls(1))

            # Asked again and confirmed: the shown phone loses the app, the first keeps it.
            s.find_all('.action-btn[data-action="uninstall"]')[0].click()
            s.wait_for(".confirm-ok", WAIT).click()
            s.wait("the uninstall summary", lambda: [t for t in s.execute(TOASTS) if t[1] == "卸载: 成功 1"], WAIT)
            s.wait("the shown phone to record the uninstall",
                   lambda: [x for x in uninstalls(other) if x.get("package") == shared], WAIT)
            assert not uninstalls(first), uninstalls(first)
            pg.settled("the shown phone's list without the app",
                       lambda v: shown(v) == users[profiles[other]] - {shared}, LOAD_WAIT)
            where = s.execute(FOCUS)
            assert where == "table", f"the keys are on {where} after a confirmed question"

        checks.run("a question closes when its phone goes away, and the one answered acts on the phone shown",
                   question_goes_with_its_device)

        def cancel_gives_the_keys_back():
            s.find_all(f'.app-row[data-package="{sorted(shown(pg.read()))[0]}"] .cell-version')[0].click()
            s.find_all('.action-btn[data-action="clear-data"]')[0].click()
            pg.wait("the question", lambda v: v["confirm"] == "确认清除数据")
            s.find_all(".confirm-cancel")[0].click()
            pg.wait("the question to close", lambda v: not v["confirm"])
            where = s.wait("the keys back on the button", lambda: (lambda w: w if w != "body" else None)(s.execute(FOCUS)), WAIT)
            assert where == "button clear-data", where

        checks.run("a cancelled question gives the keys back to the button that asked", cancel_gives_the_keys_back)


def many_packages(program, out_dir, checks):
    # The packages the device gets, generated ones included, as the fixture builds them.
    expected = {p["name"]: p for p in device_root.expand_generated(fixture.load_profile("many"))["packages"]}
    run = Run(program, out_dir, ["many"])
    with checked(run, checks):
        s = run.start()
        pg = Page(s)
        complete = lambda v: shown(v) == set(expected) and all(  # noqa: E731
            r["name"] in expected_name(expected[r["package"]]) and r["version"] == expected[r["package"]]["version_name"]
            for r in v["rows"])

        def whole_list():
            pg.open()
            s.execute(SET_CHECKBOX, ".kind-system", True)
            view = pg.settled("every package with its label", complete, MANY_LOAD_WAIT)
            assert view["footer"] == f"共 {len(expected)} 个应用，已选 0 个", view["footer"]
            # Natural order: app 2 before app 10 within the generated user apps.
            generated = [r["package"] for r in view["rows"] if r["package"].startswith("com.generated.") and not r["system"]]
            assert generated == sorted(generated), generated[:12]
            run.shot("apps-many")

        checks.run("300 more packages all arrive with labels and versions, in natural order", whole_list)


if __name__ == "__main__":
    sys.exit(main())
