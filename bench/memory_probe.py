#!/usr/bin/env python3
"""Memory of the real helper at rest and at its peak, by schedule size.

usage: memory_probe.py HELPER [JOBS...]   (default: 10 10000 100000)

For each size and each form (XML, binary) it writes a schedule of never-due
jobs with realistic five-argument commands into a data home of its own, starts
the helper inside a stand-in main bundle, lets the pass at launch run, and four
seconds later reads the helper's anonymous resident memory (RssAnon) and its
peak resident memory (VmHWM) from /proc. The helper idles between passes, so
the first figure is what it costs at rest. Where the schedule lies comes from
the schedule-check of the helper's build (or $SCHEDULE_CHECK).
"""
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from edition_table import read_edition_table, schedule_check_of_build  # noqa: E402

SETTLE_SECONDS = 4.0


def schedule(count):
    jobs = {}
    for i in range(count):
        jobs[f"job-{i:06d}"] = {
            "time": "0 0 31 2 *",  # the 31st of February: never due
            "command": ["--job", f"backup-{i}", "--profile", f"profile {i % 17}", "--quiet"],
        }
    return {"Jobs": jobs, "oci": {"PATH": "/usr/bin:/bin", "LANG": "en_US.UTF-8"}}


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def probe(helper, root, count, form):
    bundle = os.path.join(root, "Velkora Lumora for MySQL.app")
    placed = os.path.join(bundle, "Contents", "Library", "LoginItems", "ScheduleHelper.app", "Contents", "MacOS",
                          "ScheduleHelper")
    os.makedirs(os.path.dirname(placed), exist_ok=True)
    shutil.copy2(helper, placed)
    data_home = os.path.join(root, f"data-{count}-{form}")
    path = read_edition_table(schedule_check_of_build(helper), data_home)[1]["schedule"]
    os.makedirs(os.path.dirname(path))
    fmt = plistlib.FMT_BINARY if form == "binary" else plistlib.FMT_XML
    with open(path, "wb") as file:
        plistlib.dump(schedule(count), file, fmt=fmt)
    env = {"PATH": "/usr/bin:/bin", "HOME": root, "XDG_DATA_HOME": data_home, "TZ": "UTC", "LANG": "en_US.UTF-8"}
    process = subprocess.Popen([placed], env=env, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        time.sleep(SETTLE_SECONDS)
        if process.poll() is not None:
            raise RuntimeError(f"the helper ended: {process.stderr.read().decode(errors='replace')}")
        return os.path.getsize(path), status_kb(process.pid, "RssAnon"), status_kb(process.pid, "VmHWM")
    finally:
        process.kill()
        process.wait()


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    helper = sys.argv[1]
    counts = [int(n) for n in sys.argv[2:]] or [10, 10000, 100000]
    root = tempfile.mkdtemp(prefix="schedule-helper-memory-")
    try:
        print(f"{'jobs':>8} {'form':>6} {'file kB':>9} {'at rest kB':>11} {'peak kB':>9}")
        for count in counts:
            for form in ("xml", "binary"):
                size, rest, peak = probe(helper, root, count, form)
                print(f"{count:>8} {form:>6} {size // 1024:>9} {rest:>11} {peak:>9}", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
