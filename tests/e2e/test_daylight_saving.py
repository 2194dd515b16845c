"""Daylight saving time: minutes that the clock skips are never examined,
minutes that it repeats are examined once per occurrence, and the cycle goes
on through both changes without a stall or a burst."""

import datetime as dt
import unittest
from zoneinfo import ZoneInfo

from world import World, local_time, minute_label

SPEED = 60
JOBS = {
    "every minute": "* * * * *",
    "half past two": "30 2 * * *",
    "hour one": "* 1 * * *",
    "hour two": "* 2 * * *",
    "one fifty-nine": "59 1 * * *",
    "two fifty-nine": "59 2 * * *",
    "two o'clock": "0 2 * * *",
    "three o'clock": "0 3 * * *",
}
# (zone, launch, last minute, starts the wall clock must give: {job: count}[, TZ])
CASES = [
    # 02:00 CET becomes 03:00 CEST: hour 2 never happens.
    ("Europe/Berlin", (2024, 3, 31, 1, 57, 30), (2024, 3, 31, 3, 3),
     {"half past two": 0, "hour two": 0, "one fifty-nine": 1, "three o'clock": 1}),
    # 02:00 EST becomes 03:00 EDT.
    ("America/New_York", (2024, 3, 10, 1, 57, 30), (2024, 3, 10, 3, 3),
     {"half past two": 0, "hour two": 0, "one fifty-nine": 1, "three o'clock": 1}),
    # 03:00 CEST becomes 02:00 CET: hour 2 happens twice.
    ("Europe/Berlin", (2024, 10, 27, 2, 58, 30), (2024, 10, 27, 3, 0),
     {"two fifty-nine": 2, "hour two": 62, "half past two": 1, "three o'clock": 1}),
    # 02:00 EDT becomes 01:00 EST: hour 1 happens twice.
    ("America/New_York", (2024, 11, 3, 1, 58, 30), (2024, 11, 3, 2, 0),
     {"one fifty-nine": 2, "hour one": 62, "two o'clock": 1}),
    # Berlin's rules written out as a POSIX TZ rule instead of a zone name.
    ("Europe/Berlin", (2024, 10, 27, 2, 58, 30), (2024, 10, 27, 3, 0),
     {"two fifty-nine": 2, "hour two": 62, "half past two": 1, "three o'clock": 1},
     "CET-1CEST,M3.5.0,M10.5.0/3"),
]


def due(expression, moment):
    minute, hour = expression.split()[:2]
    return (minute == "*" or int(minute) == moment.minute) and (hour == "*" or int(hour) == moment.hour)


def expected_starts(zone, launch, last):
    """Per job, the minutes (counted since the epoch) in which it is due,
    read off the zone's wall clock minute by minute."""
    minutes = range(int(launch.timestamp() // 60), int(last.timestamp() // 60) + 1)
    wall = {m: dt.datetime.fromtimestamp(m * 60, ZoneInfo(zone)) for m in minutes}
    return {job: [m for m in minutes if due(expression, wall[m])] for job, expression in JOBS.items()}


class DaylightSaving(unittest.TestCase):
    def test_skipped_and_repeated_hours(self):
        runs = []
        for zone, launch_fields, last_fields, _, *tz in CASES:
            world = World(self, label=f"{tz[0] if tz else zone} {launch_fields[:3]}")
            world.write_schedule({"Jobs": {job: {"time": expression, "command": [job]}
                                           for job, expression in JOBS.items()}},
                                 binary=zone.startswith("America"))
            launch, last = local_time(zone, *launch_fields), local_time(zone, *last_fields, fold=1)
            world.start(launch, speed=SPEED, env={"TZ": tz[0]} if tz else None)
            runs.append((world, launch, last))

        for world, _, last in runs:
            world.wait_for_start_after(last, lambda r: r.args == ["every minute"])
            world.wait_for_fake(last + dt.timedelta(seconds=40))
            world.stop()

        for (world, launch, last), (zone, _, _, counts, *_) in zip(runs, CASES):
            expected = expected_starts(zone, launch, last)
            # The wall clock itself says what the change does to these jobs.
            self.assertEqual({job: len(expected[job]) for job in counts}, counts)
            recorded = {job: [] for job in JOBS}
            for record in world.records():
                recorded[record.args[0]].append(int(record.time // 60))
            for job in JOBS:
                with self.subTest(world.label, job=job):
                    self.assertEqual([minute_label(m, zone) for m in sorted(recorded[job])],
                                     [minute_label(m, zone) for m in expected[job]], world.describe())
            self.assertEqual(world.attention(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
