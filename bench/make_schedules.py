#!/usr/bin/env python3
"""Writes benchmark schedules of realistic jobs in XML and binary form.

usage: make_schedules.py [--never-due-every N] OUTPUT_DIR COUNT...
Creates OUTPUT_DIR/schedule-<COUNT>.xml and OUTPUT_DIR/schedule-<COUNT>.bin.
With --never-due-every N, every Nth job is one that is never due (a day no
calendar has), for timing schedule-check's longest searches.
"""
import os
import plistlib
import random
import sys

EXPRESSIONS = [
    "*/5 * * * *", "30 2 * * 1", "0 9-17 * * 1-5", "15,45 * * * *", "0 0 1 * *",
    "*/15 8-18 * * *", "0 */4 * * *", "5 4 * * 0", "0 22 * * 1-5", "10-50/10 * 1-15 * *",
]


NEVER_DUE = ["0 0 31 2 *", "0 0 30 2 *", "0 12 31 4 *", "30 1 31 6 *", "0 0 31 9 *", "*/5 * 31 11 *"]


def schedule(count, rng, never_due_every=0):
    jobs = {}
    for i in range(count):
        never = never_due_every and i % never_due_every == 0
        jobs[f"job-{i:06d}-{rng.randrange(1 << 30):08x}"] = {
            "time": NEVER_DUE[i % len(NEVER_DUE)] if never else EXPRESSIONS[i % len(EXPRESSIONS)],
            "command": ["--job", f"backup-{i}", "--profile", f"profile {i % 17}", "--quiet"],
        }
    return {"Jobs": jobs, "oci": {"PATH": "/usr/bin:/bin", "LANG": "en_US.UTF-8"}}


def main():
    arguments = sys.argv[1:]
    never_due_every = 0
    if arguments[:1] == ["--never-due-every"]:
        never_due_every = int(arguments[1])
        arguments = arguments[2:]
    out = arguments[0]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1)
    for count in map(int, arguments[1:]):
        value = schedule(count, rng, never_due_every)
        with open(os.path.join(out, f"schedule-{count}.xml"), "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_XML)
        with open(os.path.join(out, f"schedule-{count}.bin"), "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)


if __name__ == "__main__":
    main()
