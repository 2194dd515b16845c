"""Every start and every ending of a job is said: a start and a plain exit
at info, another exit status or a signal at warning, after the launch line.
Under journald each line carries its priority; on plain standard error the
same texts with the time stamp and process."""

import os
import re
import unittest

from world import World, app_id, local_time, stream_of

ZONE = "Europe/Vienna"
LAUNCH = (2024, 10, 7, 14, 0, 30)
SPEED = 10
JOBS = {
    "ok": [],
    "three": ["--exit", "3"],
    "segv": ["--signal", "11"],
}
INFO, WARNING = 6, 4


def expected(world, pids):
    """(priority, message) in the order they must come: the launch, the
    starts in the schedule's order; and the endings, in any order."""
    version = os.environ["SCHEDULE_HELPER_VERSION"]
    head = [(INFO, f"ScheduleHelper {version} for {app_id(1)}, schedule {world.schedule_path()}, "
                   f"executable {world.executable}")]
    head += [(INFO, f'started job "{key}" (pid {pids[key]})') for key in JOBS]
    endings = {
        (INFO, f'job "ok" (pid {pids["ok"]}) finished'),
        (WARNING, f'job "three" (pid {pids["three"]}) exited with status 3'),
        (WARNING, f'job "segv" (pid {pids["segv"]}) was killed by signal SIGSEGV'),
    }
    return head, endings


class JobEndings(unittest.TestCase):
    def test_starts_and_endings_with_and_without_the_journal(self):
        if "SCHEDULE_HELPER_VERSION" not in os.environ:
            raise unittest.SkipTest("SCHEDULE_HELPER_VERSION is not set; run the end-to-end tests through CTest")
        worlds = []
        for journal in (False, True):
            world = World(self, label=f"journal={journal}")
            world.write_schedule({"Jobs": {key: {"time": "* * * * *", "command": command}
                                           for key, command in JOBS.items()}})
            env = {}
            if journal:
                open(world.log_path, "wb").close()
                env["JOURNAL_STREAM"] = stream_of(world.log_path)
            world.start(local_time(ZONE, *LAUNCH), speed=SPEED, env=env)
            worlds.append((world, journal))
        for world, journal in worlds:
            # The launch pass only: its three starts and their endings.
            world.wait_for_records(len(JOBS))
            world.wait_until(lambda: len(world.log()) >= 1 + 2 * len(JOBS), 10, "the endings")
            world.stop()
            with self.subTest(world.label):
                pids = {key: record.pid for record in world.records()
                        for key, command in JOBS.items() if record.args == command}
                head, endings = expected(world, pids)
                if journal:
                    texts = [line.text for line in world.log()]
                    said = []
                    for text in texts:
                        match = re.match(r"^<(\d)>(.*)$", text)
                        self.assertTrue(match, f"no priority: {text!r}")
                        said.append((int(match.group(1)), match.group(2)))
                else:
                    said = [(None, message) for message in world.messages()]
                    head = [(None, message) for _, message in head]
                    endings = {(None, message) for _, message in endings}
                self.assertEqual(said[:len(head)], head, world.describe())
                self.assertEqual(sorted(said[len(head):len(head) + len(endings)], key=str), sorted(endings, key=str), world.describe())


if __name__ == "__main__":
    unittest.main()
