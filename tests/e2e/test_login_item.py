"""scripts/login-item.sh: the helper as a login item, through a systemd user
unit and an XDG autostart entry, for main bundles under awkward paths.

The script runs against a temp XDG_CONFIG_HOME with no way to a real service
manager: no session bus or runtime folder in its environment, and a stand-in
systemctl first on PATH, which either fails as it does where no manager runs
or answers as a manager would and records what it was asked.

Each written unit must pass `systemd-analyze verify` and each entry
`desktop-file-validate`; then the command each file holds is read back by
that format's own rules (login_formats.py) and started, the entry also by
a real autostart runner (dex): the helper in the bundle is a stand-in that
records the path it was started as. Where a helper must run as a process of
its own executable, the real helper of the build stands in.

The edition table comes from the helper's own code (schedule-check
--editions), which the script asks too.
"""

import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from login_formats import FormatError, entry_command, unit_command, unit_value
from world import app_id, edition_table

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "login-item.sh")
HELPER_IN_BUNDLE = os.path.join("Contents", "Library", "LoginItems", "ScheduleHelper.app", "Contents", "MacOS",
                                "ScheduleHelper")


def executable_name(server_type):
    return edition_table()[server_type]["executable"]


# A stand-in helper: records the path it was started as ($0 of a script is
# the file the kernel ran).
STAND_IN = "#!/bin/sh\nprintf '%s' \"$0\" > \"$STAND_IN_RECORD\"\n"
NO_MANAGER = "#!/bin/sh\necho \"$*\" >> \"$SYSTEMCTL_CALLS\"\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n"
MANAGER = """#!/bin/sh
echo "$*" >> "$SYSTEMCTL_CALLS"
case "$2" in
  is-enabled) echo enabled ;;
  is-active) echo active ;;
esac
exit 0
"""

# (folder the bundle lies in, bundle folder name, server type)
BUNDLES = [
    ("Applications", "Velkora Lumora for MySQL.app", 1),
    ("two  spaces", "Velkora Lumora for PostgreSQL.app", 2),
    ("100% sure %h %n %i %%", "Oracle 50%.app", 3),
    ("$HOME ${USER} $$ $", "$PATH.app", 4),
    ('say "hi"', '"quoted".app', 5),
    ("back\\slash \\n \\\\", "trailing\\.app", 6),
    ("it's", "'single'.app", 50),
    ("ünïcödé – 日本語 😀", "Velkora Sarvel Lumora.app", 50),
    ("`tick` ; & | < > * ? # ( ) ~ = [x] {y} ! @", "-dash @at :colon +plus.app", 1),
    ("all \"at' once\\ %s $x `y` ü", "a%%b$$c.app", 5),
]


def tool(name, package):
    path = shutil.which(name)
    if not path:
        raise AssertionError(f"{name} is missing; install the Debian package {package} (scripts/bootstrap.sh does)")
    return path


