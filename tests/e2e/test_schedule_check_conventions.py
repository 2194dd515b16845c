"""schedule-check as a command-line tool: --version from the build's one
version, --help naming every option, the manual pages (rendered by man -l,
read by lexgrog, clean under mandoc -T lint) and the bash completion in step
with it, and output that cannot be written (a full disk, a closed pipe) an
error with exit status 2."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PAGES = {"schedule-check": os.path.join(SOURCE, "man", "schedule-check.1"),
         "ScheduleHelper": os.path.join(SOURCE, "man", "ScheduleHelper.8")}
COMPLETION = os.path.join(SOURCE, "completion", "schedule-check.bash")
GOOD = (b'<?xml version="1.0"?><plist version="1.0"><dict><key>Jobs</key><dict><key>j</key><dict>'
        b'<key>time</key><string>30 2 * * *</string><key>command</key><array><string>x</string></array>'
        b'</dict></dict></dict></plist>')


def tool():
    path = os.environ.get("SCHEDULE_CHECK")
    if not path:
        raise unittest.SkipTest("SCHEDULE_CHECK is not set; run the end-to-end tests through CTest")
    return path


def run(command, stdout=subprocess.PIPE):
    environment = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "MANWIDTH": "80", "TZ": "UTC"}
    return subprocess.run(command, env=environment, stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)


def usage():
    result = run([tool(), "--help"])
    assert result.returncode == 0, result.stderr
    return result.stdout


def complete(*words):
    """What the completion offers for the last word of a command line."""
    script = (f'source "{COMPLETION}"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              '_schedule_check; printf "%s\\n" "${COMPREPLY[@]}"')
    result = run(["bash", "-c", script, "bash", *words])
    assert result.returncode == 0, result.stderr
    return [line for line in result.stdout.splitlines() if line]


class Conventions(unittest.TestCase):
    def test_version_is_the_builds(self):
        version = os.environ.get("SCHEDULE_HELPER_VERSION")
        if not version:
            raise unittest.SkipTest("SCHEDULE_HELPER_VERSION is not set; run through CTest")
        result = run([tool(), "--version"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, f"schedule-check {version}\n", ""))
        for page in PAGES.values():
            with open(page) as file:
                self.assertIn(f'"ScheduleHelper {version}"', file.readline())

    def test_help_page_and_completion_name_the_same_options(self):
        options = sorted(set(re.findall(r"--[a-z]+", usage())))
        self.assertEqual(options, ["--edition", "--editions", "--file", "--from", "--help", "--json", "--next",
                                   "--version"])
        with open(PAGES["schedule-check"]) as file:
            page = file.read().replace("\\-", "-")
        for option in options:
            with self.subTest(option):
                self.assertIn(option, page)
        self.assertEqual(sorted(complete("schedule-check", "--")), options)
        self.assertEqual(complete("schedule-check", "--js"), ["--json"])
        # The editions, from the command being completed.
        editions = re.search(r"server type: ([0-9, ]+)\)", usage()).group(1).split(", ")
        self.assertEqual(complete(tool(), "--edition", ""), editions)
        self.assertEqual(complete(tool(), "--edition", "5"), ["5", "50"])
        # No command to ask, no editions: the completion keeps no copy of them.
        self.assertEqual(complete("/nonexistent/schedule-check", "--edition", ""), [])
        folder = tempfile.mkdtemp(prefix="schedule-check-completion-")
        self.addCleanup(shutil.rmtree, folder, True)
        open(os.path.join(folder, "schedule.plist"), "w").close()
        for words in (["--file", os.path.join(folder, "sch")], [os.path.join(folder, "sch")],
                      ["--json", os.path.join(folder, "sch")]):
            self.assertEqual(complete("schedule-check", *words), [os.path.join(folder, "schedule.plist")], words)
        [now] = complete("schedule-check", "--from", "")
        self.assertRegex(now, r'^"\d{4}-\d\d-\d\d \d\d:\d\d"$')

    def test_manual_pages_render_and_pass_the_checkers(self):
        for name, page in PAGES.items():
            with self.subTest(name):
                rendered = run(["man", "--warnings", "-l", page])
                self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "SEE ALSO"):
                    self.assertRegex(rendered.stdout, rf"(?m)^{section}$")
                whatis = run(["lexgrog", page])
                self.assertEqual(whatis.returncode, 0, whatis.stdout + whatis.stderr)
                self.assertTrue(whatis.stdout.startswith(f'{page}: "{name} - '), whatis.stdout)
                lint = run(["mandoc", "-T", "lint", "-W", "warning", page])
                self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
        with open(PAGES["ScheduleHelper"]) as file:
            helper = file.read()
        # Every log line of the README's table is in the helper's page, with
        # the same priority: the "(N)" of the entry whose line holds every
        # fixed part of the message.
        with open(os.path.join(SOURCE, "README.md")) as file:
            readme = file.read()
        table = readme[readme.index("| message | priority | when |"):]
        table = table[:table.index("\n\n")]
        rows = re.findall(r"^\| `([^`]+)` \| (\d) ", table, re.M)
        self.assertGreater(len(rows), 10)
        entries = [line.replace("\\(dq", '"').replace("\\-", "-") for line in helper.split("\n")]
        for message, priority in rows:
            parts = [part for part in re.split(r'<[^>]+>|"', message) if part]
            with self.subTest(message):
                at = next((i for i, line in enumerate(entries)
                           if line.startswith(".") and all(part in line for part in parts)), None)
                self.assertIsNotNone(at, f"no entry holding {parts}")
                self.assertEqual(re.match(r"\((\d)\)", entries[at + 1]).group(1), priority)

    def test_output_that_cannot_be_written_is_an_error(self):
        folder = tempfile.mkdtemp(prefix="schedule-check-write-")
        self.addCleanup(shutil.rmtree, folder, True)
        schedule = os.path.join(folder, "schedule.plist")
        with open(schedule, "wb") as file:
            file.write(GOOD)
        for output in ([], ["--json"]):
            with self.subTest(output=output, to="/dev/full"):
                with open("/dev/full", "w") as full:
                    result = run([tool(), "--file", schedule, *output], stdout=full)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, "schedule-check: cannot write the output: No space left on device\n")
            with self.subTest(output=output, to="a closed pipe"):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    result = run([tool(), "--file", schedule, *output], stdout=writer)
                finally:
                    os.close(writer)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, "schedule-check: cannot write the output: Broken pipe\n")
        with open("/dev/full", "w") as full:
            self.assertEqual(run([tool(), "--help"], stdout=full).returncode, 2)


if __name__ == "__main__":
    unittest.main()
