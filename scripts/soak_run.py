#!/usr/bin/env python3
"""Soak run of the real helper under a fast faked clock (see scripts/soak.sh).

The helper runs in a bundle layout inside a temp folder, its main executable a
stub that records one line per start (its pid and the job id). A schedule of
many jobs, every eighth of them asking to make up missed starts
("runMissed"), is rewritten at every faked minute the soak goes through: in
turn atomically (a temp file renamed over it, at second 30) and in place
(truncated and written in chunks around the moment the pass reads it, so that
the pass may find half a file).

With --jumps N (default 6; 0 runs on a plain faked clock) the helper's clock
is read from a file that the soak rewrites N times at random moments (its
seed is --seed), between second 42 and 55 of a minute, clear of the rewrites
and the samples, and only once the helper has said the endings of all jobs it
started (it says them after a pass: no pass runs then); never in the minute
after a jump, nor in the first two of the run, and the last one early
enough that every step back is waited out before the run ends: forward to a
moment 2 to 90 minutes on (second 5 to 25 of the minute it lands in), or back
by 1 to 10 minutes. The wall clock and the boot clock move together, as over
a suspend, but the kernel's timers do not: the helper's pass after a jump
forward comes when the wait it armed before runs out (a few faked seconds
after the landing), and names the minutes up to its own as missed; after a
step back the pass comes as the wait runs out too, says that the clock went
back (unless it lands in the minute run last) and starts nothing until the
minute after the last one run comes round again. Faked time thus goes
back and forth: what happened when is taken from the order of the helper's
log, counted in start lines at each sample and each jump.

Afterwards the helper's log is read: its start lines and the lines that name
missed starts, grouped into passes, each pass's minute that of the time stamp
of its first line (the helper's faked time; the jobs' own clocks do not
follow the jumps), compared with an independent reading of the time
expressions over every minute the faked clock passed through, the minutes a
jump forward skipped included. A pass goes through the jobs in the order of
the file, and says what was missed before it starts any: its lines come in
that order, and every pass begins anew with a missed line or with job-0000,
due every minute. The helper's memory, descriptors and children are sampled
every faked minute.

Exit status 0 when
- the passes examined minutes in order, the first the run's first minute, the
  last one no earlier than the clock's minute at the end, and every minute
  in between was examined by one pass or lies in a gap before one, with a
  jump forward made between it and the pass before;
- each pass started exactly the jobs due in its minute, once each (a pass
  that finds a file half written waits the rewrite out);
- the first pass after a gap named, per job, the starts it had there (one
  line a job with their count, first and last minute, at most 50 lines, then
  one line counting the other jobs) with the gap's minutes as its cause, and
  started once each runMissed job that missed starts and is not due in its
  own minute, naming the last start it missed; no pass without a gap did so;
- every start line has the stub's record of that start (pid and job) and the
  other way round;
- in every faked minute gone through in which a pass ran, the helper read;
- the helper said nothing else but its launch line and plain endings, once
  each the warnings the schedule's own mistakes earn, and that a job was
  started again while its earlier start still ran, where that holds by its
  log: the line follows the job's new start, and names a start of the job,
  its pid and minute, whose ending it has not said yet;
- memory and descriptors stayed flat, and no child of the helper was seen a
  zombie in two samples in a row.
"""

import argparse
import bisect
import collections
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
MOST_MISSED_LINES = 50  # job lines after a gap; one more line counts the other jobs
# The clock's moves: when (faked seconds into a minute), where to and how far.
JUMP_SECONDS = (42.0, 55.0)  # after the sample at 40, before the next in-place rewrite
JUMP_WAIT_UNTIL = 58.0  # the latest moment for a jump that waits for a pass to end
LANDING_SECONDS = (5.0, 25.0)  # the pass made at once has the rest of the minute
FORWARD_MINUTES = (2, 90)
BACK_MINUTES = (1, 10)

