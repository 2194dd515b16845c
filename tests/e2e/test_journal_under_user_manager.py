"""Jobs' output and last runs under a real user manager and a real journal
(user_manager.py): the login item's helper starts, in its pass at launch,
- a job that prints on both streams: its lines are entries of its own
  under ScheduleHelper.<key>, standard output at priority 6 and standard
  error at 5, "<2>" kept as text; its JOURNAL_STREAM names its own
  standard error;
- jobs that end every way: schedule-check then shows, read from the
  journal, the last start and result of a job that finished, one that
  exited with status 3, one killed by SIGSEGV and one still running, none
  for a job never due, and the command that shows each job's output;
- `login-item.sh status` names the journal commands and the helper's last
  line.

Skips, saying why, where the machine cannot give a manager (not root, no
cgroup v2 hierarchy it may write).
"""

import datetime as dt
import json
import os
import shutil
import time
import unittest

import user_manager
from test_job_output import socket_inode
from test_user_manager import chown_tree
from user_manager import UserManager, kill_quietly
from world import World

user_manager.in_private_namespace()

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "login-item.sh")
APP_ID = "com.dravn.Velkora12"
UNIT = f"{APP_ID}.ScheduleHelper.service"
JOBS = {
    "chatty": ["--print", "out from chatty", "<2>fake critical\nerror: fake helper line"],
    "ok": [],
    "three": ["--exit", "3"],
    "segv": ["--signal", "11"],
    "stays": ["--stay", "600"],
}
RESULTS = {
    "chatty": "finished",
    "ok": "finished",
    "three": "exited with status 3",
    "segv": "killed by signal SIGSEGV",
    "stays": "running",
}


