#!/usr/bin/env python3
"""Soak run of the real helper under a fast faked clock (see scripts/soak.sh).

The helper runs in a bundle layout inside a temp folder, its main executable a
stub that records one line per start (the job id and the faked time). A
schedule of many jobs is rewritten every faked minute: in even minutes
atomically (a temp file renamed over it, at second 30), in odd minutes in
place (truncated and written in chunks around the moment the pass reads it,
so that the pass may find half a file). Afterwards the starts are grouped into
passes and compared, minute by minute, with the jobs due by an independent
reading of the time expressions; the helper's memory, descriptors and
children are sampled every minute.

Exit status 0 when every examined minute, in-place minutes included, started
exactly its due jobs (a pass that finds a file half written waits the rewrite
out); when no minute was missed or examined twice; when the helper said only
what happened (its launch, each start and each plain ending, one start line
per recorded start) and, once each, the warnings the schedule's own mistakes
earn, and nothing else that needs a look; and when memory and descriptors
stayed flat and no zombie was seen.
"""

import argparse
import datetime as dt
import os
import plistlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from edition_table import read_edition_table, schedule_check_of_build  # noqa: E402

FIELD_BOUNDS = [(0, 59), (0, 23), (1, 31), (1, 12), (0, 6)]
PASS_GAP = 20.0  # faked seconds between two starts that belong to different passes
# What the helper says of a run that goes well (info lines): its launch, and
# each start and plain ending of a job.
LAUNCH_LINE = re.compile(r"ScheduleHelper \S+ for \S+, schedule .*, executable .*$")
START_LINE = re.compile(r'started job "[^"]*" \(pid \d+\)$')
END_LINE = re.compile(r'job "[^"]*" \(pid \d+\) finished$')


# --- the schedule -------------------------------------------------------------

def job_mix(count, rng):
    """About count jobs: some due every minute, others every few minutes, at
    fixed minutes of every hour, in the skipped daylight-saving hour, on other
    days (never due in the run) and in forms with lists, ranges and steps."""
    jobs = {}

    def add(expression):
        jobs[f"job-{len(jobs):04d}"] = expression

    for _ in range(10):
        add("* * * * *")
    for offset in range(5):
        for _ in range(4):
            add(f"{offset}-59/5 * * * *")
    for minute in range(60):
        add(f"{minute} * * * *")
    for _ in range(10):
        add("0,15,30,45 0-3 * * *")
        add("*/10 1,3 29 3 0")
        add("30 2 * * *")  # in the hour that the change to summer time skips
        add("*/7 */2 * * *")
    while len(jobs) < count:
        kind = rng.randrange(4)
        minute, hour = rng.randrange(60), rng.randrange(24)
        if kind == 0:
            add(f"{minute} {hour} * * *")
        elif kind == 1:
            add(f"{minute} {hour} * * 1-6")  # never on a Sunday
        elif kind == 2:
            add(f"{minute} {hour} {rng.randrange(1, 29)} {rng.choice([1, 2, 4, 5, 6])} *")
        else:
            add(f"{minute}-{min(59, minute + rng.randrange(10))} {hour} * * 0")
    return jobs


def expected_warnings(jobs):
    """The warnings the schedule's mistakes earn, each said once whatever the
    rewrites: its "Generation" key (which makes every minute's file differ),
    and the jobs that restrict both day fields on purpose."""
    lines = ['schedule: key "Generation" is ignored: the helper reads only "Jobs" and "oci"']
    for key, expression in jobs.items():
        fields = expression.split(" ")
        if fields[2] != "*" and fields[4] != "*":
            lines.append(f'job "{key}": day of month and day of week are both restricted: '
                         "it runs only on days that match both")
    return lines


def schedule_bytes(jobs, generation, binary):
    schedule = {"Jobs": {key: {"time": expression, "command": [key]} for key, expression in jobs.items()},
                "Generation": generation}
    return plistlib.dumps(schedule, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML, sort_keys=False)


# --- due jobs, read independently -----------------------------------------------

def integer(text):
    """Leading white space, an optional sign, the digits up to the first other character."""
    text = text.lstrip(" \t\n\r\f\v")
    sign = ""
    if text[:1] in ("+", "-"):
        sign, text = text[0], text[1:]
    digits = ""
    for c in text:
        if not "0" <= c <= "9":
            break
        digits += c
    return int(sign + digits) if digits else 0