# "<date> <time> ScheduleHelper[pid:tid] <message>", the time the helper's (faked) local time.
LOG_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ScheduleHelper\[(\d+):(\d+)\] (.*)$")
# What the helper says of a run that goes well: its launch, each start (one
# that makes up a missed start names it) and each plain ending of a job, and
# after time away the starts that were missed.
LAUNCH_LINE = re.compile(r"ScheduleHelper \S+ for \S+, schedule .*, executable .*$")
START_LINE = re.compile(r'started job "([^"]*)" \(pid (\d+)\)( for its start missed at \d{4}-\d\d-\d\d \d\d:\d\d)?$')
END_LINE = re.compile(r'job "[^"]*" \(pid (\d+)\) finished$')
# A pass that comes right after a long one may find its jobs' endings not yet
# said (a busy machine, a fast clock): the helper starts them again and says so.
AGAIN_LINE = re.compile(r'job "([^"]*)" started again while its start at (\d{4}-\d\d-\d\d \d\d:\d\d) '
                        r'\(pid (\d+)\) still runs$')
MISSED_LINE = re.compile(r'job "([^"]*)" missed (its start at|\d+ starts from) ')
MORE_LINE = re.compile(r"(\d+) more jobs? missed starts \(")
# After a step back, the first pass in a minute before the last one run.
STEP_BACK_LINE = re.compile(r"the clock went back .*: minutes already run are not run again$")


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


def runs_missed(jobs):
    """Every eighth job, of every kind (one of those due every minute too,
    which a pass after a gap starts as due, not as made up)."""
    return {key for index, key in enumerate(jobs) if index % 8 == 5}


def schedule_bytes(jobs, run_missed, generation, binary):
    entries = {}
    for key, expression in jobs.items():
        entries[key] = {"time": expression, "command": [key]}
        if key in run_missed:
            entries[key]["runMissed"] = True
    schedule = {"Jobs": entries, "Generation": generation}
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


def field_sets(expression):
    """The values each of the five fields allows."""
    fields = expression.split(" ")
    return [frozenset(value for value in range(low, high + 1) if allows(fields[index], index, value))
            for index, (low, high) in enumerate(FIELD_BOUNDS)]


class DueReading:
    """The minutes (since the epoch) in which each job is due, from first to
    last, read from the local time of each."""

    def __init__(self, jobs, zone, first, last):
        minutes = range(first, last + 1)
        moments = []
        for minute in minutes:
            local = dt.datetime.fromtimestamp(minute * 60, zone)
            # en_US weeks begin on Sunday: Sunday is day 0.
            moments.append((local.minute, local.hour, local.day, local.month, (local.weekday() + 1) % 7))
        of_expression = {}
        for expression in set(jobs.values()):
            sets = field_sets(expression)
            of_expression[expression] = [minute for minute, moment in zip(minutes, moments)
                                         if all(moment[i] in sets[i] for i in (1, 0, 4, 2, 3))]
        self.minutes = {key: of_expression[expression] for key, expression in jobs.items()}
        self._at = collections.defaultdict(set)
        for key, due in self.minutes.items():
            for minute in due:
                self._at[minute].add(key)

    def at(self, minute):
        """The jobs due in a minute."""
        return self._at.get(minute, set())

    def between(self, key, first, last):
        """A job's due minutes from first to last."""
        due = self.minutes[key]
        return due[bisect.bisect_left(due, first):bisect.bisect_right(due, last)]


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
    def __init__(self, pid, minute, starts):
        self.minute = minute
        self.starts = starts  # start lines in the helper's log so far
        self.rss_kb = proc_value(pid, "status", "VmRSS:")
        self.fds = descriptor_count(pid)
        self.reads = proc_value(pid, "io", "syscr:")
        self.zombies = [child for child, state in children(pid) if state == "Z"]


# --- the helper's log ---------------------------------------------------------------

class Entry:
    """One line of the helper's log: its faked instant (None when the line is
    not one of the helper's main thread) and its message."""

    def __init__(self, instant, message, text):
        self.instant = instant
        self.message = message
        self.text = text


class Pass:
    """The lines of one pass: the missed starts it named, its starts and the
    starts it made up, the minute that of its first line."""

    def __init__(self, minute):
        self.minute = minute
        self.index = 0  # start lines in the log before its first line
        self.first_instant = None
        self.place = None  # where its last line stands in the order of a pass's lines
        self.starts = []  # (key, pid)
        self.made_up = []  # (key, message)
        self.missed = []  # (key, message)
        self.more = []  # (count, message)


