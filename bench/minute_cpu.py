#!/usr/bin/env python3
"""CPU time per minute of the real helper and of Debian's cron, side by side.

usage: minute_cpu.py HELPER [MINUTES [SPEED]]   (default: 120 minutes at 60x)
       minute_cpu.py --real HELPER FLOOR [MINUTES] [--copies COPIES]
                     [--beside LABEL=HELPER]...      (default: 10 minutes)
       either with --each: every copy's CPU time in each minute as well

Both run at once under one clock faked by libfaketime (SPEED times as fast as
the real one), over the same ten never-due lines: the helper from a schedule
file in a data home of its own, `cron -f` from a system crontab of those ten
lines bound over /etc/crontab in a mount namespace of its own (with empty
/etc/cron.d and spool folders and a fresh /run), so that nothing of the
machine's cron setup is read or changed. Nothing is ever due, so all either
one spends is the minute's own work. After a warm-up of two minutes the
probe reads each one's time on a CPU from /proc/<pid>/task/*/schedstat
(nanoseconds, every thread), and again after each of MINUTES faked minutes,
and prints the time per minute (the mean over the run, and the median of
its minutes) and the ratio of the two. Where the schedule lies
comes from the schedule-check of the helper's build (or $SCHEDULE_CHECK).

With --real the clock is the real one (a faked clock runs every clock
reading and stat through libfaketime, which is not what the helper does on a
user's machine), and two more run beside them: FLOOR (bench/minute_floor),
which wakes once a minute and reads the same schedule file whole, and FLOOR
--bare, which only wakes; a minute cannot cost less than the first, and no
helper that wakes once a minute less than the second. It prints each one's
CPU time per minute over MINUTES real minutes after two of warm-up, and the
helper's time as a multiple of each other's. Each --beside runs another
helper (another build, say the one before a change) over a schedule of its
own with the same lines, in the same run, named LABEL in the table (where
its schedule lies is asked of HELPER's build).

What one wake costs depends on the moment it comes in as much as on the
program: the same helper binary, run twice in one run a second apart, has
measured 102 and 192 us a minute. So with --real each program
runs in COPIES copies (--copies, 3 unless given), every copy waking in a
moment of its own within the second after the minute's first, the programs
taking turns (helper, each --beside, read floor, bare wake, then the
helper's second copy, and so on), and a program's figures are those of all
its copies: the mean of their means, and the median of all their minutes,
with the range of the copies' means beside. A helper wakes at the fraction
of a second it was started at, so each copy is started at its moment's
fraction; the floors are told theirs (--at). The moments are spread evenly
over that second (a twelfth of a second apart for three copies of four
programs), so that none finds the kernel's paths warmed by another an
instant before (cron wakes at the minute's start, as always).

--each prints every copy's time in each minute, in the order of the minutes,
before the table: a minute in which every copy of a program costs far more
than in the others, all at once, is a moment of the machine, not a cost of
the program.
"""
import glob
import os
import plistlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from edition_table import read_edition_table, schedule_check_of_build  # noqa: E402

WARM_UP_MINUTES = 2

# Ten realistic lines that are never due: days that no month of theirs has.
LINES = [
    "15 3 30 2 *",
    "0 4 31 2 *",
    "30 1 31 4 *",
    "45 23 31 6 *",
    "5 0 31 9 *",
    "0 12 31 11 *",
    "*/5 * 30 2 *",
    "0 */2 31 4 *",
    "10,40 8-18 31 6 1-5",
    "0 0 31 11 0",
]


def find_libfaketime():
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"):
        found = glob.glob(pattern)
        if found:
            return found[0]
    raise SystemExit("libfaketime.so.1 not found; install the faketime package")