def allows(field, index, value):
    if field == "*":
        return True
    for item in field.split(","):
        if "-" in item:
            parts = item.split("-")
            start, end, step = integer(parts[0]), parts[1], 1
            if "/" in end:
                end, step = end.split("/")[0], integer(end.split("/")[1])
            values = range(start, integer(end) + 1, step) if step > 0 else [start]
        elif "*/" in item:
            low, high = FIELD_BOUNDS[index]
            step = integer(item.split("/")[1])
            values = range(low, high + 1, step) if step > 0 else [low]
        else:
            values = [integer(item)]
        if value in values:
            return True
    return False


def due(expression, local):
    fields = expression.split(" ")
    # en_US weeks begin on Sunday: Sunday is day 0.
    moment = [local.minute, local.hour, local.day, local.month, (local.weekday() + 1) % 7]
    return all(allows(fields[i], i, moment[i]) for i in (1, 0, 4, 2, 3))


# --- the helper's process ---------------------------------------------------------

def proc_value(pid, name, key):
    try:
        with open(f"/proc/{pid}/{name}") as file:
            for line in file:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def descriptor_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def children(pid):
    """(pid, state) of every process whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[1]) == pid:
            found.append((int(entry), fields[0]))
    return found


class Sample:
    def __init__(self, pid, minute):
        self.minute = minute
        self.rss_kb = proc_value(pid, "status", "VmRSS:")
        self.fds = descriptor_count(pid)
        self.reads = proc_value(pid, "io", "syscr:")
        self.zombies = [child for child, state in children(pid) if state == "Z"]


# --- the run ----------------------------------------------------------------------------

class Soak:
    def __init__(self, args):
        self.args = args
        self.zone = ZoneInfo(args.zone)
        self.root = tempfile.mkdtemp(prefix="schedule-helper-soak-")
        bundle = os.path.join(self.root, "Main.app")
        self.data = os.path.join(self.root, "data")
        # The MySQL edition's names and paths, from the helper's own build.
        edition = read_edition_table(schedule_check_of_build(args.helper), self.data)[1]
        self.helper = os.path.join(bundle, "Contents", "Library", "LoginItems", "ScheduleHelper.app",
                                   "Contents", "MacOS", "ScheduleHelper")
        executable = os.path.join(bundle, "Contents", "MacOS", edition["executable"])
        os.makedirs(os.path.dirname(self.helper))
        os.makedirs(os.path.dirname(executable))
        shutil.copy2(args.helper, self.helper)
        shutil.copy2(args.stub, executable)
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.schedule = edition["schedule"]
        os.makedirs(os.path.dirname(self.schedule))
        self.records = os.path.join(self.root, "records.txt")
        self.log = os.path.join(self.root, "helper.err")
        self.rng = random.Random(args.seed)
        self.jobs = job_mix(args.jobs, self.rng)
        self.process = None
        self.samples = []
        self.in_place_minutes = set()
        self.in_place_writes = {}  # minute -> faked seconds into it at which the rewrite began and ended

    # faked time <-> real time
    def fake_now(self):
        return self.fake_start + (time.time() - self.real_start) * self.args.speed

    def sleep_until_fake(self, instant):
        delay = (instant - self.fake_now()) / self.args.speed
        if delay > 0:
            time.sleep(delay)

    def write_atomically(self, data):
        with open(self.schedule + ".new", "wb") as file:
            file.write(data)
        os.replace(self.schedule + ".new", self.schedule)

    def write_in_place(self, data, chunks=8):
        with open(self.schedule, "r+b") as file:
            file.truncate(0)
            step = (len(data) + chunks - 1) // chunks
            for offset in range(0, len(data), step):
                file.write(data[offset:offset + step])
                file.flush()
                time.sleep(0.001)

    def run(self):
        start_local = dt.datetime.strptime(self.args.start, "%Y-%m-%d %H:%M").replace(tzinfo=self.zone)
        self.fake_start = start_local.timestamp()
        first_minute = int(self.fake_start // 60)
        minutes = self.args.minutes
        # Each minute's file differs from the last (its generation), in XML or
        # binary form; made before the run so that writing costs no faked time.
        files = [schedule_bytes(self.jobs, k, binary=(k % 4 == 2)) for k in range(minutes + 1)]
        self.write_atomically(files[0])

        environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "TZ": self.args.zone,
            "LANG": "en_US.UTF-8",
            "LD_PRELOAD": self.args.libfaketime,
            "FAKETIME_DONT_RESET": "1",
            "SOAK_RECORDS": self.records,
        }
        self.real_start = time.time()
        environment["FAKETIME"] = "%+.3f x%d" % (self.fake_start - self.real_start, self.args.speed)
        with open(self.log, "wb") as err:
            self.process = subprocess.Popen([self.helper], cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        try:
            for k in range(minutes):
                minute_start = (first_minute + k) * 60
                if k > 0 and k % 2 == 1:
                    # In place, around the moment the pass reads the file.
                    self.sleep_until_fake(minute_start + 0.6 + self.rng.random())
                    began = self.fake_now()
                    self.write_in_place(files[k])
                    self.in_place_minutes.add(first_minute + k)
                    self.in_place_writes[first_minute + k] = (began - minute_start, self.fake_now() - minute_start)
                self.sleep_until_fake(minute_start + 30)
                if k % 2 == 0:
                    self.write_atomically(files[k + 1])
                self.sleep_until_fake(minute_start + 40)
                if self.process.poll() is not None:
                    raise SystemExit(f"the helper ended with status {self.process.returncode}")
                self.samples.append(Sample(self.process.pid, first_minute + k))
        finally:
            self.stop()
        return self.report(first_minute, minutes)

    def stop(self):
        if self.process is None:
            return
        pid = self.process.pid
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        for leftover in (f"/dev/shm/faketime_shm_{pid}", f"/dev/shm/sem.faketime_sem_{pid}"):
            try:
                os.remove(leftover)
            except FileNotFoundError:
                pass

    # --- the figures --------------------------------------------------------------

    def passes(self):
        """Starts grouped into passes: starts closer than PASS_GAP faked seconds
        belong to one pass, whose minute is that of its first start."""
        starts = []
        with open(self.records) as file:
            for line in file:
                stamp, _, job = line.rstrip("\n").partition(" ")
                starts.append((float(stamp), job))
        starts.sort()
        groups = []
        for stamp, job in starts:
            if not groups or stamp - groups[-1][-1][0] > PASS_GAP:
                groups.append([])
            groups[-1].append((stamp, job))
        return [(int(group[0][0] // 60), [job for _, job in group]) for group in groups]

    def label(self, minute):
        return dt.datetime.fromtimestamp(minute * 60, self.zone).strftime("%H:%M %Z")

    def report(self, first_minute, minutes):
        problems = []
        passes = self.passes()
        examined = {}
        for minute, jobs in passes:
            if minute in examined:
                problems.append(f"minute {self.label(minute)} examined twice")
            examined.setdefault(minute, []).extend(jobs)

        due_total = started_total = 0
        in_place_due = in_place_started = 0
        for minute in range(first_minute, first_minute + minutes):
            local = dt.datetime.fromtimestamp(minute * 60, self.zone)
            due_jobs = sorted(key for key, expression in self.jobs.items() if due(expression, local))
            started = sorted(examined.get(minute, []))
            due_total += len(due_jobs)
            started_total += len(started)
            if minute in self.in_place_minutes:
                in_place_due += len(due_jobs)
                in_place_started += len(set(started) & set(due_jobs))
            if started == due_jobs:
                continue
            missing = sorted(set(due_jobs) - set(started))
            extra = sorted(set(started) - set(due_jobs))
            twice = sorted({job for job in started if started.count(job) > 1})
            written = self.in_place_writes.get(minute)
            rewrite = f" (rewritten in place from second {written[0]:.2f} to {written[1]:.2f})" if written else ""
            problems.append(f"minute {self.label(minute)}{rewrite}: {len(started)} started, {len(due_jobs)} due; "
                            f"missing {missing[:5]}, not due {extra[:5]}, twice {twice[:5]}")
        outside = sorted(m for m in examined if not first_minute <= m < first_minute + minutes)
        if outside:
            problems.append(f"starts outside the run's minutes: {[self.label(m) for m in outside]}")

        first, last = self.samples[0], self.samples[-1]
        reads = {s.minute: s.reads for s in self.samples}

        def ran_pass(minute):
            before, now = reads.get(minute - 1), reads.get(minute)
            return minute == first_minute or (before is not None and now is not None and now > before)

        active = sum(1 for m in range(first_minute, first_minute + minutes) if ran_pass(m))
        zombies = max(len(s.zombies) for s in self.samples)
        highest_rss = max(s.rss_kb or 0 for s in self.samples)
        log_lines = open(self.log, "rb").read().decode("utf-8", "replace").splitlines()
        # Plain lines: "<date> <time> ScheduleHelper[pid:tid] <message>".
        messages = [line.split("] ", 1)[1] if "] " in line else line for line in log_lines]
        start_lines = sum(1 for m in messages if START_LINE.match(m))
        end_lines = sum(1 for m in messages if END_LINE.match(m))
        launch_lines = sum(1 for m in messages if LAUNCH_LINE.match(m))
        expected = expected_warnings(self.jobs)
        warnings = [m for m in messages if m in expected]
        other_lines = [line for line, m in zip(log_lines, messages)
                       if not (START_LINE.match(m) or END_LINE.match(m) or LAUNCH_LINE.match(m) or m in expected)]

        print(f"faked span: {self.label(first_minute)} to {self.label(first_minute + minutes - 1)} "
              f"({minutes} minutes of elapsed time, speed x{self.args.speed}, {self.args.zone}; "
              f"the change to summer time skips 02:00..02:59)")
        print(f"schedule: {len(self.jobs)} jobs, rewritten every faked minute "
              f"({minutes - len(self.in_place_minutes)} times atomically, {len(self.in_place_minutes)} in place)")
        print(f"minutes in which the helper ran a pass (its read calls): {active} of {minutes}")
        print(f"minutes examined by job starts: {len(examined)}; examined twice: {len(passes) - len(examined)}")
        print(f"jobs started: {started_total} of {due_total} due; in the in-place minutes "
              f"{in_place_started} of {in_place_due} due")
        print(f"helper resident memory: {first.rss_kb} kB after the first minute, {last.rss_kb} kB at the end, "
              f"{highest_rss} kB at most")
        step = max(1, len(self.samples) // 10)
        print("  resident memory through the run (kB): "
              + " ".join(str(sample.rss_kb) for sample in self.samples[::step]))
        print(f"helper open descriptors: {first.fds} after the first minute, {last.fds} at the end")
        print(f"zombies seen (sampled every faked minute): {zombies}")
        print(f"helper log lines: {len(log_lines)}: {launch_lines} launch, {start_lines} job starts, "
              f"{end_lines} plain endings, {len(warnings)} warnings of the schedule's mistakes "
              f"({len(expected)} earned), {len(other_lines)} others")
        for line in other_lines[:5]:
            print(f"  {line}")

        if first.rss_kb is None or last.rss_kb is None or last.rss_kb > first.rss_kb * 1.25 + 1024:
            problems.append("resident memory grew")
        if active != minutes:
            problems.append(f"the helper ran a pass in only {active} of {minutes} minutes")
        if first.fds != last.fds:
            problems.append("open descriptors changed")
        if zombies:
            problems.append("zombies seen")
        if other_lines:
            problems.append("the helper said something that needs a look")
        if sorted(warnings) != sorted(expected):
            problems.append("the warnings of the schedule's mistakes were not said once each")
        if launch_lines != 1:
            problems.append(f"{launch_lines} launch lines")
        if start_lines != started_total:
            problems.append(f"{start_lines} start lines for {started_total} recorded starts")
        for problem in problems:
            print(f"PROBLEM: {problem}")
        print("soak: " + ("FAILED" if problems else "ok"))
        return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--helper", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--libfaketime", required=True)
    parser.add_argument("--start", default="2026-03-29 00:00", help="faked local start, YYYY-MM-DD HH:MM")
    parser.add_argument("--zone", default="Europe/Berlin")
    parser.add_argument("--minutes", type=int, default=130, help="faked minutes to run")
    parser.add_argument("--speed", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the temp folder")
    args = parser.parse_args()
    soak = Soak(args)
    try:
        status = soak.run()
    finally:
        if args.keep:
            print(f"kept {soak.root}")
        else:
            shutil.rmtree(soak.root, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
