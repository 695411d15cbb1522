#!/usr/bin/python3
"""End-to-end run of the real program against a phone that hangs on key presses.

    /usr/bin/python3 tests/e2e/robustness_e2e.py --program build/quorveladbtool [--out DIR]

The fake phone takes HANG_SECONDS to answer `input keyevent`. Through the
page's own bridge channel (the WebKit message handler and
window.__quorvelReceive) the run checks that:
  - a call whose text holds a lone surrogate (JSON.stringify writes it as an
    escape) is answered, the surrogate read as U+FFFD;
  - while a key press waits on the phone, get_device_dashboard is answered and
    the window takes a click and draws the page it opens; the key press is answered once the
    phone is done, and the phone saw it.
Screenshots go into DIR (default: the program's folder) as e2e-robust-*.png.
Exits 0 when every check passed.
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import WAIT, Checks, Run, open_page, run_options, checked, temp_folder  # noqa: E402

HANG_SECONDS = 30

# Sends calls the way the page's bridge client does (JSON.stringify through
# the "quorvel" message handler) under ids the page never reaches, and keeps
# their answers; every other message still goes to the page's receiver.
INSTALL_PROBE = """
if (!window.__probe) {
  const pageReceive = window.__quorvelReceive;
  const probe = { answers: {}, next: 1000000 };
  window.__quorvelReceive = (message) => {
    const msg = typeof message === 'string' ? JSON.parse(message) : message;
    if (msg && typeof msg.id === 'number' && msg.id >= 1000000) {
      probe.answers[msg.id] = { answer: msg, at: performance.now() };
      return;
    }
    return pageReceive(message);
  };
  probe.send = (cmd, args) => {
    const id = probe.next++;
    window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ id, cmd, args }));
    return id;
  };
  window.__probe = probe;
}
return true;
"""

ANSWER = "const a = window.__probe.answers[arguments[0]]; return a ? a.answer : null;"


def main():
    opts, out_dir = run_options()

    profile_dir = temp_folder("quorvel-e2e-profile-")
    hanging = os.path.join(profile_dir, "hanging.json")
    with open(hanging, "w", encoding="utf-8") as f:
        json.dump({"extends": "pixel",
                   "faults": {"slow_commands": [{"match": "input keyevent", "seconds": HANG_SECONDS}]}}, f)

    checks = Checks()
    run = Run(opts.program, out_dir, [hanging])
    with checked(run, checks):
        s = run.start()
        device = run.devices_info["devices"][0]
        serial = device["serial"]
        s.wait("the overview of the phone",
               lambda: s.execute("return document.body.innerText.includes(arguments[0]);", serial) or None, WAIT)
        s.execute(INSTALL_PROBE)

        def answer_of(call_id, timeout=WAIT):
            return s.wait(f"the answer to call {call_id}", lambda: s.execute(ANSWER, call_id), timeout)

        def lone_surrogates():
            # Built in the page, so that the texts are the page's own UTF-16.
            unknown = s.execute("return window.__probe.send('get_\\udc00', {});")
            key = s.execute("return window.__probe.send('send_device_key', {serial: 'x\\ud800', key: '\\udc00'});")
            assert answer_of(unknown) == {"id": unknown, "err": "Command get_\ufffd not found"}, answer_of(unknown)
            assert answer_of(key) == {"id": key, "err": "不支持的按键操作"}, answer_of(key)

        checks.run("a call holding a lone surrogate is answered, the surrogate read as U+FFFD", lone_surrogates)

        def hung_key_press():
            key = s.execute("return window.__probe.send('send_device_key', arguments[0]);",
                            {"serial": serial, "key": "home"})
            sent = time.monotonic()
            dashboard = s.execute("return window.__probe.send('get_device_dashboard', {});")
            snapshot = answer_of(dashboard, HANG_SECONDS / 2)
            assert snapshot["ok"]["selectedDevice"]["serial"] == serial, snapshot
            # The window takes a click and draws the page it opens.
            open_page(s, "投屏控制", "the mirroring page", timeout=HANG_SECONDS / 2)
            run.shot("robust-while-a-key-press-waits")
            assert time.monotonic() - sent < HANG_SECONDS, "the checks took longer than the phone's hang"
            assert s.execute(ANSWER, key) is None, "the key press did not wait for the phone"
            assert answer_of(key, HANG_SECONDS + WAIT) == {"id": key, "ok": None}, answer_of(key)
            with open(device["record"], encoding="utf-8") as f:
                codes = [json.loads(x).get("code") for x in f if '"keyevent"' in x]
            assert codes == ["3"], codes

        checks.run("while a key press waits on the phone, the dashboard is answered and the window draws",
                   hung_key_press)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
