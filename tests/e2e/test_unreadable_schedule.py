"""A schedule that exists but cannot be read is said once, with its cause,
and again only when the cause or the file changes; a notice says when it
reads again; a missing one is silent. A rewrite in place that spans a pass
(half the file, a pause of over a second, the rest) is waited out: the due
job still starts in that minute, and nothing is said."""

import os
import plistlib
import time
import unittest

from world import World, local_time, starts_per_minute

ZONE = "America/New_York"
GOOD = {"Jobs": {"tick": {"time": "* * * * *", "command": ["tick"]}}}
TYPO = plistlib.dumps(GOOD).replace(b"</string>", b"</strin>", 1)


def at(minute, second=0.0):
    return local_time(ZONE, 2024, 3, 4, 9, minute, int(second), int(second % 1 * 1e6))


def hour_minute(world, minute):
    """"HH:MM" of a minute since the epoch, in the world's zone."""
    return world.fake_local(minute * 60).strftime("%H:%M")


class UnreadableSchedule(unittest.TestCase):
    def test_said_once_again_after_a_change_and_when_it_reads_again(self):
        world = World(self)
        world.write_schedule_bytes(TYPO)
        world.start(at(0, 30), speed=10)
        # Each change between two passes, at second 30 of its minute.
        steps = [
            (1, lambda: None),                              # 09:01 unchanged: nothing
            (2, lambda: world.write_schedule_bytes(TYPO)),  # 09:03 the same bytes, another file: said again
            (3, lambda: world.write_schedule_bytes(b"")),   # 09:04 empty: said again
            (4, lambda: world.write_schedule(GOOD)),        # 09:05 reads again: the notice, the job starts
            (5, lambda: os.remove(world.schedule_path())),  # 09:06 missing: nothing
            (6, lambda: world.write_schedule(GOOD)),        # 09:07 back: nothing owed
        ]
        for minute, change in steps:
            world.wait_for_fake(at(minute, 30))
            change()
        world.wait_for_fake(at(7, 30))
        world.stop()

        path = world.schedule_path()
        said = [(line.time.strftime("%H:%M"), line.message) for line in world.log()
                if line.message in world.attention()]
        self.assertEqual([minute for minute, _ in said], ["09:00", "09:03", "09:04", "09:05"], world.describe())
        prefix = f"error: schedule {path} cannot be read: "
        for _, message in said[:3]:
            self.assertTrue(message.startswith(prefix) and len(message) > len(prefix), message)
        self.assertEqual(said[0][1], said[1][1], "the same cause, said again for another file")
        self.assertEqual(said[3][1], f"schedule {path} can be read again")
        self.assertEqual([hour_minute(world, m) for m in starts_per_minute(world.records())],
                         ["09:05", "09:07"], world.describe())

    def test_a_rewrite_in_place_spanning_the_pass_is_waited_out(self):
        world = World(self)
        schedules = {1: plistlib.dumps(GOOD), 2: plistlib.dumps(GOOD, fmt=plistlib.FMT_BINARY)}
        world.write_schedule(GOOD)
        speed = 2  # a faked second is half a real one: the pause is long enough to see
        world.start(at(0, 50), speed=speed)
        for minute, data in schedules.items():
            world.wait_for_fake(at(minute, 0.3))
            with open(world.schedule_path(), "r+b") as file:
                file.truncate(0)
                file.write(data[:len(data) // 2])
                file.flush()
                # The pass comes in second 1; the rest is written at 1.9.
                time.sleep(max(0.0, (at(minute, 1.9).timestamp() - world.fake_now()) / speed))
                file.write(data[len(data) // 2:])
        world.wait_for_fake(at(2, 10))
        world.stop()

        starts = {hour_minute(world, m): n for m, n in starts_per_minute(world.records()).items()}
        self.assertEqual(starts, {"09:00": 1, "09:01": 1, "09:02": 1}, world.describe())
        for record in world.records()[1:]:  # after the launch pass
            self.assertLess(world.fake_local(record.time).second, 6, "started in the minute's first seconds")
        self.assertEqual(world.attention(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