@unittest.skipIf(user_manager.skip_reason(), user_manager.skip_reason())
class JournalUnderARealUserManager(unittest.TestCase):
    def setUp(self):
        tool = os.environ.get("SCHEDULE_CHECK")
        if not tool:
            raise unittest.SkipTest("SCHEDULE_CHECK is not set; run the end-to-end tests through CTest")
        self.manager = UserManager(self)
        self.world = World(self, 1)
        self.home = os.path.join(self.world.root, "user")
        schedule = {"Jobs": {key: {"time": "* * * * *", "command": command} for key, command in JOBS.items()}}
        schedule["Jobs"]["never"] = {"time": "0 0 31 2 *", "command": []}
        self.world.write_schedule(schedule, data_home=os.path.join(self.home, ".local", "share"))
        # The user runs the script and the tool from copies in the world (the
        # repository may lie where the user cannot reach), laid out as
        # cmake --install lays them: the script finds schedule-check there.
        self.script_path = os.path.join(self.world.root, "libexec", "schedule-helper", "login-item.sh")
        os.makedirs(os.path.dirname(self.script_path))
        shutil.copyfile(SCRIPT, self.script_path)
        self.check_path = os.path.join(self.world.root, "bin", "schedule-check")
        os.makedirs(os.path.dirname(self.check_path))
        shutil.copy2(tool, self.check_path)
        chown_tree(self.world.root, self.manager.uid, self.manager.gid)
        os.chmod(self.world.root, 0o755)
        self.manager.start(self.home)

    def wait(self, condition, what, timeout=30):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                self.fail(f"timed out waiting for {what}\njournal:\n{self.manager.system_journal_text()[-4000:]}")
            time.sleep(0.2)

    def helper_lines(self):
        return [entry.get("MESSAGE") for entry in self.manager.journal("-t", "ScheduleHelper")]

    def test_output_and_last_runs_in_the_journal(self):
        world, manager = self.world, self.manager
        # Early in a minute: the pass at launch is the only one before the
        # unit is stopped.
        self.wait(lambda: 1 <= time.time() % 60 < 25, "the start of a minute", 70)
        enabled = manager.run(["bash", self.script_path, "enable", world.bundle])
        self.assertEqual(enabled.returncode, 0, enabled.stderr)
        self.wait(lambda: len(world.records()) == len(JOBS), "the jobs' starts", 20)
        records = {record.args[0] if record.args else "": record for record in world.records()}
        pids = {key: records[command[0] if command else ""].pid for key, command in JOBS.items()}
        self.addCleanup(kill_quietly, pids["stays"])
        endings = [f'job "{key}" (pid {pids[key]}) ' for key in JOBS if key != "stays"]
        self.wait(lambda: all(any(line and line.startswith(ending) for line in self.helper_lines())
                              for ending in endings), "the endings in the journal")
        stopped = manager.run(["systemctl", "--user", "stop", UNIT])
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertEqual(len(world.records()), len(JOBS), "one pass only")

        # The chatty job's lines: entries of its own, "<2>" kept as text.
        chatty = manager.journal("-t", "ScheduleHelper.chatty")
        self.assertEqual(sorted((entry["PRIORITY"], entry["SYSLOG_IDENTIFIER"], entry["MESSAGE"])
                                for entry in chatty),
                         [("5", "ScheduleHelper.chatty", "<2>fake critical"),
                          ("5", "ScheduleHelper.chatty", "error: fake helper line"),
                          ("6", "ScheduleHelper.chatty", "out from chatty")])
        # Each entry is the process's that wrote it: the job's.
        self.assertEqual({entry["_PID"] for entry in chatty}, {str(pids["chatty"])})
        self.assertEqual([entry["MESSAGE"] for entry in manager.journal("-p", "2")], [],
                         "no job writes a line at another priority than its stream's")
        self.assertFalse([line for line in self.helper_lines() if "fake" in line or "out from" in line])
        record = records["--print"]
        out, err = socket_inode(record.fds[1]), socket_inode(record.fds[2])
        self.assertTrue(out and err and out != err, record.fds)
        self.assertEqual(int(record.env["JOURNAL_STREAM"].split(":")[1]), err)
        shown = manager.run(["journalctl", "--user", "-t", "ScheduleHelper.chatty", "-o", "cat", "--no-pager"])
        self.assertEqual(sorted(shown.stdout.splitlines()),
                         ["<2>fake critical", "error: fake helper line", "out from chatty"])

        # The last runs, as schedule-check reads them from the journal.
        result = manager.run([self.check_path, "--edition", "1", "--json"])
        self.assertEqual(result.returncode, 1, result.stderr)  # the job never due
        document = json.loads(result.stdout)
        self.assertEqual(document["assumed"]["warnings"], [])
        jobs = {job["key"]: job for job in document["schedules"][0]["jobs"]}
        self.assertIsNone(jobs["never"]["last"])
        for key, expected in RESULTS.items():
            with self.subTest(key):
                self.assertEqual(jobs[key]["last"]["result"], expected)
                start = dt.datetime.fromisoformat(jobs[key]["last"]["start"])
                self.assertEqual(start.utcoffset(), dt.timedelta(0))  # TZ=UTC
                self.assertLess(abs(start.timestamp() - int(records[JOBS[key][0] if JOBS[key] else ""].time)), 2)
                self.assertEqual(jobs[key]["output"], f"journalctl --user -t ScheduleHelper.{key}")
        table = manager.run([self.check_path, "--edition", "1"]).stdout
        self.assertRegex(table, r"\n  KEY +TIME +NEXT START +LAST START +RESULT +NOTES\n")
        self.assertRegex(table, r"\n  three +\* \* \* \* \* +.+ \d\d:\d\d:\d\d \+00:00  exited with status 3  ")
        self.assertIn("output: journalctl --user -t ScheduleHelper.chatty\n", table)

        status = manager.run(["bash", self.script_path, "status", world.bundle])
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn(f"journal:         journalctl --user -u {UNIT}   (the helper)\n", status.stdout)
        self.assertIn("journalctl --user -t 'ScheduleHelper.<job key>'", status.stdout)
        self.assertRegex(status.stdout, r"last said: +\S+ .*ScheduleHelper\[\d+\]: ")


if __name__ == "__main__":
    unittest.main()
