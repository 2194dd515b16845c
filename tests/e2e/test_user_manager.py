"""The login item under a real user service manager and a real journal
(user_manager.py), with a real autostart runner (dex): an installed bundle's
helper is enabled with scripts/login-item.sh and then
- starts at once and starts a due job, which runs in a scope of its own;
- a second helper from the autostart entry leaves with its one line;
- killed with SIGKILL, it is started again and starts nothing more in that
  minute, saying so in the journal with its priority and identifier;
- stopping its unit leaves the job running and the manager without any word
  of left-over processes;
- a bundle that is gone leaves the unit inert (skipped, not failed), and
  `disable` by the bundle's old path removes it and leaves no helper running.

Skips, saying why, where the machine cannot give a manager (not root, no
cgroup v2 hierarchy it may write).
"""

import os
import shutil
import signal
import time
import unittest

import user_manager
from user_manager import UserManager, kill_quietly
from world import World, app_id, schedule_check_path

user_manager.in_private_namespace()

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "login-item.sh")
MINUTE_STARTED = ("this minute's jobs were started by an earlier ScheduleHelper; none is started again"
                  " before the next minute")


def chown_tree(path, uid, gid):
    for folder, folders, files in os.walk(path):
        os.chown(folder, uid, gid)
        for name in files:
            os.chown(os.path.join(folder, name), uid, gid)


def read_text(path):
    with open(path) as file:
        return file.read()


