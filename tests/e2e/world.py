"""A sandboxed world in which the real helper binary runs under a faked clock.

A world is a temp folder holding a main application bundle whose executable is
the recording stub job, the helper copied into the bundle's login items, a data
home with the edition's schedule file, and the helper's standard streams:

  <root>/<executable name>.app/Contents/MacOS/<executable name>   the stub job
  <root>/<executable name>.app/Contents/Library/LoginItems/
        ScheduleHelper.app/Contents/MacOS/ScheduleHelper           the helper
  <root>/records.jsonl    one line per job start, written by the stub
  <root>/data             XDG_DATA_HOME;  <root>/home  HOME
  <root>/helper.err       the helper's log (standard error)

The helper runs under libfaketime. The faked clock is set by an offset from the
real clock ("<offset> x<speed>") computed from an exact instant, so that a start
inside a repeated daylight-saving hour is unambiguous; FAKETIME_DONT_RESET lets
the jobs the helper starts share its clock when they inherit its environment.

Scenarios start several worlds at once and wait on their observable output
(records and log lines) with generous real-time limits; every helper is killed
with its process group when the world stops, even when the test fails.

A world can also run more helpers beside its first one (start_another), share
another world's data home, or get its helper from `cmake --install` of the
edition's component instead of a copy.

The edition table (executable and folder names, application identifiers) and
the paths under a data home come from the helper's own code, through
`schedule-check --editions --json` (edition_table), never from a copy here.

Run them through CTest (`ctest -L e2e`, or `ctest -R e2e.minute_cycle -V`),
which passes the build's paths in SCHEDULE_HELPER_EDITIONS,
SCHEDULE_HELPER_STUB_JOB, SCHEDULE_HELPER_BUILD_DIR, SCHEDULE_HELPER_CMAKE and
SCHEDULE_CHECK;
SCHEDULE_HELPER_E2E_KEEP=1 keeps the worlds' folders for a look afterwards.
"""

import atexit
import ctypes
import datetime as dt
import functools
import glob
import json
import os
import plistlib
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from zoneinfo import ZoneInfo

from edition_table import NAMES_ONLY, read_edition_table

LOG_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ScheduleHelper\[(\d+):(\d+)\] (.*)$")

# The lines that say what happened rather than what needs a look (priority
# info): the launch, and every start and plain ending of a job.
INFO_LINE = re.compile(r'^(ScheduleHelper \S+ for \S+, schedule .*, executable .*'
                       r'|started job ".*" \(pid \d+\)( for its start missed at \S+ \S+)?'
                       r'|job (".*" )?\(pid \d+\) finished)$')


def attention(messages):
    """The messages that are not info lines."""
    return [message for message in messages if not INFO_LINE.match(message)]


def _required_env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set; run the end-to-end tests through CTest")
    return value


def editions_dir():
    return _required_env("SCHEDULE_HELPER_EDITIONS")


def stub_job_path():
    return _required_env("SCHEDULE_HELPER_STUB_JOB")


def schedule_check_path():
    return _required_env("SCHEDULE_CHECK")


@functools.lru_cache(maxsize=None)
def edition_table(data_home=NAMES_ONLY):
    """The edition table, with each edition's paths under data_home (an
    absolute path): server type -> {"executable", "folder", "applicationId",
    "dataHome", "schedule", "lock", "minuteRecord"}, in the table's order."""
    return read_edition_table(schedule_check_path(), data_home)


def app_id(server_type):
    return edition_table()[server_type]["applicationId"]


def install_component(component, prefix):
    """`cmake --install` of one component of the build into prefix."""
    subprocess.run([_required_env("SCHEDULE_HELPER_CMAKE"), "--install", _required_env("SCHEDULE_HELPER_BUILD_DIR"),
                    "--prefix", prefix, "--component", component], check=True, capture_output=True)


def stream_of(path):
    """"<device>:<inode>" of a file, as JOURNAL_STREAM names a stream."""
    info = os.stat(path)
    return f"{info.st_dev}:{info.st_ino}"


