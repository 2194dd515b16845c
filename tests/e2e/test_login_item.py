"""scripts/login-item.sh: the helper as a login item, through a systemd user
unit and an XDG autostart entry, for main bundles under awkward paths.

The script runs against a temp XDG_CONFIG_HOME with no way to a real service
manager: no session bus or runtime folder in its environment, and a stand-in
systemctl first on PATH, which either fails as it does where no manager runs
or answers as a manager would and records what it was asked.

Each written unit must pass `systemd-analyze verify` and each entry
`desktop-file-validate`; then the command each file holds is read back by
that format's own rules (login_formats.py) and started: the helper in the
bundle is a stand-in that records the path it was started as.
"""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from login_formats import FormatError, entry_command, unit_command

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "login-item.sh")
HELPER_IN_BUNDLE = os.path.join("Contents", "Library", "LoginItems", "ScheduleHelper.app", "Contents", "MacOS",
                                "ScheduleHelper")
# server type: (executable name, application id)
EDITIONS = {
    1: ("Velkora Lumora for MySQL", "com.dravn.Velkora12"),
    2: ("Velkora Lumora for PostgreSQL", "com.dravn.VelkoraPG12"),
    3: ("Velkora Lumora for Oracle", "com.dravn.VelkoraORA12"),
    4: ("Velkora Lumora for SQLite", "com.dravn.VelkoraSQLite12"),
    5: ("Velkora Lumora for SQL Server", "com.dravn.VelkoraMSSQL12"),
    6: ("Velkora Lumora for MariaDB", "com.dravn.VelkoraMariaDB12"),
    50: ("Velkora Sarvel Lumora", "com.dravn.VelkoraSarvel12"),
}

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


class LoginItemTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="schedule-helper-login-item-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.config = os.path.join(self.root, "config")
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
        executable = os.path.join(bundle, "Contents", "MacOS", EDITIONS[server_type][0])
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

    def run_script(self, *arguments):
        env = {name: value for name, value in os.environ.items()
               if name not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME")}
        env.update({"PATH": self.fake_bin + ":/usr/bin:/bin", "HOME": self.home, "XDG_CONFIG_HOME": self.config,
                    "SYSTEMCTL_CALLS": self.calls})
        return subprocess.run(["bash", SCRIPT, *arguments], env=env, capture_output=True)

    def paths(self, server_type):
        app_id = EDITIONS[server_type][1]
        unit_dir = os.path.join(self.config, "systemd", "user")
        return (os.path.join(unit_dir, f"{app_id}.ScheduleHelper.service"),
                os.path.join(unit_dir, "default.target.wants", f"{app_id}.ScheduleHelper.service"),
                os.path.join(self.config, "autostart", f"{app_id}.ScheduleHelper.desktop"))

    def files_left(self):
        found = []
        for folder, _, files in os.walk(self.config):
            found += [os.path.join(folder, name) for name in files]
        return found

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

    def test_awkward_paths_are_written_so_that_both_files_start_exactly_the_helper(self):
        validate = tool("desktop-file-validate", "desktop-file-utils")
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
                path, argv = unit_command(unit_text)
                self.assertEqual(self.started_as(path, argv), helper, unit_text)

                with open(entry, encoding="utf-8") as file:
                    entry_text = file.read()
                self.assertRegex(entry_text, r"(?m)^X-systemd-skip=true$")
                self.assertEqual(entry_command(entry_text), [helper], entry_text)
                self.assertEqual(self.started_as(helper, [helper]), helper)

                status = self.run_script("status", bundle)
                self.assertEqual(status.returncode, 0, status.stderr)
                self.assertIn(f"unit:            {unit} (installed)".encode(), status.stdout)
                self.assertIn(f"autostart entry: {entry} (installed)".encode(), status.stdout)
                self.assertIn(b"enabled for the next login: yes", status.stdout)

                again = self.run_script("enable", bundle)
                self.assertEqual(again.returncode, 0, again.stderr)

                disabled = self.run_script("disable", bundle)
                self.assertEqual(disabled.returncode, 0, disabled.stderr)
                self.assertEqual(self.files_left(), [], "disable leaves nothing behind")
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
            os.rename(os.path.join(path, "Contents", "MacOS", EDITIONS[1][0]),
                      os.path.join(path, "Contents", "MacOS", "Velkora Lumora for DB2"))
            return path

        def two_editions():
            path = self.bundle("y", "Both.app", 2)
            shutil.copy(os.path.join(path, "Contents", "MacOS", EDITIONS[2][0]),
                        os.path.join(path, "Contents", "MacOS", EDITIONS[6][0]))
            return path

        def executable_is_a_folder():
            path = os.path.join(self.root, "bundles", "folder.app")
            os.makedirs(os.path.join(path, "Contents", "MacOS", EDITIONS[1][0]))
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
            ("no Contents/MacOS", ["enable", no_macos()], "not a main bundle of a known edition"),
            ("an unknown executable", ["status", unknown_executable()], "not a main bundle of a known edition"),
            ("a folder named as an executable", ["enable", executable_is_a_folder()], "not a main bundle"),
            ("two editions", ["disable", two_editions()], "several editions"),
            ("no helper", ["enable", self.bundle("z", "NoHelper.app", 4, helper=False)], "no helper at"),
            ("a newline in the path", ["enable", self.bundle("new\nline", "A.app", 1)], "control character"),
            ("not UTF-8", ["enable", self.bundle("bad \udcff byte", "A.app", 1)], "not UTF-8"),
            ("an unknown command", ["start", self.bundle("ok", "A.app", 1)], "usage"),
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
