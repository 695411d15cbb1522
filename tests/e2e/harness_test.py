"""The harness's tally: a run fails when a check failed, and also when no
check ran at all (a run that tested nothing must not pass)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Checks  # noqa: E402


def tally(outcomes):
    checks = Checks()
    for index, ok in enumerate(outcomes):
        def check(ok=ok):
            if not ok:
                raise AssertionError("failed on purpose")
        checks.run(f"check {index}", check)
    return checks.report()


def main():
    cases = [([], 1), ([True], 0), ([True, True], 0), ([False], 1), ([True, False], 1)]
    wrong = [(outcomes, code, tally(outcomes)) for outcomes, code in cases]
    wrong = [case for case in wrong if case[1] != case[2]]
    for outcomes, code, got in wrong:
        print(f"checks {outcomes}: exit code {got}, wanted {code}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