def helpers_of(uid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as file:
                name = file.read().strip()
            with open(f"/proc/{entry}/stat") as file:
                state = file.read().rsplit(")", 1)[1].split()[0]
            owner = os.stat(f"/proc/{entry}").st_uid
        except (FileNotFoundError, ProcessLookupError):
            continue
        if name == "ScheduleHelper" and owner == uid and state != "Z":
            found.append(int(entry))
    return found


@unittest.skipIf(user_manager.skip_reason(), user_manager.skip_reason())
class UnderARealUserManager(unittest.TestCase):
    def setUp(self):
        self.app_id = app_id(1)
        self.unit = f"{self.app_id}.ScheduleHelper.service"
        self.manager = UserManager(self)
        self.world = World(self, 1)
        self.home = os.path.join(self.world.root, "user")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.world.write_schedule({"Jobs": {"tick": {"time": "* * * * *", "command": ["--stay", "600"]}}},
                                  data_home=self.data_home)
        # The script runs as the user from a copy in the world: the
        # repository may lie where the user cannot reach (under /root, say).
        # Laid out as cmake --install lays it, with schedule-check, which it
        # asks for the edition table, beside it.
        self.script_path = os.path.join(self.world.root, "libexec", "schedule-helper", "login-item.sh")
        os.makedirs(os.path.dirname(self.script_path))
        shutil.copyfile(SCRIPT, self.script_path)
        os.makedirs(os.path.join(self.world.root, "bin"))
        shutil.copy(schedule_check_path(), os.path.join(self.world.root, "bin", "schedule-check"))
        # The world is the user's: the job records into it.
        chown_tree(self.world.root, self.manager.uid, self.manager.gid)
        os.chmod(self.world.root, 0o755)
        self.manager.start(self.home)

    def systemctl(self, *arguments):
        return self.manager.run(["systemctl", "--user", *arguments])

    def script(self, *arguments):
        result = self.manager.run(["bash", self.script_path, *arguments])
        return result

    def main_pid(self):
        return int(self.systemctl("show", "--property=MainPID", "--value", self.unit).stdout.strip() or 0)

    def wait(self, condition, what, timeout=30):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                self.fail(f"timed out waiting for {what}\njournal:\n{self.manager.system_journal_text()[-4000:]}")
            time.sleep(0.1)

    def test_the_login_item_under_a_real_user_manager(self):
        world = self.world
        # Early in a minute, so that the helper's first start and its restart
        # after SIGKILL fall into one minute.
        self.wait(lambda: 1 <= time.time() % 60 < 25, "the start of a minute", 70)
        enabled = self.script("enable", world.bundle)
        self.assertEqual(enabled.returncode, 0, enabled.stderr)
        self.assertIn(f"enabled and started {self.unit}", enabled.stdout)
        self.assertEqual(self.systemctl("is-enabled", self.unit).stdout.strip(), "enabled")

        # The helper starts and starts the due job, in a scope of its own.
        # (The world's own waits watch a helper the world started; this one
        # is the manager's.)
        self.wait(lambda: world.records(), "the due job's start", 20)
        job = world.records()[0]
        self.addCleanup(kill_quietly, job.pid)
        first = self.main_pid()
        self.assertEqual(job.ppid, first)
        scope = f"app-{self.app_id}-tick-{job.pid}.scope"
        self.wait(lambda: scope in read_text(f"/proc/{job.pid}/cgroup"), "the job's move into its scope", 10)
        self.assertEqual(self.systemctl("is-active", scope).stdout.strip(), "active")

        # A second helper, from the autostart entry through a real runner,
        # leaves with its one line.
        entry = os.path.join(self.home, ".config", "autostart", f"{self.app_id}.ScheduleHelper.desktop")
        second = self.manager.run(["dex", "--wait", entry])
        self.assertIn(f"another ScheduleHelper for {self.app_id} is running (pid {first})", second.stderr)
        self.assertEqual(helpers_of(self.manager.uid), [first])

        # SIGKILL: the manager starts it again, and the minute is not repeated.
        os.kill(first, signal.SIGKILL)
        self.wait(lambda: self.main_pid() not in (0, first), "the helper's restart")
        restarted = self.main_pid()
        self.wait(lambda: any(entry.get("MESSAGE") == MINUTE_STARTED
                              for entry in self.manager.journal("-t", "ScheduleHelper")),
                  "the restarted helper's line in the journal", 15)
        lines = [entry for entry in self.manager.journal("-t", "ScheduleHelper")
                 if entry.get("MESSAGE") == MINUTE_STARTED]
        self.assertEqual([(entry["PRIORITY"], entry["SYSLOG_IDENTIFIER"], entry["_PID"]) for entry in lines],
                         [("6", "ScheduleHelper", str(restarted))])
        self.assertEqual(lines[0].get("_SYSTEMD_USER_UNIT"), self.unit)
        self.assertEqual(len(world.records()), 1, "the minute's job started once")

        # Stopping the unit leaves the job, with no word of left-overs.
        stopped = self.systemctl("stop", self.unit)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertEqual(self.systemctl("is-active", self.unit).stdout.strip(), "inactive")
        self.assertTrue(os.path.exists(f"/proc/{job.pid}"), "the job outlives its helper's unit")
        journal = self.manager.system_journal_text()
        for word in ("remains running after unit stopped", "left-over process"):
            self.assertNotIn(word, journal)

        # A helper from the autostart entry, left running; then the bundle
        # goes to the trash: the unit is skipped, not failed.
        runner = self.manager.spawn(["dex", entry])
        self.addCleanup(runner.wait)
        self.wait(lambda: helpers_of(self.manager.uid), "the autostart entry's helper")
        stray = helpers_of(self.manager.uid)
        trash = os.path.join(world.root, "trash")
        os.makedirs(trash)
        os.rename(world.bundle, os.path.join(trash, "moved.app"))
        self.systemctl("start", self.unit)
        condition = self.systemctl("show", "--property=ConditionResult", "--value", self.unit)
        self.assertEqual(condition.stdout.strip(), "no")
        self.assertNotEqual(self.systemctl("is-failed", self.unit).stdout.strip(), "failed")
        self.assertEqual(helpers_of(self.manager.uid), stray)
        listed = self.script("list")
        self.assertEqual(listed.stdout, f"{self.app_id}\tgone\t{world.bundle}\n")

        disabled = self.script("disable", world.bundle)
        self.assertEqual(disabled.returncode, 0, disabled.stderr)
        self.assertIn(f"ended the helper (pid {stray[0]})", disabled.stdout)
        self.assertEqual(self.script("list").stdout, "", "nothing is listed")
        self.assertNotEqual(self.systemctl("is-enabled", self.unit).stdout.strip(), "enabled")
        self.assertEqual(helpers_of(self.manager.uid), [], "disable leaves no helper running")
        shutil.rmtree(trash)


if __name__ == "__main__":
    unittest.main()