def _remove_dead_clocks():
    """Removes libfaketime's shared clocks of processes that are gone. A
    clock is named by its creator's process id; one left by a process killed
    before it could remove it makes a later helper that gets the same id
    fail to make its own, and the jobs it starts then keep a clock of their
    own rather than share the helper's."""
    for path in glob.glob("/dev/shm/faketime_shm_*") + glob.glob("/dev/shm/sem.faketime_sem_*"):
        try:
            os.kill(int(path.rsplit("_", 1)[1]), 0)
        except ProcessLookupError:
            try:
                os.remove(path)
            except FileNotFoundError:
                pass
        except (ValueError, PermissionError):
            pass


def find_libfaketime():
    """The libfaketime preload library: SCHEDULE_HELPER_LIBFAKETIME, the usual
    multiarch and plain library folders, or what the Debian package lists."""
    override = os.environ.get("SCHEDULE_HELPER_LIBFAKETIME")
    if override:
        return override
    patterns = ["/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                "/usr/local/lib/faketime/libfaketime.so.1", "/usr/lib64/faketime/libfaketime.so.1"]
    for pattern in patterns:
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    try:
        listed = subprocess.run(["dpkg", "-L", "libfaketime"], capture_output=True, text=True).stdout
        for line in listed.splitlines():
            if line.endswith("/libfaketime.so.1"):
                return line
    except OSError:
        pass
    raise AssertionError("libfaketime.so.1 not found; install the faketime package")


def _hex_text(value):
    return bytes.fromhex(value).decode("utf-8", "surrogateescape")


class Record:
    """One start of the stub job, as it recorded itself."""

    def __init__(self, line):
        data = json.loads(line)
        self.time = data["time"]  # seconds since the epoch, faked when the job inherited the helper's clock
        self.pid = data["pid"]
        self.ppid = data["ppid"]
        self.argv = [_hex_text(a) for a in data["argv"]]
        self.env = dict(_hex_text(e).split("=", 1) for e in data["env"])
        self.fds = {int(fd): _hex_text(target) for fd, target in data["fds"]}
        self.cwd = _hex_text(data["cwd"])
        self.sigblk = int(data["sigblk"] or "0", 16)
        self.sigign = int(data["sigign"] or "0", 16)

    @property
    def args(self):
        return self.argv[1:]

    def local(self, zone):
        return dt.datetime.fromtimestamp(self.time, ZoneInfo(zone))

    def __repr__(self):
        return f"Record(time={self.time:.3f}, args={self.args!r})"


class LogLine:
    def __init__(self, text):
        self.text = text
        match = LOG_LINE.match(text)
        self.well_formed = bool(match)
        if match:
            self.time = dt.datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f")
            self.pid = int(match.group(2))
            self.tid = int(match.group(3))
            self.message = match.group(4)
        else:
            self.time, self.pid, self.tid, self.message = None, None, None, text

    def __repr__(self):
        return repr(self.text)


_running = set()


def _stop_all():
    for world in list(_running):
        world.stop()


def _terminated(signum, _frame):
    _stop_all()
    raise SystemExit(128 + signum)


atexit.register(_stop_all)
signal.signal(signal.SIGTERM, _terminated)
signal.signal(signal.SIGHUP, _terminated)


def _die_with_parent():
    # The helper must not outlive a test runner that is killed (a CTest timeout).
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def local_time(zone, *fields, fold=0):
    """An exact instant from local wall-clock fields; fold=1 picks the second
    occurrence of a repeated daylight-saving hour."""
    return dt.datetime(*fields, tzinfo=ZoneInfo(zone), fold=fold)


class Helper:
    """A helper process of a world, with its own log (standard error)."""

    def __init__(self, world, process, log_path):
        self.world = world
        self.process = process
        self.log_path = log_path

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def log_text(self):
        with open(self.log_path, "rb") as file:
            return file.read().decode("utf-8", "replace")

    def messages(self):
        """The messages of its log, each checked to be one well-formed line
        of this helper's main thread."""
        messages = []
        for text in self.log_text().split("\n")[:-1]:
            line = LogLine(text)
            if not line.well_formed or line.pid != self.pid or line.tid != self.pid:
                self.world.test.fail(f"not a log line of helper {self.pid}'s main thread: {text!r}")
            messages.append(line.message)
        return messages

    def attention(self):
        """Its messages but the info lines: what needs a look."""
        return attention(self.messages())

    def wait_for_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.world.test.fail(f"helper {self.pid} still runs after {timeout} s; its log: {self.log_text()!r}")


class World:
    def __init__(self, test, server_type=1, placement="bundle", executable=True, label=None, data_home=None):
        self.test = test
        self.server_type = server_type
        self.label = label or f"edition {server_type}"
        self.root = tempfile.mkdtemp(prefix="schedule-helper-e2e-")
        self.process = None
        self.others = []
        self.stopped = False
        self.zone = None
        self.speed = 1
        test.addCleanup(self._dispose)

        # A helper without an edition has no executable name; its world gets
        # the MySQL bundle, which it must never use.
        editions = edition_table()
        name = editions.get(server_type, editions[1])["executable"]
        self.bundle = os.path.join(self.root, name + ".app")
        self.executable = os.path.join(self.bundle, "Contents", "MacOS", name)
        if placement in ("bundle", "installed"):
            helper_bundle = os.path.join(self.bundle, "Contents", "Library", "LoginItems", "ScheduleHelper.app")
            self.helper = os.path.join(helper_bundle, "Contents", "MacOS", "ScheduleHelper")
        else:  # a helper lying loose, outside any bundle
            self.helper = os.path.join(self.root, "bin", "ScheduleHelper")
        if placement == "installed":
            install_component(f"edition-{server_type}", self.bundle)
        else:
            os.makedirs(os.path.dirname(self.helper))
            shutil.copy2(os.path.join(editions_dir(), str(server_type), "ScheduleHelper"), self.helper)
        os.makedirs(os.path.dirname(self.executable), exist_ok=True)
        if executable:
            self.install_executable()

        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        if data_home is None:
            self.data_home = os.path.join(self.root, "data")
            os.makedirs(self.data_home)
        else:
            self.data_home = data_home
        self.records_path = os.path.join(self.root, "records.jsonl")
        self.log_path = os.path.join(self.root, "helper.err")
        self.out_path = os.path.join(self.root, "helper.out")

    # --- the world's files -------------------------------------------------

    def install_executable(self, mode=0o755):
        shutil.copyfile(stub_job_path(), self.executable)
        os.chmod(self.executable, mode)

    def remove_executable(self):
        os.remove(self.executable)

    def paths(self, data_home=None):
        """The edition's row of the table with its paths under the data home
        (by default the world's)."""
        return edition_table(data_home or self.data_home)[self.server_type]

    def product_folder(self, data_home=None):
        return os.path.dirname(self.schedule_path(data_home))

    def schedule_path(self, data_home=None):
        return self.paths(data_home)["schedule"]

    def lock_path(self, data_home=None):
        return self.paths(data_home)["lock"]

    def minute_record_path(self, data_home=None):
        return self.paths(data_home)["minuteRecord"]

    def write_schedule(self, schedule, binary=False, data_home=None):
        """Writes a property list (XML or binary) through a rename, so that a
        pass never reads half a file."""
        fmt = plistlib.FMT_BINARY if binary else plistlib.FMT_XML
        self.write_schedule_bytes(plistlib.dumps(schedule, fmt=fmt, sort_keys=False), data_home)

    def write_schedule_bytes(self, data, data_home=None):
        path = self.schedule_path(data_home)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".new", "wb") as file:
            file.write(data)
        os.replace(path + ".new", path)

    # --- running -----------------------------------------------------------

    def start(self, at, speed=10, lang="en_US.UTF-8", env=None, pass_fds=(), faked=True, prefix=(), jumps=False):
        """Starts the helper with its faked clock at the instant `at` (an aware
        datetime; its zone becomes TZ), running `speed` times as fast as real
        time. `env` adds or, with None values, removes variables. `prefix` is
        a command that execs the helper, given as its last argument, in the
        same process (so that its pid is the helper's). With `jumps` the
        clock is read from a file that jump_to rewrites, so that the clock
        can be moved while the helper runs."""
        self.zone = at.tzinfo.key
        self.speed = speed
        self.stopped = False
        self.fake_start = at.timestamp()
        environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "TZ": self.zone,
            "LANG": lang,
        }
        if faked:
            environment.update({
                "LD_PRELOAD": find_libfaketime(),
                "FAKETIME_DONT_RESET": "1",
            })
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        if faked:
            _remove_dead_clocks()
        self.real_start = time.time()
        self.clock_file = None
        if faked and jumps:
            # Read at every look at the clock: the wall clock and the boot
            # clock move together when it changes, as over a suspend.
            self.clock_file = os.path.join(self.root, "faketime.rc")
            self._write_clock(self.fake_start - self.real_start)
            environment["FAKETIME_TIMESTAMP_FILE"] = self.clock_file
            environment["FAKETIME_NO_CACHE"] = "1"
        elif faked:
            environment["FAKETIME"] = "%+.3f x%d" % (self.fake_start - self.real_start, speed)
        self.environment = dict(environment)
        with open(self.log_path, "wb") as err, open(self.out_path, "wb") as out:
            self.process = subprocess.Popen(
                list(prefix) + [self.helper], cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
                stdout=out, stderr=err, start_new_session=True, pass_fds=pass_fds,
                preexec_fn=_die_with_parent)
        _running.add(self)
        return self

    def start_another(self, env=None, name="another"):
        """Starts one more helper, the same binary with the same environment
        and the same faked clock, whose log goes to <root>/<name>.err. `env`
        adds or, with None values, removes variables. It is stopped with the
        world."""
        environment = dict(self.environment)
        if "FAKETIME" in environment:
            now = time.time()
            environment["FAKETIME"] = "%+.3f x%d" % (self.fake_now() - now, self.speed)
        for variable, value in (env or {}).items():
            if value is None:
                environment.pop(variable, None)
            else:
                environment[variable] = value
        log_path = os.path.join(self.root, name + ".err")
        with open(log_path, "ab") as err:
            process = subprocess.Popen(
                [self.helper], cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=err, start_new_session=True, preexec_fn=_die_with_parent)
        helper = Helper(self, process, log_path)
        self.others.append(helper)
        return helper

    def _write_clock(self, offset):
        with open(self.clock_file + ".new", "w") as file:
            file.write("%+.3f x%d\n" % (offset, self.speed))
        os.replace(self.clock_file + ".new", self.clock_file)

    def jump_to(self, instant):
        """Moves the faked clock of a helper started with `jumps` to the
        instant (an aware datetime), forward or back."""
        now = time.time()
        offset = instant.timestamp() - self.real_start - (now - self.real_start) * self.speed
        self._write_clock(offset)
        self.fake_start = instant.timestamp() - (now - self.real_start) * self.speed

    def terminate(self, timeout=10.0):
        """Asks the helper to end (SIGTERM), as a service manager does, and
        waits for it; answers its exit status."""
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout)
        self.stop()
        return status

    def first(self):
        """The helper that start() started, as a Helper."""
        return Helper(self, self.process, self.log_path)

    def fake_now(self):
        """The helper's faked time now, estimated from the real clock (it runs
        a few milliseconds of start-up ahead of the helper's own)."""
        return self.fake_start + (time.time() - self.real_start) * self.speed

    def faked_time(self, record):
        """The faked time of a job start: its own record when the job shared
        the helper's clock, else its real time mapped onto the faked clock
        (close to a tenth of a second at the speeds used here)."""
        if "FAKETIME" in record.env:
            return record.time
        return self.fake_start + (record.time - self.real_start) * self.speed

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """Kills the helpers and everything in their process groups (jobs
        still running), and removes libfaketime's shared clocks of them."""
        if self.process is None or self.stopped:
            return
        self.stopped = True
        _running.discard(self)
        for process in [self.process] + [helper.process for helper in self.others]:
            pid = process.pid
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            for leftover in (f"/dev/shm/faketime_shm_{pid}", f"/dev/shm/sem.faketime_sem_{pid}"):
                try:
                    os.remove(leftover)
                except FileNotFoundError:
                    pass

    def _dispose(self):
        self.stop()
        if os.environ.get("SCHEDULE_HELPER_E2E_KEEP"):
            print(f"kept {self.label}: {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    # --- observing ---------------------------------------------------------

    def records(self):
        # Jobs append their records while this reads them: a read may meet a
        # record half written, seen whole by the next read. A line that stays
        # unreadable is a fault and raises.
        for attempt in range(3):
            try:
                with open(self.records_path) as file:
                    return [Record(line) for line in file if line.endswith("\n")]
            except FileNotFoundError:
                return []
            except ValueError:
                if attempt == 2:
                    raise
                time.sleep(0.05)

    def log(self):
        with open(self.log_path, "rb") as file:
            text = file.read().decode("utf-8", "replace")
        # Lines end at "\n" alone: any other control character stays inside its line.
        return [LogLine(line) for line in text.split("\n")[:-1]]

    def messages(self):
        """The messages of the log, each checked to be one well-formed line
        of this helper's main thread."""
        lines = self.log()
        for line in lines:
            if not line.well_formed or line.pid != self.process.pid or line.tid != self.process.pid:
                self.test.fail(f"not a log line of helper {self.process.pid}'s main thread: {line.text!r}")
        return [line.message for line in lines]

    def attention(self):
        """The messages but the info lines: what needs a look."""
        return attention(self.messages())

    def stdout(self):
        with open(self.out_path, "rb") as file:
            return file.read()

    def describe(self):
        records = "\n    ".join(f"{self.fake_local(self.faked_time(r)):%Y-%m-%d %H:%M:%S.%f %Z} {r.args!r}"
                                for r in self.records())
        log = "\n    ".join(line.text for line in self.log())
        if self.alive():
            state = "running"
        else:
            state = "stopped by the test" if self.stopped else f"exited with {self.process.returncode}"
        return (f"[{self.label}, helper {state}, faked now ~{self.fake_local(self.fake_now()):%H:%M:%S}]\n"
                f"  records:\n    {records}\n  log:\n    {log}")

    def fake_local(self, timestamp):
        return dt.datetime.fromtimestamp(timestamp, ZoneInfo(self.zone))

    def wait_until(self, condition, timeout, what):
        """Polls `condition` until it holds; fails with the world's state when
        the helper dies or `timeout` real seconds pass."""
        deadline = time.time() + timeout
        while True:
            if condition():
                return
            problem = None
            if not self.alive():
                problem = f"helper ended while waiting for {what}"
            elif time.time() > deadline:
                problem = f"timed out waiting for {what}"
            if problem:
                state = self.describe()
                self.stop()
                self.test.fail(f"{problem}\n{state}")
            time.sleep(0.05)

    def linger(self, seconds):
        """Lets `seconds` of real time pass, failing if the helper dies."""
        deadline = time.time() + seconds
        self.wait_until(lambda: time.time() >= deadline, seconds + 5, f"{seconds} s to pass")

    def wait_for_fake(self, instant, slack=30.0):
        """Sleeps until the faked clock has passed `instant` (an aware datetime)."""
        target = instant.timestamp()
        timeout = (target - self.fake_now()) / self.speed + slack
        self.wait_until(lambda: self.fake_now() >= target, timeout, f"faked time {instant}")

    def wait_for_records(self, count, timeout=20.0, what=None):
        self.wait_until(lambda: len(self.records()) >= count, timeout, what or f"{count} job starts")
        return self.records()

    def wait_for_start_after(self, instant, match=lambda record: True, timeout=None):
        """Waits until a job start at or after `instant` (faked) is recorded."""
        target = instant.timestamp()
        if timeout is None:
            timeout = max(0.0, (target - self.fake_now()) / self.speed) + 20.0
        self.wait_until(lambda: any(r.time >= target and match(r) for r in self.records()), timeout,
                        f"a job start at or after {instant}")


def starts_per_minute(records):
    """Counts job starts (or anything with a `time`) per minute since the
    epoch, so that the two occurrences of a repeated local hour stay apart."""
    counts = {}
    for record in records:
        minute = int(record.time // 60)
        counts[minute] = counts.get(minute, 0) + 1
    return counts


def minute_label(minute, zone):
    return f"{dt.datetime.fromtimestamp(minute * 60, ZoneInfo(zone)):%Y-%m-%d %H:%M %Z}"
