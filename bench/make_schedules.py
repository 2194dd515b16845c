#!/usr/bin/env python3
"""Writes benchmark schedules of realistic jobs in XML and binary form.

usage: make_schedules.py OUTPUT_DIR COUNT...
Creates OUTPUT_DIR/schedule-<COUNT>.xml and OUTPUT_DIR/schedule-<COUNT>.bin.
"""
import os
import plistlib
import random
import sys

EXPRESSIONS = [
    "*/5 * * * *", "30 2 * * 1", "0 9-17 * * 1-5", "15,45 * * * *", "0 0 1 * *",
    "*/15 8-18 * * *", "0 */4 * * *", "5 4 * * 0", "0 22 * * 1-5", "10-50/10 * 1-15 * *",
]


def schedule(count, rng):
    jobs = {}
    for i in range(count):
        jobs[f"job-{i:06d}-{rng.randrange(1 << 30):08x}"] = {
            "time": EXPRESSIONS[i % len(EXPRESSIONS)],
            "command": ["--job", f"backup-{i}", "--profile", f"profile {i % 17}", "--quiet"],
        }
    return {"Jobs": jobs, "oci": {"PATH": "/usr/bin:/bin", "LANG": "en_US.UTF-8"}}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1)
    for count in map(int, sys.argv[2:]):
        value = schedule(count, rng)
        with open(os.path.join(out, f"schedule-{count}.xml"), "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_XML)
        with open(os.path.join(out, f"schedule-{count}.bin"), "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)


if __name__ == "__main__":
    main()