def cpu_ns(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        with open(path) as file:
            total += int(file.read().split()[0])
    return total


class FakedClock:
    """One faked clock for every process started from it: each gets the
    offset from its own start that puts it on the same faked time."""

    def __init__(self, speed):
        self.speed = speed
        self.real_start = time.time()
        # Half a minute into a minute, so that no pass of the helper's first
        # minute lands on a minute's edge.
        self.fake_start = (int(self.real_start) // 60 + 1) * 60 + 30

    def fake_now(self):
        return self.fake_start + (time.time() - self.real_start) * self.speed

    def environment(self):
        return {
            "LD_PRELOAD": find_libfaketime(),
            "FAKETIME_DONT_RESET": "1",
            "FAKETIME": "%+.3f x%d" % (self.fake_now() - time.time(), self.speed),
        }

    def wait_until(self, fake):
        time.sleep(max(0.0, (fake - self.fake_now()) / self.speed))


class RealClock:
    """The real clock, for processes started without libfaketime."""

    speed = 1

    def __init__(self):
        self.fake_start = time.time()

    def environment(self):
        return {}

    def wait_until(self, moment):
        time.sleep(max(0.0, moment - time.time()))


def start_floor(floor, schedule, bare, second):
    return subprocess.Popen([floor] + (["--bare"] if bare else []) + ["--at", str(second), schedule],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_helper(helper, root, clock):
    bundle = os.path.join(root, "Velkora Lumora for MySQL.app")
    placed = os.path.join(bundle, "Contents", "Library", "LoginItems", "ScheduleHelper.app", "Contents", "MacOS",
                          "ScheduleHelper")
    os.makedirs(os.path.dirname(placed))
    shutil.copy2(helper, placed)
    data_home = os.path.join(root, "data")
    schedule = read_edition_table(schedule_check_of_build(helper), data_home)[1]["schedule"]
    os.makedirs(os.path.dirname(schedule))
    jobs = {f"job-{i}": {"time": line, "command": ["--job", f"backup-{i}", "--quiet"]} for i, line in enumerate(LINES)}
    with open(schedule, "wb") as file:
        plistlib.dump({"Jobs": jobs}, file, fmt=plistlib.FMT_XML)
    env = {"PATH": "/usr/bin:/bin", "HOME": root, "XDG_DATA_HOME": data_home, "LANG": "en_US.UTF-8"}
    env.update(clock.environment())
    process = subprocess.Popen([placed], env=env, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    return process, schedule


def start_cron(root, clock):
    cron = shutil.which("cron") or "/usr/sbin/cron"
    if not os.access(cron, os.X_OK):
        raise SystemExit("cron not found; install the cron package")
    crontab = os.path.join(root, "crontab")
    with open(crontab, "w") as file:
        file.write("SHELL=/bin/sh\nPATH=/usr/bin:/bin\n")
        for i, line in enumerate(LINES):
            file.write(f"{line} root /bin/true --job backup-{i} --quiet\n")
    os.chmod(crontab, 0o644)
    empty = os.path.join(root, "empty")
    os.makedirs(empty)
    # The same process all along: unshare, sh and env each exec the next.
    script = ('set -e; mount --make-rprivate /; mount --bind "$1" /etc/crontab; mount --bind "$2" /etc/cron.d; '
              'mkdir -p /var/spool/cron/crontabs; mount --bind "$2" /var/spool/cron/crontabs; '
              'mount -t tmpfs none /run; shift 2; exec env "$@"')
    namespace = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    faked = [f"{name}={value}" for name, value in clock.environment().items()]
    return subprocess.Popen(namespace + ["sh", "-c", script, "sh", crontab, empty] + faked + [cron, "-f"],
                            env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}, cwd="/", stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for_fraction(fraction):
    """Sleeps until the real clock's second reaches that fraction."""
    time.sleep((fraction - time.time()) % 1.0)


def main():
    arguments = sys.argv[1:]
    each = "--each" in arguments
    if each:
        arguments.remove("--each")
    real = arguments[:1] == ["--real"]
    if real:
        arguments = arguments[1:]
    beside = []
    while "--beside" in arguments:
        at = arguments.index("--beside")
        label, _, path = arguments[at + 1].partition("=") if at + 1 < len(arguments) else ("", "", "")
        if not real or not label or not path:
            raise SystemExit(__doc__)
        beside.append((label, path))
        del arguments[at:at + 2]
    copies = 3 if real else 1
    if "--copies" in arguments:
        at = arguments.index("--copies")
        if not real or at + 1 >= len(arguments) or not arguments[at + 1].isdigit() or int(arguments[at + 1]) < 1:
            raise SystemExit(__doc__)
        copies = int(arguments[at + 1])
        del arguments[at:at + 2]
    if len(arguments) < (2 if real else 1):
        raise SystemExit(__doc__)
    helper = arguments[0]
    floor = arguments[1] if real else None
    rest = arguments[2:] if real else arguments[1:]
    minutes = int(rest[0]) if rest else (10 if real else 120)
    if minutes < 1:
        raise SystemExit(__doc__)
    speed = 1 if real else (int(rest[1]) if len(rest) > 1 else 60)
    # Stopped from outside, it still ends what it started and removes its folder.
    for stop in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, lambda number, _: sys.exit(128 + number))
    root = tempfile.mkdtemp(prefix="schedule-helper-minute-")
    processes = []  # (program, process)
    try:
        clock = RealClock() if real else FakedClock(speed)
        # The schedule's place comes from this build's schedule-check, which
        # an older build may not have.
        os.environ.setdefault("SCHEDULE_CHECK", schedule_check_of_build(helper))
        helpers = [("helper", helper)] + beside
        programs = [name for name, _ in helpers] + (["read floor", "bare wake"] if real else [])
        moments = copies * len(programs)
        schedule = None
        for copy in range(copies):
            for turn, name in enumerate(programs):
                # Its moment: a fraction of the second after the minute's first.
                fraction = (copy * len(programs) + turn) / moments
                if turn < len(helpers):
                    if real:
                        wait_for_fraction(fraction)
                    folder = os.path.join(root, f"{name}-{copy}".replace(" ", "-").replace("/", "-"))
                    process, placed = start_helper(helpers[turn][1], folder, clock)
                    schedule = schedule or placed
                else:
                    process = start_floor(floor, schedule, name == "bare wake", 1 + fraction)
                processes.append((name, process))
        processes.append(("cron -f", start_cron(root, clock)))
        # Read at second 50 of each minute (the faked one), where no program
        # is at work: each of the minutes between two readings holds one
        # wake of every program.
        begin = clock.fake_start + 60 * WARM_UP_MINUTES
        begin += (50 - begin % 60) % 60
        readings = []
        for minute in range(minutes + 1):
            clock.wait_until(begin + 60 * minute)
            readings.append([cpu_ns(process.pid) for _, process in processes])
        for name, process in processes:
            if process.poll() is not None:
                raise SystemExit(f"{name} ended early with status {process.returncode}")
        # Per program, every copy's minutes in microseconds.
        minutes_of = {}
        for index, (name, _) in enumerate(processes):
            minutes_of.setdefault(name, []).append([(later[index] - earlier[index]) / 1000.0
                                                    for earlier, later in zip(readings, readings[1:])])
        if each:
            for name, runs in minutes_of.items():
                for copy, values in enumerate(runs):
                    print(f"{name} ({copy + 1}): " + " ".join(f"{value:.0f}" for value in values))
        means = {name: [statistics.fmean(copy) for copy in runs] for name, runs in minutes_of.items()}
        mean = {name: statistics.fmean(values) for name, values in means.items()}
        # The median minute as well: a minute in which a program woke on a
        # core that others had just left cold costs it far more than the
        # others, and one such minute moves the mean of ten.
        median = {name: statistics.median(value for copy in runs for value in copy)
                  for name, runs in minutes_of.items()}
        clock_name = "real" if real else f"faked, {speed}x"
        names = list(minutes_of)
        width = max(11, *(len(name) for name in names))
        copies_text = f", {copies} copies of each but cron" if copies > 1 else ""
        print(f"{minutes} minutes ({clock_name} clock{copies_text}), ten never-due lines, CPU time per minute "
              "(schedstat):")
        print(f"  {'':<{width}} {'mean':>10}    {'median':>10}" + ("    the copies' means" if copies > 1 else ""))
        for name in names:
            spread = "   " + ", ".join(f"{value:.1f}" for value in means[name]) if len(means[name]) > 1 else ""
            print(f"  {name:<{width}} {mean[name]:10.1f} us {median[name]:10.1f} us{spread}")
        for name in names[1:]:
            if mean[name] > 0 and median[name] > 0:
                print(f"  helper / {name}: {mean['helper'] / mean[name]:.2f}"
                      f" (median minutes: {median['helper'] / median[name]:.2f})")
    finally:
        for _, process in processes:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            for leftover in (f"/dev/shm/faketime_shm_{process.pid}", f"/dev/shm/sem.faketime_sem_{process.pid}"):
                try:
                    os.remove(leftover)
                except FileNotFoundError:
                    pass
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
