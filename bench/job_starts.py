"""Runs bench's job_start_cost as an unprivileged user under a real user
manager (tests/e2e/user_manager.py), so that the pass's started jobs are
moved into scopes of their own over the user bus, as in a session.

    sudo python3 bench/job_starts.py <build folder> [jobs] [rounds]

Prints job_start_cost's line: the medians of the bare starts, the pass to its
last start and the whole pass with the moves, with their ratios. The scopes'
names come from the build's schedule-check (its edition table).
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import user_manager  # noqa: E402
from edition_table import read_edition_table  # noqa: E402


class Harness:
    """What UserManager asks of a test: cleanups and failing."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, function, *arguments):
        self.cleanups.append((function, arguments))

    def fail(self, message):
        raise SystemExit(message)

    def clean_up(self):
        for function, arguments in reversed(self.cleanups):
            function(*arguments)


def main():
    reason = user_manager.skip_reason()
    if reason:
        raise SystemExit(f"job_starts.py: cannot run a user manager here: {reason}")
    user_manager.in_private_namespace()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    tool = os.path.join(build, "bench", "job_start_cost")
    scopes_of_jobs = f"app-{read_edition_table(os.path.join(build, 'schedule-check'))[1]['applicationId']}-*"
    harness = Harness()
    manager = user_manager.UserManager(harness)
    home = f"/tmp/schedule-helper-bench-home-{os.getpid()}"
    try:
        manager.start(home)
        result = manager.run([tool, *sys.argv[2:4]], timeout=600)
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        scopes = manager.run(["systemctl", "--user", "list-units", "--all", "--no-legend", scopes_of_jobs])
        print(f"scopes the manager knows after the run: {len(scopes.stdout.splitlines())}")
    finally:
        harness.clean_up()
        os.system(f"rm -rf {home}")


if __name__ == "__main__":
    main()
