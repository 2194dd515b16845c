"""schedule-check from the command line: the JSON shape, the exit statuses,
the schedules it finds where the helper looks (and nothing created there),
files named on the command line, files it cannot read, usage errors, the
locale it assumed, the table a person reads, and the edition table that
scripts and tests read (--editions)."""

import json
import os
import plistlib
import re
import shutil
import subprocess
import tempfile
import unicodedata
import unittest

from world import edition_table

START = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d[+-]\d\d:\d\d(:\d\d)?$")
SCHEDULE = {
    "Jobs": {
        "backup": {"time": "30 2 * * 1", "command": ["--backup"]},
        "february 31": {"time": "0 0 31 2 *", "command": ["x"]},
        "no command": {"time": "* * * * *"},
        "no time": {"command": ["x"]},
        "names": {"time": "0 9 * * MON", "command": ["x"]},
        "daily": {"time": "@daily", "command": ["x"]},
    }
}
GOOD = {"Jobs": {"backup": {"time": "30 2 * * 1", "command": ["--backup"]}}}


def tool():
    path = os.environ.get("SCHEDULE_CHECK")
    if not path:
        raise unittest.SkipTest("SCHEDULE_CHECK is not set; run the end-to-end tests through CTest")
    return path


def tree(folder):
    """Every path under folder, with its mode."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            found.append((os.path.relpath(path, folder), os.lstat(path).st_mode))
    return sorted(found)


class ScheduleCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="schedule-check-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.data = os.path.join(self.root, "data")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.data)
        os.makedirs(self.home)

    def run_tool(self, *arguments, lang="en_US.UTF-8", tz="Europe/Berlin", env=None, cwd=None):
        environment = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_DATA_HOME": self.data, "TZ": tz, "LANG": lang}
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        return subprocess.run([tool(), *arguments], env=environment, capture_output=True, text=True, timeout=60,
                              cwd=cwd)

    def write(self, name, schedule, binary=False):
        path = os.path.join(self.root, name)
        with open(path, "wb") as file:
            plistlib.dump(schedule, file, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)
        return path

    def edition_schedule(self, server_type, schedule, data=None):
        path = edition_table(data or self.data)[server_type]["schedule"]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            plistlib.dump(schedule, file)
        return path

    def test_json_shape(self):
        path = self.write("schedule.plist", SCHEDULE, binary=True)
        result = self.run_tool("--file", path, "--from", "2026-10-25 02:00", "--next", "3", "--json",
                               lang="de_DE.UTF-8")
        self.assertEqual(result.returncode, 1, result.stderr)
        document = json.loads(result.stdout)
        self.assertEqual(list(document), ["assumed", "schedules"])
        self.assertEqual(document["assumed"], {"zone": "Europe/Berlin", "zoneSource": "TZ", "locale": "de_DE",
                                               "weekStart": "Monday", "calendar": "gregorian", "warnings": []})
        [schedule] = document["schedules"]
        self.assertEqual(list(schedule), ["path", "edition", "error", "environment", "warnings", "jobs"])
        self.assertEqual((schedule["path"], schedule["edition"], schedule["error"]), (path, None, None))
        self.assertEqual((schedule["environment"], schedule["warnings"]), (None, []))
        jobs = {job["key"]: job for job in schedule["jobs"]}
        self.assertEqual([job["key"] for job in schedule["jobs"]], sorted(jobs))
        for job in schedule["jobs"]:
            self.assertEqual(list(job), ["key", "time", "meaning", "skipped", "warnings", "next", "command", "runMissed"])
            # An expression that cannot be read has no meaning; the warnings say why.
            self.assertIsInstance(job["meaning"], type(None) if job["key"] == "daily" else str)
            self.assertTrue(all(isinstance(w, str) for w in job["warnings"]))
            self.assertTrue(all(START.match(n) for n in job["next"]), job["next"])
        # Day of week 1 is Tuesday in de_DE; said once, with the first job it concerns.
        self.assertEqual(jobs["backup"]["next"],
                         ["2026-10-27T02:30+01:00", "2026-11-03T02:30+01:00", "2026-11-10T02:30+01:00"])
        self.assertEqual(jobs["backup"]["meaning"], "at 02:30 on Tuesday")
        self.assertEqual(jobs["backup"]["command"], ["--backup"])
        self.assertIsNone(jobs["no command"]["command"])
        self.assertEqual(jobs["backup"]["warnings"], ["day of week 0 is Monday in de_DE"])
        self.assertEqual(jobs["no command"]["skipped"], '"command" is missing')
        self.assertEqual(jobs["no command"]["next"], [])
        self.assertIsNone(jobs["no time"]["time"])
        self.assertIsNone(jobs["backup"]["skipped"])
        self.assertEqual(jobs["february 31"]["next"], [])
        self.assertIn("never due: no start within 28 years, so the helper never starts it",
                      jobs["february 31"]["warnings"])
        self.assertEqual(jobs["names"]["warnings"],
                         ['day of week: "MON" is a name, not a number: it reads as 0 (Monday)'])
        self.assertEqual((jobs["daily"]["skipped"], jobs["daily"]["warnings"]),
                         ('"time" has fewer than five fields', ['"@daily" is a name, not five fields: @-forms are not read']))

    def test_exit_statuses(self):
        cases = [
            ("every job usable and due", GOOD, 0),
            ("a skipped job", {"Jobs": {"a": {"time": "* * * * *", "command": "x"}}}, 1),
            ("a job never due", {"Jobs": {"a": {"time": "60 * * * *", "command": []}}}, 1),
            ("a job without time", {"Jobs": {"a": {"command": []}}}, 1),
            ("no jobs", {"oci": {}}, 0),
            ("Jobs not a dictionary", {"Jobs": ["x"]}, 1),
        ]
        for name, schedule, status in cases:
            with self.subTest(name):
                path = self.write("case.plist", schedule)
                for output in ([], ["--json"]):
                    result = self.run_tool("--file", path, *output)
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                    self.assertEqual(result.stderr, "")

    def test_files_it_cannot_read(self):
        garbage = os.path.join(self.root, "garbage.plist")
        with open(garbage, "w") as file:
            file.write("<plist><dict><key>Jobs</key>")
        cases = [
            (os.path.join(self.root, "missing.plist"), "No such file or directory"),
            (garbage, 'line 1, column 29: the file ends inside "<dict>"'),
            (self.root, "it is not a regular file"),
        ]
        if os.geteuid() != 0:  # root reads whatever the mode says
            locked = self.write("locked.plist", GOOD)
            os.chmod(locked, 0)
            cases.append((locked, "Permission denied"))
        for path, reason in cases:
            with self.subTest(path):
                error = reason + "; the helper reads it as an empty schedule"
                result = self.run_tool("--file", path, "--json")
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, f"schedule-check: {path} cannot be read: {error}\n")
                self.assertEqual(json.loads(result.stdout)["schedules"],
                                 [{"path": path, "edition": None, "error": error, "environment": None, "warnings": [],
                                   "jobs": []}])
                text = self.run_tool("--file", path)
                self.assertEqual(text.returncode, 2)
                self.assertIn(f"cannot be read: {error}", text.stdout)

    def test_usage_errors(self):
        """The error and where to look, on standard error, not the whole help."""
        cases = [
            (["--edition", "7"], 'no edition "7"; the editions are 1 2 3 4 5 6 50'),
            (["--edition", "1", "--file", "x"], "--edition and a file cannot be given together"),
            (["x.plist", "--edition", "1"], "--edition and a file cannot be given together"),
            (["--from", "2026-10-25"], '--from takes a local time as "YYYY-MM-DD HH:MM", not "2026-10-25"'),
            (["--next", "0"], '--next takes a number from 1 to 1000, not "0"'),
            (["--next"], "--next needs a value"),
            (["--editions", "--edition", "1"], "--editions takes no option but --json"),
            (["--frobnicate"], 'unknown argument "--frobnicate"'),
        ]
        for arguments, error in cases:
            with self.subTest(arguments):
                result = self.run_tool(*arguments)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f'schedule-check: {error}\ntry "schedule-check --help"\n')

    def test_files_named_on_the_command_line(self):
        """Each FILE is read as --file reads it, in the order given."""
        good = self.write("good.plist", GOOD)
        other = self.write("other schedule.plist", SCHEDULE, binary=True)
        dashed = self.write("-dashed.plist", GOOD)
        by_option = self.run_tool("--file", good, "--file", other, "--from", "2026-10-25 02:00", "--json")
        by_name = self.run_tool(good, "--from", "2026-10-25 02:00", other, "--json")
        self.assertEqual((by_name.returncode, by_name.stderr), (1, ""))
        self.assertEqual(by_name.stdout, by_option.stdout)
        self.assertEqual([(s["path"], s["edition"]) for s in json.loads(by_name.stdout)["schedules"]],
                         [(good, None), (other, None)])
        # After "--" a name that looks like an option is a file.
        self.assertEqual(os.path.basename(dashed), "-dashed.plist")
        after = self.run_tool("--json", "--", "-dashed.plist", cwd=self.root)
        self.assertEqual((after.returncode, json.loads(after.stdout)["schedules"][0]["path"]), (0, "-dashed.plist"))
        # One that cannot be read is said as for --file, and the others are still read.
        missing = os.path.join(self.root, "missing.plist")
        result = self.run_tool(good, missing, "--json")
        self.assertEqual(result.returncode, 2)
        self.assertEqual([s["error"] for s in json.loads(result.stdout)["schedules"]],
                         [None, "No such file or directory; the helper reads it as an empty schedule"])
        self.assertEqual(result.stderr, f"schedule-check: {missing} cannot be read: No such file or directory; "
                                        "the helper reads it as an empty schedule\n")

    def test_the_c_and_posix_locales_are_named_as_such(self):
        path = self.write("schedule.plist", GOOD)
        for env, locale in (({"LANG": "C.UTF-8"}, "C"), ({"LANG": "C"}, "C"), ({"LANG": None}, "C"),
                            ({"LANG": "POSIX"}, "POSIX"), ({"LANG": "de_DE.UTF-8", "LC_ALL": "C.UTF-8"}, "C")):
            with self.subTest(env):
                result = self.run_tool("--file", path, "--json", env=env)
                assumed = json.loads(result.stdout)["assumed"]
                self.assertEqual((assumed["locale"], assumed["weekStart"]), (locale, "Sunday"))
                text = self.run_tool("--file", path, env=env)
                self.assertIn(f", locale {locale}, weeks from Sunday, ", text.stdout.splitlines()[0])

    def test_finds_the_schedules_where_the_helper_looks_and_creates_nothing(self):
        mysql = self.edition_schedule(1, GOOD)
        sarvel = self.edition_schedule(50, {"Jobs": {"x": {"time": "* * * * *"}}})
        before = tree(self.root)

        every = self.run_tool("--json")
        self.assertEqual(every.returncode, 1, every.stderr)
        self.assertEqual([(s["path"], s["edition"]) for s in json.loads(every.stdout)["schedules"]],
                         [(mysql, 1), (sarvel, 50)])

        one = self.run_tool("--edition", "1", "--json")
        self.assertEqual(one.returncode, 0, one.stderr)
        self.assertEqual([(s["path"], s["edition"]) for s in json.loads(one.stdout)["schedules"]], [(mysql, 1)])

        # An edition without a schedule: where the helper would look, and why nothing is there.
        missing = edition_table(self.data)[5]["schedule"]
        none = self.run_tool("--edition", "5", "--json")
        self.assertEqual(none.returncode, 2)
        [schedule] = json.loads(none.stdout)["schedules"]
        self.assertEqual((schedule["path"], schedule["edition"]), (missing, 5))
        self.assertEqual(schedule["error"],
                         "No such file or directory; the helper reads it as an empty schedule")
        self.assertEqual(tree(self.root), before)

        # Without XDG_DATA_HOME (or with a relative one) the data home is ~/.local/share.
        home_data = os.path.join(self.home, ".local", "share")
        in_home = self.edition_schedule(4, GOOD, data=home_data)
        before = tree(self.root)
        for value in (None, "relative/data"):
            result = self.run_tool("--json", env={"XDG_DATA_HOME": value})
            self.assertEqual([(s["path"], s["edition"]) for s in json.loads(result.stdout)["schedules"]],
                             [(in_home, 4)])

        # A data home with no schedule in it, or none at all: nothing is made.
        shutil.rmtree(self.data)
        os.makedirs(self.data)
        before = tree(self.root)
        empty = self.run_tool("--json")
        self.assertEqual((empty.returncode, json.loads(empty.stdout)["schedules"]), (0, []))
        self.assertEqual(empty.stderr,
                         f"schedule-check: no schedule under {os.path.dirname(os.path.dirname(missing))}\n")
        gone = os.path.join(self.root, "not here")
        self.assertEqual(self.run_tool("--edition", "2", env={"XDG_DATA_HOME": gone}).returncode, 2)
        self.assertEqual(tree(self.root), before)

    def test_the_edition_table_in_text_and_json_over_the_data_home(self):
        before = tree(self.root)
        home_data = os.path.join(self.home, ".local", "share")
        cases = [
            ("XDG_DATA_HOME", {}, self.data),
            ("XDG_DATA_HOME unset", {"XDG_DATA_HOME": None}, home_data),
            ("XDG_DATA_HOME relative", {"XDG_DATA_HOME": "data"}, home_data),
            ("awkward characters", {"XDG_DATA_HOME": "/a b/'q' \"d\"\\ ü $x"}, "/a b/'q' \"d\"\\ ü $x"),
        ]
        for label, env, data_home in cases:
            with self.subTest(label):
                text = self.run_tool("--editions", env=env)
                self.assertEqual((text.returncode, text.stderr), (0, ""))
                header, *lines = text.stdout.split("\n")[:-1]
                columns = header.split("\t")
                rows = [dict(zip(columns, line.split("\t"))) for line in lines]
                as_json = self.run_tool("--editions", "--json", env=env)
                self.assertEqual((as_json.returncode, as_json.stderr), (0, ""))
                self.assertEqual(rows, [{name: str(value) for name, value in row.items()}
                                        for row in json.loads(as_json.stdout)])
                for row in rows:
                    self.assertEqual(row["dataHome"], data_home)
                    for path in ("schedule", "lock", "minuteRecord"):
                        self.assertTrue(row[path].startswith(data_home + "/"), row)
                    self.assertIn(row["applicationId"], row["lock"])
                    # Where schedule-check itself looks for the edition's schedule.
                    checked = self.run_tool("--edition", row["serverType"], "--json", env=env)
                    self.assertEqual(json.loads(checked.stdout)["schedules"][0]["path"], row["schedule"])
                # The editions --edition takes, in the table's order.
                editions = re.search(r"server type: ([0-9, ]+)\)", self.run_tool("--help").stdout).group(1)
                self.assertEqual([row["serverType"] for row in rows], editions.split(", "))
        self.assertEqual(tree(self.root), before, "asking for the table makes nothing")

        # A data home that would split the table's lines or fields: the text
        # refuses it in one line, JSON writes it.
        for character in ("\t", "\n"):
            with self.subTest(repr(character)):
                data_home = f"/data{character}home"
                text = self.run_tool("--editions", env={"XDG_DATA_HOME": data_home})
                self.assertEqual((text.returncode, text.stdout), (2, ""))
                self.assertRegex(text.stderr, r"^schedule-check: the path .* holds a tab or a line break, [^\n]*\n$")
                as_json = self.run_tool("--editions", "--json", env={"XDG_DATA_HOME": data_home})
                self.assertEqual(as_json.returncode, 0)
                self.assertEqual({row["dataHome"] for row in json.loads(as_json.stdout)}, {data_home})

    def test_locale_and_zone_as_the_helper_takes_them(self):
        path = self.write("schedule.plist", GOOD)
        cases = [
            ({"LANG": "en_US.UTF-8"}, "2026-10-26T02:30+01:00"),
            ({"LANG": "de_DE.UTF-8"}, "2026-10-27T02:30+01:00"),
            ({"LANG": "en_US.UTF-8", "LC_TIME": "de_DE.UTF-8"}, "2026-10-27T02:30+01:00"),
            ({"LANG": "de_DE.UTF-8", "LC_ALL": "en_US.UTF-8"}, "2026-10-26T02:30+01:00"),
            ({"LANG": "C"}, "2026-10-26T02:30+01:00"),
            ({"LANG": "en_US.UTF-8", "TZ": "America/New_York"}, "2026-10-26T02:30-04:00"),
            ({"LANG": "en_US.UTF-8", "TZ": "EST5EDT,M3.2.0,M11.1.0"}, "2026-10-26T02:30-04:00"),
        ]
        for env, first in cases:
            with self.subTest(env):
                result = self.run_tool("--file", path, "--from", "2026-10-25 12:00", "--next", "1", "--json",
                                       env=env)
                self.assertEqual(json.loads(result.stdout)["schedules"][0]["jobs"][0]["next"], [first])

    def test_table_for_a_person(self):
        path = self.write("schedule.plist", SCHEDULE)
        result = self.run_tool("--file", path, "--from", "2026-10-25 02:00", "--next", "2", lang="de_DE.UTF-8")
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0],
                         "time zone Europe/Berlin (from TZ), locale de_DE, weeks from Monday, Gregorian calendar")
        self.assertEqual(lines[1:4], ["", path, "  environment: the helper's own (no \"oci\")"])
        self.assertEqual(lines[4].split(), ["KEY", "TIME", "NEXT", "START", "NOTES"])
        backup = lines[5]
        self.assertTrue(backup.startswith("  backup "), backup)
        # The locale's own weekday name beside the start, the arguments under them.
        self.assertIn("Di. 2026-10-27 02:30 +01:00  at 02:30 on Tuesday", backup)
        self.assertEqual(lines[6].strip(), "Di. 2026-11-03 02:30 +01:00")
        self.assertEqual(lines[7].strip(), "arguments: --backup")
        self.assertIn("skipped: \"command\" is missing", result.stdout)
        self.assertIn("  warnings:\n", result.stdout)
        self.assertIn("    day of week 0 is Monday in de_DE\n", result.stdout)
        self.assertIn("    february 31: never due: no start within 28 years", result.stdout)
        # Not a terminal: no colour.
        self.assertNotIn("\x1b", result.stdout)

    def test_settings_that_surprise_and_no_environment_value_anywhere(self):
        secret = "hunter2-is-a-password"
        path = self.write("schedule.plist", {
            "Jobs": {"empty": {"time": "30 2 * * *", "command": []},
                     "typo": {"time": "30 2 * * *", "Command": ["x"]}},
            "oci": {"DB_PASSWORD": secret, "PATH": "/usr/bin"},
            "version": "2",
        })
        result = self.run_tool("--file", path, "--from", "2026-10-01 00:00", "--json")
        self.assertEqual(result.returncode, 1, result.stderr)
        [schedule] = json.loads(result.stdout)["schedules"]
        self.assertEqual(schedule["environment"], ["DB_PASSWORD", "PATH"])
        self.assertEqual(schedule["warnings"], ['key "version" is ignored: the helper reads only "Jobs" and "oci"'])
        jobs = {job["key"]: job for job in schedule["jobs"]}
        self.assertEqual(jobs["empty"]["command"], [])
        self.assertEqual(jobs["empty"]["warnings"], [
            '"command" is empty: it starts the main application with no arguments',
            "starts twice on 2026-10-25 (02:30 comes twice when the clocks go back)",
            "does not start on 2027-03-28 (02:30 does not exist that day)",
        ])
        self.assertEqual(jobs["typo"]["skipped"], '"command" is missing')
        self.assertEqual(jobs["typo"]["warnings"], ['key "Command" is ignored; did you mean "command"?'])
        text = self.run_tool("--file", path, "--from", "2026-10-01 00:00")
        self.assertIn("  environment: only what \"oci\" holds, in place of the helper's: DB_PASSWORD, PATH\n",
                      text.stdout)
        self.assertIn("arguments: none\n", text.stdout)
        for output in (result.stdout, result.stderr, text.stdout, text.stderr):
            self.assertNotIn(secret, output)

        # A misspelt "Jobs": no jobs, and why; an empty "oci".
        misspelt = self.write("misspelt.plist", {"jobs": GOOD["Jobs"], "oci": {}})
        result = self.run_tool("--file", misspelt)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  no jobs\n  warnings:\n"
                      "    key \"jobs\" is ignored; did you mean \"Jobs\"?\n"
                      "    \"oci\" is empty: every job starts with an empty environment\n", result.stdout)

    def test_the_zone_it_assumed_and_where_from(self):
        path = self.write("schedule.plist", GOOD)
        unknown = "is not a known zone: the helper reads times as UTC"
        cases = [
            ("Europe/Berlin", "Europe/Berlin", [], "+01:00"),
            (":Europe/Berlin", ":Europe/Berlin", [], "+01:00"),
            ("/usr/share/zoneinfo/Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin", [], "+01:00"),
            ("CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", [], "+01:00"),
            ("Europe/berlin", "Europe/berlin", [f"TZ=Europe/berlin {unknown}"], "+00:00"),
            ("Europe", "Europe", [f"TZ=Europe {unknown}"], "+00:00"),
        ]
        for tz, zone, warnings, offset in cases:
            with self.subTest(tz):
                result = self.run_tool("--file", path, "--from", "2026-11-01 00:00", "--next", "1", "--json", tz=tz)
                document = json.loads(result.stdout)
                self.assertEqual((document["assumed"]["zone"], document["assumed"]["zoneSource"]), (zone, "TZ"))
                self.assertEqual(document["assumed"]["warnings"], warnings)
                self.assertTrue(document["schedules"][0]["jobs"][0]["next"][0].endswith(offset))
                text = self.run_tool("--file", path, "--from", "2026-11-01 00:00", "--next", "1", tz=tz)
                for warning in warnings:
                    self.assertIn(f"\n  warning: {warning}\n", text.stdout)
        # Without TZ, the zone of /etc/localtime.
        result = self.run_tool("--file", path, "--json", env={"TZ": None})
        self.assertEqual(json.loads(result.stdout)["assumed"]["zoneSource"], "/etc/localtime")

    def test_columns_line_up_by_display_width(self):
        def width(text):
            return sum(0 if unicodedata.category(c) in ("Mn", "Me", "Cf")
                       else 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in text)

        path = self.write("schedule.plist", {"Jobs": {
            "backup": {"time": "30 2 * * *", "command": ["x"]},
            "日本": {"time": "0 9 * * 1", "command": ["x"]},
        }})
        for lang in ("ja_JP.UTF-8", "fa_IR.UTF-8", "en_US.UTF-8"):
            with self.subTest(lang):
                result = self.run_tool("--file", path, "--from", "2026-10-27 00:00", "--next", "7", lang=lang)
                lines = result.stdout.splitlines()
                header = next(i for i, line in enumerate(lines) if line.lstrip().startswith("KEY"))
                columns = [width(lines[header][:lines[header].index(name)]) for name in ("TIME", "NEXT", "NOTES")]
                for line in lines[header + 1:]:
                    if line.startswith("  warnings:"):
                        break
                    if "arguments:" in line:
                        self.assertEqual(width(line[:line.index("arguments:")]), columns[0], line)
                        continue
                    start = re.search(r"\S+ \d{4}-\d\d-\d\d \d\d:\d\d [+-]\d\d:\d\d", line)
                    self.assertEqual(width(line[:start.start()]), columns[1], line)
                    if line.startswith("  ") and not line.startswith("   "):
                        self.assertEqual(width(re.match(r"  \S+ +", line).group(0)), columns[0], line)
                        self.assertEqual(width(line[:line.index("at ")]), columns[2], line)

    def test_years_past_9999_print_as_in_the_json(self):
        path = self.write("schedule.plist", {"Jobs": {"j": {"time": "0 9 * * 1", "command": ["x"]}}})
        arguments = ["--file", path, "--from", "9999-12-20 00:00", "--next", "4"]
        starts = json.loads(self.run_tool(*arguments, "--json", tz="UTC").stdout)["schedules"][0]["jobs"][0]["next"]
        self.assertEqual(starts[-1][:6], "10000-")
        text = self.run_tool(*arguments, tz="UTC").stdout
        for start in starts:
            self.assertIn(start[:-6].replace("T", " ") + " " + start[-6:], text)


if __name__ == "__main__":
    unittest.main()