class Jump:
    def __init__(self, forward, minutes, before, after, starts):
        self.forward = forward
        self.minutes = minutes
        self.before = before  # faked instants
        self.after = after
        self.starts = starts  # start lines in the helper's log when it was made, between two passes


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
        self.clock_file = os.path.join(self.root, "faketime.rc")
        self.rng = random.Random(args.seed)
        self.jobs = job_mix(args.jobs, self.rng)
        self.run_missed = runs_missed(self.jobs)
        self.process = None
        self.samples = []
        self.rewrites = collections.Counter()  # "atomically", "in place"
        self.in_place = []  # (visit, minute, faked seconds into it at which the rewrite began and ended)
        # Worked out afterwards: the in-place rewrites that a pass of that minute read.
        self.in_place_minutes = set()
        self.in_place_writes = {}  # minute -> (began, ended)
        self.jumps = []
        self.skipped_jumps = 0  # planned when a pass still ran
        self.highest = None  # the latest minute the faked clock has been in

    # faked time <-> real time
    def fake_now(self):
        return self.fake_start + (time.time() - self.real_start) * self.args.speed

    def sleep_until_fake(self, instant):
        delay = (instant - self.fake_now()) / self.args.speed
        if delay > 0:
            time.sleep(delay)

    def write_clock(self, offset):
        with open(self.clock_file + ".new", "w") as file:
            file.write("%+.3f x%d\n" % (offset, self.args.speed))
        os.replace(self.clock_file + ".new", self.clock_file)

    def move_clock(self, instant):
        """Sets the helper's faked clock (read from the clock file at every
        look) to the instant, forward or back."""
        now = time.time()
        self.write_clock(instant - self.real_start - (now - self.real_start) * self.args.speed)
        self.fake_start = instant - (now - self.real_start) * self.args.speed

    def plan_jumps(self, minutes):
        """visit -> (forward, minutes, second of the jump, second landed at
        when forward): none in the run's first two minutes, none in the
        minute after a jump (where the pass a jump forward makes may still
        run), and the last one early enough that the helper waits out every
        step back before the run ends (a step back moves its boot clock back
        too), so that the last pass comes after the last jump. Both ways at
        least once when there are two or more."""
        rng = random.Random(f"jumps {self.args.seed}")
        count = min(self.args.jumps, max(0, (minutes - 3) // 2))
        forward = [rng.random() < 0.5 for _ in range(count)]
        if count >= 2 and len(set(forward)) == 1:
            flip = rng.randrange(count)
            forward[flip] = not forward[flip]
        amounts = [rng.randint(*FORWARD_MINUTES) if ahead else rng.randint(*BACK_MINUTES) for ahead in forward]
        while count and minutes - 1 - count - sum(a for a, f in zip(amounts, forward) if not f) <= 2 + count:
            count -= 1
            forward, amounts = forward[:count], amounts[:count]
        slack = sum(amount for amount, ahead in zip(amounts, forward) if not ahead)
        # count visits from 2 on, none next to another, the last one at
        # least `slack` minutes before the run's last two.
        visits = [visit + index for index, visit in
                  enumerate(sorted(rng.sample(range(2, minutes - 1 - count - slack), count)))]
        plan = {}
        for visit, ahead, amount in zip(visits, forward, amounts):
            plan[visit] = (ahead, amount, rng.uniform(*JUMP_SECONDS), rng.uniform(*LANDING_SECONDS))
        return plan

    def log_text(self):
        with open(self.log, "rb") as file:
            return file.read().decode("utf-8", "replace")

    @staticmethod
    def start_lines(text):
        return text.count("] started job ")

    def pass_running(self, text):
        """Whether the helper has started jobs whose endings it has not said:
        it says them only after a pass, so then a pass still runs."""
        return self.start_lines(text) != text.count(") finished\n")

    def jump(self, minute, planned):
        """Moves the clock as planned during the minute, once no pass runs;
        answers the next minute to go through."""
        forward, amount, second, landing = planned
        self.sleep_until_fake(minute * 60 + second)
        while self.pass_running(text := self.log_text()):
            if self.fake_now() > minute * 60 + JUMP_WAIT_UNTIL:
                self.skipped_jumps += 1
                return minute + 1
            time.sleep(0.01)
        before = self.fake_now()
        after = (minute + amount) * 60 + landing if forward else before - amount * 60
        self.move_clock(after)
        self.jumps.append(Jump(forward, amount, before, after, self.start_lines(text)))
        return minute + amount if forward else minute - amount + 1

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
        self.first_minute = int(self.fake_start // 60)
        minutes = self.args.minutes
        plan = self.plan_jumps(minutes)
        # Each minute's file differs from the last (its generation), in XML or
        # binary form; made before the run so that writing costs no faked time.
        files = [schedule_bytes(self.jobs, self.run_missed, k, binary=(k % 4 == 2)) for k in range(minutes + 1)]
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
        if self.args.jumps:
            # Read at every look at the clock: the wall clock and the boot
            # clock move together when it changes, as over a suspend.
            self.write_clock(self.fake_start - self.real_start)
            environment["FAKETIME_TIMESTAMP_FILE"] = self.clock_file
            environment["FAKETIME_NO_CACHE"] = "1"
        else:
            environment["FAKETIME"] = "%+.3f x%d" % (self.fake_start - self.real_start, self.args.speed)
        with open(self.log, "wb") as err:
            self.process = subprocess.Popen([self.helper], cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        try:
            # One faked minute after the other, as the clock goes through them:
            # a jump forward lands inside the minute it goes on with, a step
            # back goes on with the minute after the one it lands in.
            minute = self.first_minute
            for visit in range(minutes):
                minute_start = minute * 60
                self.highest = minute if self.highest is None else max(self.highest, minute)
                if visit % 2 == 1 and self.fake_now() < minute_start + 0.5:
                    # In place, around the moment the pass reads the file
                    # (when the helper runs one in this minute now).
                    self.sleep_until_fake(minute_start + 0.6 + self.rng.random())
                    began = self.fake_now()
                    self.write_in_place(files[visit])
                    self.rewrites["in place"] += 1
                    self.in_place.append((visit, minute, began - minute_start, self.fake_now() - minute_start))
                self.sleep_until_fake(minute_start + 30)
                if visit % 2 == 0:
                    self.write_atomically(files[visit + 1])
                    self.rewrites["atomically"] += 1
                self.sleep_until_fake(minute_start + 40)
                if self.process.poll() is not None:
                    raise SystemExit(f"the helper ended with status {self.process.returncode}")
                self.samples.append(Sample(self.process.pid, minute, self.start_lines(self.log_text())))
                minute = self.jump(minute, plan[visit]) if visit in plan else minute + 1
        finally:
            self.stop()
        return self.report(minutes)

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

    # --- local times ------------------------------------------------------------

    def instants(self, naive):
        """The instants that show a local time (none in a skipped hour, two in
        a repeated one)."""
        found = set()
        for fold in (0, 1):
            instant = naive.replace(tzinfo=self.zone, fold=fold).timestamp()
            if dt.datetime.fromtimestamp(instant, self.zone).replace(tzinfo=None) == naive:
                found.add(instant)
        return sorted(found)

    def local_text(self, minute):
        """"2026-03-29 01:05", as the helper writes a local minute."""
        return dt.datetime.fromtimestamp(minute * 60, self.zone).strftime("%Y-%m-%d %H:%M")

    def later_text(self, first, minute):
        """A local minute written after another in one line: its time alone
        when it falls on the same day."""
        text = self.local_text(minute)
        return text[11:] if text[:10] == self.local_text(first)[:10] else text

    def label(self, minute):
        return dt.datetime.fromtimestamp(minute * 60, self.zone).strftime("%H:%M %Z")

    def moment(self, instant):
        return dt.datetime.fromtimestamp(instant, self.zone).strftime("%H:%M:%S %Z")

    # --- the helper's log, read --------------------------------------------------

    def read_log(self):
        """The log's entries, each line's local time stamp taken as the instant
        nearest the line before it (in a repeated hour, two instants show it)."""
        with open(self.log, "rb") as file:
            lines = file.read().decode("utf-8", "replace").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        entries = []
        previous = self.first_minute * 60
        for text in lines:
            match = LOG_LINE.match(text)
            instants = []
            if match and int(match.group(2)) == self.process.pid and int(match.group(3)) == self.process.pid:
                instants = self.instants(dt.datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f"))
            if not instants:
                entries.append(Entry(None, text, text))
                continue
            previous = min(instants, key=lambda instant: abs(instant - previous))
            entries.append(Entry(previous, match.group(4), text))
        return entries

    def passes(self, entries):
        """The passes, and the entries that are no line of a pass, nor the
        launch, nor a plain ending, nor a start again that holds: what needs
        a look. A pass's lines come in its order: the job lines of missed
        starts by job, the line counting more jobs, the starts by job; a line
        that does not come after the one before begins the next pass."""
        passes, others, warnings = [], [], []
        expected = set(expected_warnings(self.jobs))
        launches = endings = starts = again = step_backs = 0
        started = {}  # pid -> (job, the minute of its pass)
        ended = set()
        just_started = None  # the job of the line before, a start
        for entry in entries:
            message = entry.message
            before, just_started = just_started, None
            if entry.instant is None:
                others.append(entry)
                continue
            start, missed, more = START_LINE.match(message), MISSED_LINE.match(message), MORE_LINE.match(message)
            if not (start or missed or more):
                if LAUNCH_LINE.match(message):
                    launches += 1
                elif message in expected:
                    warnings.append(message)
                elif STEP_BACK_LINE.match(message) and passes \
                        and message == self.step_back_line(passes[-1].minute, int(entry.instant // 60)):
                    step_backs += 1
                elif ending := END_LINE.match(message):
                    endings += 1
                    ended.add(int(ending.group(1)))
                elif (repeat := AGAIN_LINE.match(message)) and repeat.group(1) == before \
                        and int(repeat.group(3)) not in ended \
                        and started.get(int(repeat.group(3)), (None, None))[0] == before \
                        and self.local_text(started[int(repeat.group(3))][1]) == repeat.group(2):
                    again += 1
                else:
                    others.append(entry)
                continue
            place = (2, start.group(1)) if start else (0, missed.group(1)) if missed else (1, "")
            if not passes or place <= passes[-1].place:
                passes.append(Pass(int(entry.instant // 60)))
                passes[-1].first_instant = entry.instant
                passes[-1].index = starts
            current = passes[-1]
            current.place = place
            if start:
                starts += 1
                started[int(start.group(2))] = (start.group(1), current.minute)
                just_started = start.group(1)
            if start and start.group(3):
                current.made_up.append((start.group(1), message))
            elif start:
                current.starts.append((start.group(1), int(start.group(2))))
            elif missed:
                current.missed.append((missed.group(1), message))
            else:
                current.more.append((int(more.group(1)), message))
        self.step_backs_said = step_backs
        return passes, others, launches, endings, again, warnings

    def step_back_line(self, last, minute):
        """What the helper says when a pass's minute lies before the last one
        run (by less than an hour here)."""
        back = last - minute
        return (f"the clock went back {back} minute{'s' if back != 1 else ''} (from {self.local_text(last)} to "
                f"{self.later_text(last, minute)}): minutes already run are not run again")

    def start_pids(self, entries):
        found = collections.Counter()
        for entry in entries:
            start = START_LINE.match(entry.message) if entry.instant is not None else None
            if start:
                found[(int(start.group(2)), start.group(1))] += 1
        return found

    def recorded_pids(self):
        found = collections.Counter()
        try:
            with open(self.records) as file:
                for line in file:
                    _, pid, job = line.rstrip("\n").split(" ", 2)
                    found[(int(pid), job)] += 1
        except FileNotFoundError:
            pass
        return found

    # --- the figures --------------------------------------------------------------

    def rewrites_in(self, first, last):
        """"; 01:00 CET rewritten in place from second 0.98 to 6.45" for each
        in-place rewrite in the minutes from first to last."""
        return "".join(f"; {self.label(minute)} rewritten in place from second {began:.2f} to {ended:.2f}"
                       for _, minute, began, ended in self.in_place if first <= minute <= last)

    def check_gap(self, last, previous, current, jobs_due_now, reading, problems, figures):
        """The first pass after a gap (current): the minutes from last + 1 to
        its own, which no pass examined. A jump forward made after the pass
        before it (previous) took the clock past last + 1."""
        now = current.minute
        first_missed, last_missed = last + 1, now - 1
        span = f"{self.label(first_missed)}..{self.label(last_missed)}"
        if not any(jump.forward and previous.index < jump.starts <= current.index
                   and int(jump.after // 60) >= last + 2 for jump in self.jumps):
            # A minute the helper examined without starting a job (a schedule
            # it could not read): it has no starts to name as missed.
            problems.append(f"minutes {span}: no pass started a job there, and no jump forward skipped them"
                            f"{self.rewrites_in(first_missed, last_missed)}")
            return
        cause = (f"the helper was not scheduled from {self.local_text(last)} to {self.later_text(last, now)}, "
                 f"as when the machine sleeps")
        missed = {}
        for key in self.jobs:
            minutes = reading.between(key, first_missed, last_missed)
            if minutes:
                missed[key] = minutes
        figures["gaps"] += 1
        figures["gap minutes"] += now - last - 1
        figures["gap due"] += sum(len(minutes) for minutes in missed.values())

        named = collections.Counter(key for key, _ in current.missed)
        for key, message in current.missed:
            minutes = missed.get(key)
            if minutes is None:
                problems.append(f"after the gap {span}: a line for a job with no start due there: {message!r}")
                continue
            what = (f"missed its start at {self.local_text(minutes[0])}" if len(minutes) == 1 else
                    f"missed {len(minutes)} starts from {self.local_text(minutes[0])} to "
                    f"{self.later_text(minutes[0], minutes[-1])}")
            expected = f'job "{key}" {what} ({cause})'
            if message != expected:
                problems.append(f"after the gap {span}: said {message!r}, expected {expected!r}")
            elif named[key] == 1:
                figures["named due"] += len(minutes)
        twice = sorted(key for key, count in named.items() if count > 1)
        if twice:
            problems.append(f"after the gap {span}: jobs named more than once: {twice[:5]}")
        if len(named) > MOST_MISSED_LINES:
            problems.append(f"after the gap {span}: {len(named)} job lines, more than {MOST_MISSED_LINES}")
        figures["named lines"] += len(current.missed)

        unnamed = sorted(set(missed) - set(named))
        counted = sum(count for count, _ in current.more)
        for count, message in current.more:
            expected = f"{count} more job{'' if count == 1 else 's'} missed starts ({cause})"
            if message != expected:
                problems.append(f"after the gap {span}: said {message!r}, expected {expected!r}")
        if len(current.more) > 1:
            problems.append(f"after the gap {span}: {len(current.more)} lines count the other jobs")
        if counted != len(unnamed):
            problems.append(f"after the gap {span}: {len(unnamed)} jobs with starts due there have no line of their "
                            f"own ({unnamed[:5]}), and {counted} are counted as more")
        elif counted and len(named) != MOST_MISSED_LINES:
            problems.append(f"after the gap {span}: {counted} jobs counted as more after only {len(named)} lines")
        else:
            figures["more jobs"] += counted
            figures["more due"] += sum(len(missed[key]) for key in unnamed)

        made_up = collections.Counter(key for key, _ in current.made_up)
        expected_made_up = {key: minutes[-1] for key, minutes in missed.items()
                            if key in self.run_missed and key not in jobs_due_now}
        figures["made up expected"] += len(expected_made_up)
        for key, message in current.made_up:
            if key not in expected_made_up:
                problems.append(f"after the gap {span}: made up a start of a job that does not make up this one: "
                                f"{message!r}")
            elif not message.endswith(f" for its start missed at {self.local_text(expected_made_up[key])}"):
                problems.append(f"after the gap {span}: {message!r}, whose last missed start is "
                                f"{self.local_text(expected_made_up[key])}")
            elif made_up[key] == 1:
                figures["made up"] += 1
        for key in sorted(expected_made_up):
            if made_up[key] != 1:
                problems.append(f"after the gap {span}: job {key} (runMissed) made up {made_up[key]} times")

    def check_passes(self, passes, reading, problems, figures):
        last = None  # the latest minute examined
        previous = None
        for current in passes:
            now = current.minute
            due = reading.at(now)
            started = collections.Counter(key for key, _ in current.starts)
            figures["examined due"] += len(due)
            figures["started"] += len(set(started) & due)
            if now in self.in_place_minutes:
                figures["in-place due"] += len(due)
                figures["in-place started"] += len(set(started) & due)
            if set(started) != due or max(started.values(), default=1) > 1:
                missing = sorted(due - set(started))
                extra = sorted(set(started) - due)
                twice = sorted(key for key, count in started.items() if count > 1)
                written = self.in_place_writes.get(now)
                rewrite = f" (rewritten in place from second {written[0]:.2f} to {written[1]:.2f})" if written else ""
                problems.append(f"minute {self.label(now)}{rewrite}: {len(started)} started, {len(due)} due; "
                                f"missing {missing[:5]}, not due {extra[:5]}, twice {twice[:5]}")
            if last is None:
                if now != self.first_minute:
                    problems.append(f"the first pass examined {self.label(now)}, the run began at "
                                    f"{self.label(self.first_minute)}")
            elif now <= last:
                problems.append(f"a pass examined {self.label(now)} after one had examined {self.label(last)}")
            if last is not None and now - last > 1:
                self.check_gap(last, previous, current, due, reading, problems, figures)
            elif current.missed or current.more or current.made_up:
                said = [message for _, message in current.missed + current.made_up] + \
                       [message for _, message in current.more]
                problems.append(f"the pass of {self.label(now)}, with no gap before it, said {said[:3]}")
            last = now if last is None else max(last, now)
            previous = current
        # The clock at the end may be in minutes run before a step back.
        at_end = self.samples[-1].minute
        if not passes:
            problems.append("no pass started a job")
        elif last < at_end:
            problems.append(f"the last pass examined {self.label(last)}, the clock was at {self.label(at_end)} "
                            f"at the end{self.rewrites_in(last + 1, at_end)}")
        elif last > self.highest:
            problems.append(f"a pass examined {self.label(last)}, the clock never went past {self.label(self.highest)}")
        return last

    def clock_changes(self, first, last):
        """Where the zone's offset changes between two minutes, as "03:00 CEST"."""
        changes = []
        offset = dt.datetime.fromtimestamp(first * 60, self.zone).utcoffset()
        for minute in range(first + 1, last + 1):
            now = dt.datetime.fromtimestamp(minute * 60, self.zone).utcoffset()
            if now != offset:
                changes.append(self.label(minute))
                offset = now
        return changes

    def report(self, minutes):
        problems = []
        figures = collections.Counter()
        first_minute = self.first_minute
        reading = DueReading(self.jobs, self.zone, first_minute, self.highest)
        entries = self.read_log()
        passes, other_lines, launch_lines, end_lines, again_lines, warnings = self.passes(entries)
        # The passes that ran in each visit of a minute: those whose first
        # line came after the sample before and before this one's.
        ran_in = collections.defaultdict(list)
        for current in passes:
            visit = bisect.bisect_right([sample.starts for sample in self.samples], current.index)
            ran_in[visit].append(current)
        for visit, minute, began, ended in self.in_place:
            if any(current.minute == minute for current in ran_in[visit]):
                self.in_place_minutes.add(minute)
                self.in_place_writes[minute] = (began, ended)
        last_examined = self.check_passes(passes, reading, problems, figures)

        started_pids = self.start_pids(entries)
        recorded = self.recorded_pids()
        start_lines = sum(started_pids.values())
        if started_pids != recorded:
            unrecorded = sorted((started_pids - recorded).elements())
            unsaid = sorted((recorded - started_pids).elements())
            problems.append(f"start lines without the stub's record: {unrecorded[:5]}; records without a start "
                            f"line: {unsaid[:5]}")

        # In every visit of a minute in which a pass started jobs, the helper
        # read (the schedule) since the sample before.
        first, last = self.samples[0], self.samples[-1]
        visits_with_pass = 0
        active = 0
        for visit, (before, sample) in enumerate(zip([None] + self.samples[:-1], self.samples)):
            if not ran_in[visit]:
                continue
            visits_with_pass += 1
            if before is None or (before.reads is not None and sample.reads is not None
                                  and sample.reads > before.reads):
                active += 1
        zombies = max(len(s.zombies) for s in self.samples)
        # A child ends while a pass still starts others, and is reaped after
        # the pass: a zombie is one still there a faked minute later.
        lasting = sorted({pid for before, sample in zip(self.samples, self.samples[1:])
                          for pid in set(before.zombies) & set(sample.zombies)})
        highest_rss = max(s.rss_kb or 0 for s in self.samples)
        through = self.highest - first_minute + 1
        made_up_lines = sum(len(p.made_up) for p in passes)

        changes = self.clock_changes(first_minute, self.highest)
        print(f"faked span: {self.label(first_minute)} to {self.label(self.highest)} ({through} minutes passed "
              f"through in {minutes} minutes of elapsed time, speed x{self.args.speed}, {self.args.zone}"
              + (f"; the clocks change at {', '.join(changes)}" if changes else "") + ")")
        if self.args.jumps:
            forward = sum(1 for jump in self.jumps if jump.forward)
            print(f"clock moves (seed {self.args.seed}): {len(self.jumps)} of {self.args.jumps} asked, "
                  f"{forward} forward, {len(self.jumps) - forward} back"
                  + (f"; {self.skipped_jumps} not made, a pass still running" if self.skipped_jumps else ""))
            for jump in self.jumps:
                way = "forward" if jump.forward else "back"
                after = next((current for current in passes if current.index >= jump.starts), None)
                unit = "minute" if jump.minutes == 1 else "minutes"
                print(f"  at {self.moment(jump.before)} {way} {jump.minutes} {unit} to "
                      f"{self.moment(jump.after)}; the next pass's first line at "
                      + (self.moment(after.first_instant) if after else "(none)"))
        else:
            print("clock moves: none (a plain faked clock)")
        print(f"schedule: {len(self.jobs)} jobs ({len(self.run_missed)} with runMissed), rewritten every faked "
              f"minute gone through ({self.rewrites['atomically']} times atomically, {self.rewrites['in place']} in "
              f"place, {len(self.in_place_minutes)} of them around a pass)")
        print(f"faked minutes gone through with a pass in which the helper read (its read calls): {active} of "
              f"{visits_with_pass} (of {len(self.samples)} gone through)")
        if passes:
            unreached = self.highest - last_examined
            print(f"passes: {len(passes)}, for minutes {self.label(first_minute)} to {self.label(last_examined)}; "
                  f"gaps after a jump forward: {figures['gaps']}, {figures['gap minutes']} minutes"
                  + (f"; {unreached} minutes the clock had reached before a step back, not yet again at the end"
                     if unreached else ""))
        print(f"jobs started in their minute: {figures['started']} of {figures['examined due']} due; in the in-place "
              f"minutes {figures['in-place started']} of {figures['in-place due']} due")
        print(f"starts due in the gaps: {figures['gap due']}: {figures['named due']} named in "
              f"{figures['named lines']} job lines, {figures['more due']} of {figures['more jobs']} jobs counted as "
              f"more; made up (runMissed): {figures['made up']} of {figures['made up expected']}")
        print(f"helper resident memory: {first.rss_kb} kB after the first minute, {last.rss_kb} kB at the end, "
              f"{highest_rss} kB at most")
        step = max(1, len(self.samples) // 10)
        print("  resident memory through the run (kB): "
              + " ".join(str(sample.rss_kb) for sample in self.samples[::step]))
        print(f"helper open descriptors: {first.fds} after the first minute, {last.fds} at the end")
        print(f"zombies seen (sampled every faked minute): {zombies} at most at once, {len(lasting)} in two "
              f"samples in a row")
        print(f"helper log lines: {len(entries)}: {launch_lines} launch, {start_lines} job starts "
              f"({made_up_lines} made up), {end_lines} plain endings, "
              f"{sum(len(p.missed) + len(p.more) for p in passes)} of missed starts, {again_lines} of a job started "
              f"again while its earlier start still ran, {self.step_backs_said} of the clock gone back, "
              f"{len(warnings)} warnings of the schedule's mistakes, {len(other_lines)} others")
        for entry in other_lines[:5]:
            print(f"  {entry.text}")

        if first.rss_kb is None or last.rss_kb is None or last.rss_kb > first.rss_kb * 1.25 + 1024:
            problems.append("resident memory grew")
        if active != visits_with_pass:
            problems.append(f"the helper read in only {active} of the {visits_with_pass} minutes gone through with a "
                            f"pass")
        if first.fds != last.fds:
            problems.append("open descriptors changed")
        if lasting:
            problems.append(f"zombies that stayed: {lasting[:5]}")
        if other_lines:
            problems.append("the helper said something that needs a look")
        if self.step_backs_said > sum(1 for jump in self.jumps if not jump.forward):
            problems.append("the clock said gone back more often than it was set back")
        if launch_lines != 1:
            problems.append(f"{launch_lines} launch lines")
        if sorted(warnings) != sorted(expected_warnings(self.jobs)):
            problems.append("the warnings of the schedule's mistakes were not said once each")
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
    parser.add_argument("--minutes", type=int, default=130, help="faked minutes of elapsed time to run")
    parser.add_argument("--speed", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jumps", type=int, default=6,
                        help="moves of the helper's clock at random moments (0: a plain faked clock)")
    parser.add_argument("--keep", action="store_true", help="keep the temp folder")
    args = parser.parse_args()
    if args.jumps < 0 or args.minutes < 1:
        parser.error("--jumps must be 0 or more, --minutes 1 or more")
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