class LoginItemFixture(unittest.TestCase):
    """A temp configuration and data home, a stand-in systemctl, and bundles."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="schedule-helper-login-item-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.home = os.path.join(self.root, "home")
        self.fake_bin = os.path.join(self.root, "bin")
        self.calls = os.path.join(self.root, "systemctl-calls")
        for folder in (self.home, self.fake_bin):
            os.makedirs(folder)
        self.manager(False)

    def manager(self, answers):
        path = os.path.join(self.fake_bin, "systemctl")
        with open(path, "w") as file:
            file.write(MANAGER if answers else NO_MANAGER)
        os.chmod(path, 0o755)

    def systemctl_calls(self):
        try:
            with open(self.calls) as file:
                return [line.rstrip("\n") for line in file]
        except FileNotFoundError:
            return []

    def bundle(self, folder, name, server_type, helper=True):
        bundle = os.path.join(self.root, "bundles", folder, name)
        executable = os.path.join(bundle, "Contents", "MacOS", executable_name(server_type))
        os.makedirs(os.path.dirname(executable))
        with open(executable, "w") as file:
            file.write("#!/bin/sh\n")
        os.chmod(executable, 0o755)
        if helper:
            path = os.path.join(bundle, HELPER_IN_BUNDLE)
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as file:
                file.write(STAND_IN)
            os.chmod(path, 0o755)
        return bundle

    def script_env(self, env=None):
        """The script's environment: no way to a real service manager; `env`
        adds or, with None values, removes variables."""
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME")}
        environment.update({"PATH": self.fake_bin + ":/usr/bin:/bin", "HOME": self.home,
                            "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data, "SYSTEMCTL_CALLS": self.calls})
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        return environment

    def run_script(self, *arguments, env=None, script=SCRIPT, **options):
        # A time limit: a helper the script started that held the script's
        # standard streams would keep this waiting for their end.
        return subprocess.run(["bash", script, *arguments], env=self.script_env(env), capture_output=True,
                              timeout=120, **options)

    def paths(self, server_type):
        item = app_id(server_type)
        unit_dir = os.path.join(self.config, "systemd", "user")
        return (os.path.join(unit_dir, f"{item}.ScheduleHelper.service"),
                os.path.join(unit_dir, "default.target.wants", f"{item}.ScheduleHelper.service"),
                os.path.join(self.config, "autostart", f"{item}.ScheduleHelper.desktop"))

    def launcher(self, server_type):
        return os.path.join(self.data, "ScheduleHelper", f"{app_id(server_type)}.ScheduleHelper")

    def files_left(self):
        found = []
        for top in (self.config, self.data):
            for folder, _, files in os.walk(top):
                found += [os.path.join(folder, name) for name in files]
        return found

    def login_item_files_left(self):
        """The files left but those of the helper's own (its lock, its
        minute and its product folders) in the data home."""
        row = edition_table(self.data)[1]
        own = {os.path.join(self.data, os.path.relpath(row[path], self.data).split(os.sep)[0]) + os.sep
               for path in ("schedule", "lock")}
        return [path for path in self.files_left() if not path.startswith(tuple(own))]

    def listed(self):
        result = self.run_script("list")
        self.assertEqual(result.returncode, 0, result.stderr)
        return [tuple(line.split("\t")) for line in result.stdout.decode().splitlines()]

    def started_as(self, path, argv):
        """Starts a command read back from a file; answers the path the
        stand-in helper was started as."""
        record = os.path.join(self.root, "started-as")
        if os.path.exists(record):
            os.remove(record)
        subprocess.run(argv, executable=path, env={"STAND_IN_RECORD": record, "PATH": "/usr/bin:/bin"},
                       check=True, timeout=10)
        with open(record, "rb") as file:
            return file.read().decode("utf-8", "surrogateescape")

    def verify_unit(self, unit):
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        verified = subprocess.run([tool("systemd-analyze", "systemd"), "--user", "verify", unit], env=env,
                                  capture_output=True, text=True)
        self.assertEqual((verified.returncode, verified.stderr), (0, ""), unit)


class LoginItemTest(LoginItemFixture):
    def test_awkward_paths_are_written_so_that_both_files_start_exactly_the_helper(self):
        validate = tool("desktop-file-validate", "desktop-file-utils")
        dex = tool("dex", "dex")
        for folder, name, server_type in BUNDLES:
            with self.subTest(folder=folder, name=name):
                bundle = self.bundle(folder, name, server_type)
                helper = os.path.join(bundle, HELPER_IN_BUNDLE)
                unit, wants, entry = self.paths(server_type)

                enabled = self.run_script("enable", bundle)
                self.assertEqual(enabled.returncode, 0, enabled.stderr)
                self.assertIn(b"starts at the next login", enabled.stdout)
                self.assertEqual(os.readlink(wants), unit, "enabled for the next login of a systemd session")
                for path in (unit, entry):
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644)

                self.verify_unit(unit)
                validated = subprocess.run([validate, entry], capture_output=True, text=True)
                self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))

                with open(unit, encoding="utf-8") as file:
                    unit_text = file.read()
                self.assertRegex(unit_text, r"(?m)^Restart=on-failure$")
                self.assertRegex(unit_text, r"(?m)^KillMode=process$")
                self.assertRegex(unit_text, r"(?m)^WantedBy=default.target$")
                self.assertRegex(unit_text, r"(?m)^SyslogIdentifier=ScheduleHelper$")
                self.assertEqual(unit_value(unit_text, "Unit", "ConditionFileIsExecutable"), helper)
                path, argv = unit_command(unit_text)
                self.assertEqual(self.started_as(path, argv), helper, unit_text)

                # The entry starts the launcher, whose path needs no escape
                # for any runner, and the launcher the helper.
                launcher = self.launcher(server_type)
                self.assertRegex(launcher, r"^[A-Za-z0-9/._-]+$")
                self.assertEqual(stat.S_IMODE(os.stat(launcher).st_mode), 0o755)
                with open(entry, encoding="utf-8") as file:
                    entry_text = file.read()
                self.assertRegex(entry_text, r"(?m)^X-systemd-skip=true$")
                self.assertEqual(entry_command(entry_text), [launcher], entry_text)
                self.assertEqual(self.started_as(launcher, [launcher]), helper)
                self.assertEqual(self.started_as(dex, [dex, "--wait", entry]), helper)

                # The way to start it now that enable printed is a command
                # line that a shell reads back as this bundle's start, which
                # runs the launcher. The stand-in ends at once, which start
                # reports as a failure.
                [start_line] = re.findall(rb"; to start it now: (.*)\n", enabled.stdout)
                record = os.path.join(self.root, "started-as")
                os.remove(record)
                started = subprocess.run(["sh", "-c", start_line], env=self.script_env({"STAND_IN_RECORD": record}),
                                         capture_output=True, timeout=120)
                self.assertEqual((started.returncode, started.stderr),
                                 (1, b"login-item.sh: the helper ended at start\n"), start_line)
                with open(record, "rb") as file:
                    self.assertEqual(file.read().decode("utf-8", "surrogateescape"), helper)
                self.assertEqual(self.listed(), [(app_id(server_type), "present", bundle)])

                status = self.run_script("status", bundle)
                self.assertEqual(status.returncode, 0, status.stderr)
                self.assertIn(f"unit:            {unit} (installed)".encode(), status.stdout)
                self.assertIn(f"autostart entry: {entry} (installed)".encode(), status.stdout)
                self.assertIn(f"launcher:        {launcher} (installed)".encode(), status.stdout)
                self.assertIn(b"enabled for the next login: yes", status.stdout)

                again = self.run_script("enable", bundle)
                self.assertEqual(again.returncode, 0, again.stderr)

                disabled = self.run_script("disable", bundle)
                self.assertEqual(disabled.returncode, 0, disabled.stderr)
                self.assertEqual(self.files_left(), [], "disable leaves nothing behind")
                self.assertEqual(self.listed(), [])
                status = self.run_script("status", bundle)
                self.assertIn(b"(not installed)", status.stdout)
                self.assertIn(b"enabled for the next login: no", status.stdout)

    def test_a_bundle_of_no_known_edition_is_refused(self):
        def no_macos():
            path = os.path.join(self.root, "bundles", "empty.app")
            os.makedirs(os.path.join(path, "Contents"))
            return path

        def unknown_executable():
            path = self.bundle("x", "Other.app", 1)
            os.rename(os.path.join(path, "Contents", "MacOS", executable_name(1)),
                      os.path.join(path, "Contents", "MacOS", "Velkora Lumora for DB2"))
            return path

        def two_editions():
            path = self.bundle("y", "Both.app", 2)
            shutil.copy(os.path.join(path, "Contents", "MacOS", executable_name(2)),
                        os.path.join(path, "Contents", "MacOS", executable_name(6)))
            return path

        def executable_is_a_folder():
            path = os.path.join(self.root, "bundles", "folder.app")
            os.makedirs(os.path.join(path, "Contents", "MacOS", executable_name(1)))
            return path

        def a_file():
            path = os.path.join(self.root, "bundles", "file.app")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
            return path

        cases = [
            ("no bundle", [], "usage"),
            ("no such folder", ["enable", os.path.join(self.root, "missing.app")], "not a folder"),
            ("a file", ["enable", a_file()], "not a folder"),
            ("disable, no such folder and no login item", ["disable", os.path.join(self.root, "missing.app")],
             "not a folder, and no login item was written for it"),
            ("status, a file and no login item", ["status", a_file()], "not a folder, and no login item"),
            ("list with a bundle", ["list", self.bundle("l", "A.app", 1)], "usage"),
            ("no Contents/MacOS", ["enable", no_macos()], "not a main bundle of a known edition"),
            ("an unknown executable", ["status", unknown_executable()], "not a main bundle of a known edition"),
            ("a folder named as an executable", ["enable", executable_is_a_folder()], "not a main bundle"),
            ("two editions", ["disable", two_editions()], "several editions"),
            ("no helper", ["enable", self.bundle("z", "NoHelper.app", 4, helper=False)], "no helper at"),
            ("a newline in the path", ["enable", self.bundle("new\nline", "A.app", 1)], "control character"),
            ("not UTF-8", ["enable", self.bundle("bad \udcff byte", "A.app", 1)], "not UTF-8"),
            ("an unknown command", ["restart", self.bundle("ok", "A.app", 1)], "usage"),
            ("start, no such folder", ["start", os.path.join(self.root, "missing.app")], "not a folder"),
            ("too many arguments", ["enable", self.bundle("ok2", "A.app", 1), "more"], "usage"),
        ]
        for label, arguments, reason in cases:
            with self.subTest(label):
                result = self.run_script(*arguments)
                self.assertEqual(result.returncode, 2, result)
                self.assertIn(reason.encode(), result.stderr)
                self.assertEqual(self.files_left(), [])

    def test_with_a_manager_the_unit_is_enabled_started_and_stopped_through_it(self):
        self.manager(True)
        bundle = self.bundle("Applications", "Velkora Lumora for SQL Server.app", 5)
        unit, wants, entry = self.paths(5)
        name = os.path.basename(unit)

        def asked():
            calls = [call for call in self.systemctl_calls() if call != "--user show --property=Version"]
            os.remove(self.calls)
            return calls

        first = self.run_script("enable", bundle)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(asked(), ["--user daemon-reload", f"--user enable --quiet {name}", f"--user restart {name}"])
        self.assertTrue(os.path.isfile(unit) and os.path.isfile(entry))
        self.assertFalse(os.path.lexists(wants), "the manager makes its own enablement")
        self.assertIn(f"journalctl --user -u {name}".encode(), first.stdout)

        # Unchanged: a running helper is left alone (a new one would start
        # the current minute's jobs again).
        again = self.run_script("enable", bundle)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(asked(), ["--user daemon-reload", f"--user enable --quiet {name}", f"--user start {name}"])

        status = self.run_script("status", bundle)
        self.assertIn(b"the unit is enabled and active", status.stdout)
        asked()

        disabled = self.run_script("disable", bundle)
        self.assertEqual(disabled.returncode, 0, disabled.stderr)
        self.assertEqual(asked(), [f"--user disable --now --quiet {name}", "--user daemon-reload"])
        self.assertEqual(self.files_left(), [])


class GoneBundleTest(LoginItemFixture):
    """A bundle moved to the trash or deleted while its login item is enabled:
    the item is inert, `list` says the bundle is gone, and `status` and
    `disable` take the bundle's old path."""

    def test_the_login_item_of_a_gone_bundle_is_inert_listed_and_removed_by_its_old_path(self):
        trash = os.path.join(self.root, "trash")
        os.makedirs(trash)
        # A relative path through a symbolic link names the bundle as well as
        # the physical path written into the files.
        link = os.path.join(self.root, "link")
        os.symlink(os.path.join(self.root, "bundles", BUNDLES[1][0]), link)
        cases = [(folder, name, server_type, None) for folder, name, server_type in BUNDLES]
        cases.append((BUNDLES[1][0], "Linked.app", 3, os.path.relpath(os.path.join(link, "Linked.app"))))
        for folder, name, server_type, given in cases:
            with self.subTest(folder=folder, name=name, given=given):
                bundle = self.bundle(folder, name, server_type)
                item = app_id(server_type)
                unit, _, entry = self.paths(server_type)
                enabled = self.run_script("enable", bundle)
                self.assertEqual(enabled.returncode, 0, enabled.stderr)
                with open(unit, encoding="utf-8") as file:
                    condition = unit_value(file.read(), "Unit", "ConditionFileIsExecutable")

                os.rename(bundle, os.path.join(trash, "bundle.app"))
                self.assertFalse(os.access(condition, os.X_OK), "the unit's condition keeps it from starting")
                self.assertEqual(self.listed(), [(item, "gone", bundle)])
                # The entry's launcher starts nothing, and says nothing.
                record = os.path.join(self.root, "started-as")
                launched = subprocess.run([self.launcher(server_type)], capture_output=True, timeout=10,
                                          env={"STAND_IN_RECORD": record, "PATH": "/usr/bin:/bin"})
                self.assertEqual((launched.returncode, launched.stdout, launched.stderr), (0, b"", b""))
                self.assertFalse(os.path.exists(record))

                old_path = given or bundle
                status = self.run_script("status", old_path)
                self.assertEqual(status.returncode, 0, status.stderr)
                self.assertIn(f"unit:            {unit} (installed)".encode(), status.stdout)
                self.assertIn(b"the bundle is gone", status.stdout)
                self.assertIn(b"running:         no", status.stdout)

                disabled = self.run_script("disable", old_path)
                self.assertEqual(disabled.returncode, 0, disabled.stderr)
                self.assertIn(f"removed {entry}".encode(), disabled.stdout)
                self.assertEqual(self.files_left(), [])
                self.assertEqual(self.listed(), [])
                again = self.run_script("disable", old_path)
                self.assertEqual(again.returncode, 2, "nothing is left to find it by")
                self.assertIn(b"no login item was written for it", again.stderr)
                shutil.rmtree(trash)
                os.makedirs(trash)

    def test_list_names_each_login_item_with_the_state_of_its_bundle(self):
        present = self.bundle("a", "Present.app", 1)
        no_helper = self.bundle("b", "NoHelper.app", 2)
        gone = self.bundle("c", "Gone.app", 6)
        for bundle in (present, no_helper, gone):
            self.assertEqual(self.run_script("enable", bundle).returncode, 0)
        os.remove(os.path.join(no_helper, HELPER_IN_BUNDLE))
        shutil.rmtree(gone)
        # A unit written by hand, naming no bundle.
        unit, _, _ = self.paths(50)
        with open(unit, "w") as file:
            file.write("[Service]\nExecStart=/bin/true\n")
        self.assertEqual(self.listed(), [
            (app_id(1), "present", present),
            (app_id(2), "no helper", no_helper),
            (app_id(6), "gone", gone),
            (app_id(50), "unknown", ""),
        ])


