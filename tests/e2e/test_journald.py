"""Under journald: when JOURNAL_STREAM names the helper's standard error
("<device>:<inode>"), every log line is "<N>message", N being the syslog
priority (3 for errors, 5 for the notice of a second helper), without a time
stamp or process of our own, which the journal records itself. A
JOURNAL_STREAM that names anything else (inherited from a service's shell,
say) leaves the lines as they are."""

import os
import time
import unittest

from world import LOG_LINE, World, app_id, local_time, stream_of

ZONE = "Europe/Paris"
LAUNCH = (2024, 9, 2, 12, 0, 20)
SPEED = 10


def prepared_log(path):
    """Creates the log file a helper is about to write to (opening it again
    keeps the inode), and answers its stream."""
    open(path, "wb").close()
    return stream_of(path)


class Journald(unittest.TestCase):
    def test_the_prefix_only_when_the_journal_stream_is_standard_error(self):
        cases = []
        for label in ("standard error", "another file", "another device", "not a stream", "empty"):
            world = World(self, server_type=0, label=label)
            ours = prepared_log(world.log_path)
            device, inode = ours.split(":")
            other = os.path.join(world.root, "other")
            stream = {
                "standard error": ours,
                "another file": prepared_log(other),
                "another device": f"{int(device) + 1}:{inode}",
                "not a stream": f"{ours}x",
                "empty": "",
            }[label]
            world.start(local_time(ZONE, *LAUNCH), speed=SPEED, env={"JOURNAL_STREAM": stream})
            cases.append((world, label == "standard error"))
        for world, journal in cases:
            world.wait_until(lambda: world.log(), 10, "the log line")
            world.linger(0.5)
            world.stop()
            with self.subTest(world.label):
                with open(world.log_path, "rb") as file:
                    text = file.read()
                if journal:
                    self.assertEqual(text, b"<3>error: unknown app type\n")
                else:
                    self.assertEqual(world.messages(), ["error: unknown app type"])
                    self.assertRegex(text.decode(), LOG_LINE.pattern.rstrip("$") + "\n$")

    def test_the_notice_of_a_second_helper_has_its_own_priority(self):
        world = World(self, 1)
        world.write_schedule({"Jobs": {}})
        world.start(local_time(ZONE, *LAUNCH), speed=SPEED)
        lock = world.lock_path()
        world.wait_until(lambda: os.path.exists(lock), 10, "the first helper's lock")
        second_log = os.path.join(world.root, "second.err")
        second = world.start_another(env={"JOURNAL_STREAM": prepared_log(second_log)}, name="second")
        self.assertEqual(second.wait_for_exit(20), 0)
        self.assertEqual(second.log_text(),
                         f"<5>another ScheduleHelper for {app_id(1)} is running (pid {world.process.pid})\n")
        self.assertTrue(world.alive())
        self.assertEqual(world.attention(), [])

    def test_a_helper_launched_again_in_a_minute_already_run_says_so_as_info(self):
        world = World(self, 1)
        world.write_schedule({"Jobs": {"tick": {"time": "* * * * *", "command": ["tick"]}}})
        # Early in a minute and slow, so that the second helper starts within it.
        world.start(local_time(ZONE, 2024, 5, 6, 9, 0, 5), speed=2)
        world.wait_for_records(1)
        world.stop()
        second_log = os.path.join(world.root, "second.err")
        second = world.start_another(env={"JOURNAL_STREAM": prepared_log(second_log)}, name="second")
        said = ("<6>this minute's jobs were started by an earlier ScheduleHelper; none is started again before"
                " the next minute")
        deadline = time.time() + 10
        while said not in second.log_text() and time.time() < deadline:
            time.sleep(0.05)
        second.process.kill()
        second.process.wait()
        lines = second.log_text().splitlines()
        self.assertTrue(lines[0].startswith("<6>ScheduleHelper "), lines)
        self.assertEqual(lines[1:], [said])
        self.assertEqual(len(world.records()), 1)


if __name__ == "__main__":
    unittest.main()
