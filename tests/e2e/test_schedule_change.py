"""Every pass reads the schedule afresh: a change made between two passes
counts from the next pass on, whatever the change."""

import os
import unittest

from world import World, local_time

ZONE = "Europe/London"
SPEED = 10


def at(minute, second=0):
    return local_time(ZONE, 2024, 12, 31, 23, minute, second)


# (when it is written, the schedule or None to delete it, binary?)
CHANGES = [
    (at(56, 30), {"Jobs": {"A": {"time": "* * * * *", "command": ["A"]},
                           "B": {"time": "0 0 1 1 *", "command": ["B"]}}}, False),
    # A goes, B's time and command change, and an environment appears.
    (at(57, 30), {"Jobs": {"B": {"time": "* * * * *", "command": ["B", "changed"]}}, "oci": {"X": "1"}}, True),
    # Only C, due at 23:59 alone.
    (at(58, 30), {"Jobs": {"C": {"time": "59 23 31 12 *", "command": ["C"]}}}, False),
    # No schedule at all.
    (at(59, 30), None, False),
]
EXPECTED = [("23:56", ["A"], None), ("23:57", ["A"], None), ("23:58", ["B", "changed"], {"X": "1"}),
            ("23:59", ["C"], None)]


class ScheduleChange(unittest.TestCase):
    def test_changes_count_from_the_next_pass(self):
        world = World(self)
        world.write_schedule(CHANGES[0][1])
        world.start(CHANGES[0][0], speed=SPEED)
        for when, schedule, binary in CHANGES[1:]:
            world.wait_for_fake(when)
            if schedule is None:
                os.remove(world.schedule_path())
            else:
                world.write_schedule(schedule, binary=binary)
        world.wait_for_fake(local_time(ZONE, 2025, 1, 1, 0, 1, 40))
        world.stop()

        records = sorted(world.records(), key=world.faked_time)
        self.assertEqual([(world.fake_local(world.faked_time(r)).strftime("%H:%M"), r.args) for r in records],
                         [(minute, args) for minute, args, _ in EXPECTED], world.describe())
        for record, (_, _, oci) in zip(records, EXPECTED):
            if oci is not None:
                self.assertEqual(record.env, oci)
            else:
                self.assertIn("FAKETIME", record.env)
        self.assertEqual(world.attention(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
