"""Runs bench's job_start_cost as an unprivileged user under a real user
manager and journal (tests/e2e/user_manager.py), so that the pass's started
jobs are moved into scopes of their own over the user bus, as in a session,
and, with its standard error a journal stream as the login item's unit
gives the helper, each job gets journal streams of its own.

    sudo python3 bench/job_starts.py <build folder> [jobs] [rounds] [--no-journal]

Prints job_start_cost's line: the medians of the bare starts (and, with the
journal, of bare starts with two streams each), the pass to its last start
and the whole pass with the moves, with their ratios to the bare starts. The scopes'
names come from the build's schedule-check (its edition table).
--no-journal runs it with its standard error a pipe: no journal streams.
"""

import os
import socket
import subprocess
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


def journal_stream(identifier):
    """A stream to the journal, as a service manager connects a unit's
    standard error: its identifier, no unit, priority 6, level prefixes on."""
    stream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stream.connect("/run/systemd/journal/stdout")
    stream.sendall(f"{identifier}\n\n6\n1\n0\n0\n0\n".encode())
    return stream


def main():
    reason = user_manager.skip_reason()
    if reason:
        raise SystemExit(f"job_starts.py: cannot run a user manager here: {reason}")
    user_manager.in_private_namespace()
    arguments = [argument for argument in sys.argv[1:] if argument != "--no-journal"]
    journal = "--no-journal" not in sys.argv[1:]
    build = os.path.abspath(arguments[0] if arguments else "build")
    tool = os.path.join(build, "bench", "job_start_cost")
    scopes_of_jobs = f"app-{read_edition_table(os.path.join(build, 'schedule-check'))[1]['applicationId']}-*"
    harness = Harness()
    manager = user_manager.UserManager(harness)
    home = f"/tmp/schedule-helper-bench-home-{os.getpid()}"
    try:
        manager.start(home)
        environment = manager.environment()
        stderr = subprocess.PIPE
        if journal:
            stream = journal_stream("job_start_cost")
            info = os.fstat(stream.fileno())
            environment["JOURNAL_STREAM"] = f"{info.st_dev}:{info.st_ino}"
            stderr = stream.fileno()
        result = subprocess.run([tool, *arguments[1:3]], env=environment, preexec_fn=manager._as_user,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr, text=True,
                                timeout=600)
        sys.stdout.write(result.stdout)
        if result.stderr:
            sys.stderr.write(result.stderr)
        if journal:
            # What the tool said on its journal stream: a launcher's warning, say.
            for entry in manager.journal("-t", "job_start_cost"):
                sys.stderr.write(f"{entry.get('MESSAGE')}\n")
        scopes = manager.run(["systemctl", "--user", "list-units", "--all", "--no-legend", scopes_of_jobs])
        print(f"scopes the manager knows after the run: {len(scopes.stdout.splitlines())}")
    finally:
        harness.clean_up()
        os.system(f"rm -rf {home}")


if __name__ == "__main__":
    main()