def real_helper(server_type):
    editions = os.environ.get("SCHEDULE_HELPER_EDITIONS")
    if not editions:
        raise AssertionError("SCHEDULE_HELPER_EDITIONS is not set; run this test through ctest")
    return os.path.join(editions, str(server_type), "ScheduleHelper")


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class RealHelperFixture(LoginItemFixture):
    """Bundles whose helper is a real helper of edition 1, and helpers
    started from them as a session would."""

    def real_bundle(self, name):
        bundle = self.bundle("Applications", name, 1, helper=False)
        os.makedirs(os.path.dirname(os.path.join(bundle, HELPER_IN_BUNDLE)))
        shutil.copy(real_helper(1), os.path.join(bundle, HELPER_IN_BUNDLE))
        return bundle

    def lock(self, data_home):
        return edition_table(data_home)[1]["lock"]

    def start_helper(self, command, data_home):
        """A real helper of edition 1 over the data home; waits until it holds
        its schedule's lock."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_DATA_HOME": data_home, "TZ": "UTC"}
        process = subprocess.Popen([command], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.wait()))
        lock = self.lock(data_home)
        deadline = time.time() + 10
        while not (os.path.exists(lock) and self.holds(process.pid, lock)):
            self.assertIsNone(process.poll(), "the helper ended at start")
            self.assertLess(time.time(), deadline, "the helper took no lock")
            time.sleep(0.05)
        return process

    @staticmethod
    def holds(pid, path):
        folder = f"/proc/{pid}/fd"
        try:
            return any(os.path.samefile(os.path.join(folder, fd), path) for fd in os.listdir(folder))
        except (FileNotFoundError, ProcessLookupError):
            return False


class EndingHelpersTest(RealHelperFixture):
    """`status` reports and `disable` ends this login item's helpers, which
    no manager stopped: the ones that hold its schedule's lock (the edition's
    in the caller's data home), whether the bundle is still there, moved to
    the trash or deleted, and whether a manager answers or not. A helper of
    the same bundle, or of another, over another data home runs another
    schedule: neither reported nor ended."""

    def test_status_and_disable_find_the_helpers_of_this_bundle_and_data_home(self):
        def moved(bundle):
            trash = os.path.join(self.root, "trash", "Moved.app")
            os.makedirs(os.path.dirname(trash), exist_ok=True)
            os.rename(bundle, trash)

        cases = [
            ("bundle there, no manager", False, None),
            ("bundle there, a manager", True, None),
            ("bundle moved to the trash", False, moved),
            ("bundle deleted", False, lambda bundle: shutil.rmtree(bundle)),
        ]
        for label, manager, remove in cases:
            with self.subTest(label):
                self.manager(manager)
                bundle, other_bundle = (self.real_bundle(name) for name in (label + ".app", label + " other.app"))
                self.assertEqual(self.run_script("enable", bundle).returncode, 0)
                # Started by the autostart entry's launcher, as a session would.
                process = self.start_helper(self.launcher(1), self.data)
                # The same bundle, and another bundle of the same edition,
                # each over a data home of its own: other schedules.
                same_bundle = self.start_helper(os.path.join(bundle, HELPER_IN_BUNDLE),
                                                os.path.join(self.root, "second data"))
                other = self.start_helper(os.path.join(other_bundle, HELPER_IN_BUNDLE),
                                          os.path.join(self.root, "other data"))
                try:
                    if remove:
                        remove(bundle)
                    status = self.run_script("status", bundle)
                    self.assertIn(f"\nrunning:         yes (pid {process.pid})\n".encode(), status.stdout)
                    disabled = self.run_script("disable", bundle)
                    self.assertEqual(disabled.returncode, 0, disabled.stderr)
                    self.assertIn(f"ended the helper (pid {process.pid})\n".encode(), disabled.stdout)
                    # Asked to end, the helper keeps its minute record and ends with 0.
                    self.assertEqual(process.wait(timeout=5), 0)
                    self.assertEqual((same_bundle.poll(), other.poll()), (None, None))
                    self.assertEqual(self.login_item_files_left(), [])
                finally:
                    # The next case starts from nothing, whatever this one left.
                    for helper in (process, same_bundle, other):
                        helper.kill()
                        helper.wait()
                    self.run_script("disable", os.path.join(self.root, "bundles", "Applications", label + ".app"))
                    shutil.rmtree(os.path.join(self.root, "bundles"))
                    shutil.rmtree(os.path.join(self.root, "trash"), ignore_errors=True)


def process_fields(pid):
    """The fields of /proc/<pid>/stat after the command's name: state, ppid,
    pgrp, session, tty_nr, ..."""
    with open(f"/proc/{pid}/stat") as file:
        return file.read().rsplit(")", 1)[1].split()


class StartTest(RealHelperFixture):
    """`start` starts the helper of an enabled login item now: where no
    manager answers, the launcher as the autostart entry runs it, detached
    from the caller; where one answers, the unit."""

    def test_start_without_a_manager_runs_the_launcher_detached_with_the_callers_environment(self):
        bundle = self.real_bundle("Start.app")
        enabled = self.run_script("enable", bundle)
        self.assertEqual(enabled.returncode, 0, enabled.stderr)
        # The caller's standard streams are pipes, and it holds one more.
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        try:
            started = self.run_script("start", bundle, env={"LC_ALL": "de_DE.UTF-8", "SESSION_MARK": "x y"},
                                      pass_fds=(writer,))
        finally:
            os.close(writer)
        self.assertEqual(started.returncode, 0, started.stderr)
        log = self.launcher(1) + ".log"
        match = re.fullmatch(rf"started the helper \(pid (\d+)\); its log: {re.escape(log)}\n", started.stdout.decode())
        self.assertTrue(match, started.stdout)
        pid = int(match.group(1))
        self.addCleanup(kill_quietly, pid)

        self.assertTrue(self.holds(pid, self.lock(self.data)), "the helper of this data home's schedule")
        with open(f"/proc/{pid}/comm") as file:
            self.assertEqual(file.read(), "ScheduleHelper\n")
        _, _, _, session, tty = process_fields(pid)[:5]
        self.assertEqual((int(session), int(tty)), (pid, 0), "a session of its own, without a terminal")
        # None of the caller's descriptors: the pipe has no writer left, so
        # that it reads as ended (at once, not after a wait for data).
        readable, _, _ = select.select([reader], [], [], 5)
        self.assertEqual(readable, [reader], "the caller's pipe is still open for writing")
        self.assertEqual(os.read(reader, 1), b"")
        streams = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in (0, 1, 2)]
        self.assertEqual(streams, ["/dev/null", log, log])
        # The caller's environment, its locale too (the script reads bytes
        # in the C locale).
        with open(f"/proc/{pid}/environ", "rb") as file:
            environment = dict(entry.decode().split("=", 1) for entry in file.read().split(b"\0") if entry)
        self.assertEqual({name: environment.get(name) for name in ("LC_ALL", "SESSION_MARK", "XDG_DATA_HOME")},
                         {"LC_ALL": "de_DE.UTF-8", "SESSION_MARK": "x y", "XDG_DATA_HOME": self.data})

        again = self.run_script("start", bundle)
        self.assertEqual((again.returncode, again.stdout), (0, f"the helper runs already (pid {pid})\n".encode()))
        status = self.run_script("status", bundle)
        self.assertIn(f"\nrunning:         yes (pid {pid})\n".encode(), status.stdout)
        # enable again says that it runs, not how to start it.
        enabled = self.run_script("enable", bundle)
        self.assertIn(f"it runs now (pid {pid})".encode(), enabled.stdout)
        disabled = self.run_script("disable", bundle)
        self.assertIn(f"removed {log}\n".encode(), disabled.stdout)
        self.assertIn(f"ended the helper (pid {pid})\n".encode(), disabled.stdout)
        self.assertEqual(self.login_item_files_left(), [])

    def test_start_refused_or_failed(self):
        def not_enabled():
            return self.real_bundle("NotEnabled.app")

        def no_helper():
            bundle = self.real_bundle("NoHelper.app")
            self.assertEqual(self.run_script("enable", bundle).returncode, 0)
            os.remove(os.path.join(bundle, HELPER_IN_BUNDLE))
            return bundle

        def schedule_taken():
            # Another bundle's helper runs this data home's schedule: the
            # started helper leaves at once, saying so.
            bundle = self.real_bundle("Second.app")
            self.assertEqual(self.run_script("enable", bundle).returncode, 0)
            first = self.start_helper(os.path.join(self.real_bundle("First.app"), HELPER_IN_BUNDLE), self.data)
            return bundle, first.pid

        cases = [
            ("not a login item", not_enabled, 2, r"login-item.sh: .*'s helper is not a login item; turn it on with: "
                                                 r".* enable .*NotEnabled\.app\n"),
            ("no helper", no_helper, 2, r"login-item.sh: no helper at .*\n"),
            ("another helper runs the schedule", schedule_taken, 1,
             r"login-item.sh: the helper ended at start: .* another ScheduleHelper for {id} is running"
             r" \(pid {pid}\)\n"),
        ]
        for label, make, status, error in cases:
            with self.subTest(label):
                made = make()
                bundle, pid = made if isinstance(made, tuple) else (made, None)
                started = self.run_script("start", bundle)
                self.assertEqual((started.returncode, started.stdout), (status, b""))
                self.assertRegex(started.stderr.decode(), error.format(id=re.escape(app_id(1)), pid=pid))
                self.run_script("disable", bundle)

    def test_start_with_a_manager_starts_the_unit(self):
        self.manager(True)
        bundle = self.real_bundle("Managed.app")
        self.assertEqual(self.run_script("enable", bundle).returncode, 0)
        os.remove(self.calls)
        started = self.run_script("start", bundle)
        self.assertEqual(started.returncode, 0, started.stderr)
        unit = os.path.basename(self.paths(1)[0])
        self.assertEqual([call for call in self.systemctl_calls() if call != "--user show --property=Version"],
                         [f"--user start {unit}"])
        self.assertIn(f"started {unit}".encode(), started.stdout)


class ListTest(LoginItemFixture):
    def test_list_with_nothing_written_says_so_in_one_line(self):
        listed = self.run_script("list")
        self.assertEqual((listed.returncode, listed.stdout, listed.stderr),
                         (0, b"", f"login-item.sh: no login item is written under {self.config}\n".encode()))


class FindingScheduleCheckTest(LoginItemFixture):
    """The script asks schedule-check for the edition table: $SCHEDULE_CHECK,
    else the one beside it as installed or in the source tree's build, else
    the one on PATH; it fails in one line when none answers."""

    def test_where_the_script_finds_schedule_check(self):
        bundle = self.bundle("a", "A.app", 1)
        tool = os.environ.get("SCHEDULE_CHECK")
        if not tool:
            raise AssertionError("SCHEDULE_CHECK is not set; run this test through ctest")

        def laid_out(layout, script_at, tool_at=None):
            """A copy of the script at <layout>/<script_at>, with schedule-check
            at <layout>/<tool_at> when given."""
            for path, source in ((script_at, SCRIPT), (tool_at, tool)):
                if path:
                    target = os.path.join(self.root, layout, path)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copy(source, target)
            return os.path.join(self.root, layout, script_at)

        on_path = os.path.join(self.root, "on-path")
        os.makedirs(on_path)
        shutil.copy(tool, os.path.join(on_path, "schedule-check"))
        not_executable = os.path.join(self.root, "not-executable")
        open(not_executable, "w").close()
        unset = {"SCHEDULE_CHECK": None}
        found = (0, b"")
        cases = [
            ("SCHEDULE_CHECK", SCRIPT, {}, found),
            ("installed beside it",
             laid_out("installed", "libexec/schedule-helper/login-item.sh", "bin/schedule-check"), unset, found),
            ("in the source tree's build", laid_out("tree", "scripts/login-item.sh", "build/schedule-check"), unset,
             found),
            ("on PATH", laid_out("elsewhere", "x/y/login-item.sh"),
             {**unset, "PATH": f"{on_path}:{self.fake_bin}:/usr/bin:/bin"}, found),
            ("nowhere", laid_out("nowhere", "x/y/login-item.sh"), unset,
             (1, rb"login-item.sh: cannot find schedule-check, which knows the editions: [^\n]*\n")),
            ("SCHEDULE_CHECK not executable", SCRIPT, {"SCHEDULE_CHECK": not_executable},
             (1, rb"login-item.sh: SCHEDULE_CHECK names no executable file: [^\n]*\n")),
            ("no table", SCRIPT, {"XDG_DATA_HOME": "/a\tb"},
             (1, rb"login-item.sh: \S+ --editions gives no edition table: the path \"/a\\x09b\" holds a tab or"
                 rb" a line break[^\n]*\n")),
        ]
        for label, script, env, (status, error) in cases:
            with self.subTest(label):
                result = self.run_script("status", bundle, env=env, script=script)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertRegex(result.stderr, b"^" + error + b"$")
                if status == 0:
                    self.assertIn(f", {app_id(1)})\n".encode(), result.stdout)


class FormatReaders(unittest.TestCase):
    """The readers follow the formats' documented examples, so that they are
    no mirror of the script's writers."""

    def test_systemd_command_lines(self):
        cases = [
            ('/bin/echo "one" two', ("/bin/echo", ["/bin/echo", "one", "two"])),
            ("/bin/echo 'a b' \"c d\"", ("/bin/echo", ["/bin/echo", "a b", "c d"])),
            ('/bin/echo "a\\"b" \\x41\\s\\101', ("/bin/echo", ["/bin/echo", 'a"b', "A A"])),
            ("-@/bin/sh sh -c x", ("/bin/sh", ["sh", "-c", "x"])),
            ("/bin/echo 100%% $$", ("/bin/echo", ["/bin/echo", "100%", "$"])),
            (':/bin/echo "$$ $x"', ("/bin/echo", ["/bin/echo", "$$ $x"])),
            ('/bin/echo "%h"', FormatError),
            ("/bin/echo $HOME", FormatError),
            ("/bin/echo ${HOME}", FormatError),
            ('/bin/echo a"b"', FormatError),
            ('/bin/echo "a"b', FormatError),
            ('/bin/echo "open', FormatError),
            ("/bin/echo \\q", FormatError),
            ("/bin/echo ; /bin/true", FormatError),
            ("echo relative", FormatError),
        ]
        for line, expected in cases:
            with self.subTest(line):
                unit = f"[Service]\nExecStart={line}\n"
                if expected is FormatError:
                    self.assertRaises(FormatError, unit_command, unit)
                else:
                    self.assertEqual(unit_command(unit), expected)

    def test_desktop_exec_values(self):
        cases = [
            ("plain arg", ["plain", "arg"]),
            ('"with space" x', ["with space", "x"]),
            # As the Desktop Entry standard writes them: a literal backslash takes four, a dollar sign two.
            ('"a\\\\\\\\b" "\\\\$x" "\\\\`y\\\\`" "\\\\"q\\\\""', ["a\\b", "$x", "`y`", '"q"']),
            ('"100%%" %%', ["100%", "%"]),
            ("%f", FormatError),
            ('"%U"', FormatError),
            ("a$b", FormatError),
            ("it's", FormatError),
            ('"$x"', FormatError),
            ('"a\\b"', FormatError),
            ('"a\\\\b"', FormatError),
            ('"open', FormatError),
            ('"a"b', FormatError),
        ]
        for value, expected in cases:
            with self.subTest(value):
                entry = f"[Desktop Entry]\nExec={value}\n"
                if expected is FormatError:
                    self.assertRaises(FormatError, entry_command, entry)
                else:
                    self.assertEqual(entry_command(entry), expected)


if __name__ == "__main__":
    unittest.main()
