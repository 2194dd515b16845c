"""The minute cycle: a pass at launch, then one pass about one second after
every minute begins (in its second 1 or 2), each examining its minute once."""

import re
import unittest

from world import World, local_time, minute_label, starts_per_minute

ZONE = "America/New_York"
SPEED = 10
# What a start or a log line may lag behind the beginning of its pass: a few
# milliseconds of real time, stretched by the clock's speed.
LAG_REAL = 0.1


def second_of_minute(timestamp):
    return timestamp % 60


class MinuteCycle(unittest.TestCase):
    def assert_once_per_minute(self, world, times, first, last):
        counts = starts_per_minute(times)
        expected = {m: 1 for m in range(int(first.timestamp() // 60), int(last.timestamp() // 60) + 1)}
        self.assertEqual({minute_label(m, ZONE): n for m, n in counts.items()},
                         {minute_label(m, ZONE): n for m, n in expected.items()}, world.describe())

    def assert_in_second_1_or_2(self, world, timestamps, speed):
        for timestamp in timestamps:
            second = second_of_minute(timestamp)
            self.assertTrue(1.0 <= second < 3.0 + LAG_REAL * speed,
                            f"pass observed at second {second:.3f}\n{world.describe()}")

    def test_one_start_per_minute_in_second_1_or_2(self):
        launch = local_time(ZONE, 2024, 5, 14, 10, 0, 30)
        last = local_time(ZONE, 2024, 5, 14, 10, 6)

        jobs = World(self, label="jobs")
        # The long runner is still running at the next passes: they must not
        # wait for it.
        jobs.write_schedule({"Jobs": {"every minute": {"time": "* * * * *", "command": ["tick"]},
                                      "long runner": {"time": "* * * * *", "command": ["--stay", "200"]}}})
        # Without its executable the same job is logged at every pass, with the
        # log line's own (faked) millisecond time stamp: a close probe of when
        # each pass runs.
        probe = World(self, executable=False, label="log probe")
        probe.write_schedule({"Jobs": {"every minute": {"time": "* * * * *", "command": ["tick"]}}}, binary=True)
        for world in (jobs, probe):
            world.start(launch, speed=SPEED)

        jobs.wait_for_start_after(last)
        probe.wait_for_fake(last.replace(second=40))
        jobs.wait_for_fake(last.replace(second=40))
        for world in (jobs, probe):
            world.stop()

        for args in (["tick"], ["--stay", "200"]):
            records = [r for r in jobs.records() if r.args == args]
            self.assert_once_per_minute(jobs, records, launch, last)
            self.assertEqual(jobs.fake_local(records[0].time).minute, 0, "the first pass runs at launch")
            self.assert_in_second_1_or_2(jobs, [r.time for r in records[1:]], SPEED)
        # The long runner is started again while its earlier starts run:
        # said, and started all the same.
        again = [m for m in jobs.attention() if not re.fullmatch(
            r'job "long runner" started again while its start at \S+ \S+ \(pid \d+\) still runs', m)]
        self.assertEqual(again, [], jobs.describe())
        self.assertEqual(len(jobs.attention()), len(records) - 1, jobs.describe())

        log = probe.log()
        probe.messages()  # every line well-formed
        # At launch: what it runs, and that the executable it starts is missing.
        self.assertRegex(log[0].message, r"^ScheduleHelper .* executable .*")
        self.assertRegex(log[1].message, r"^executable .* does not exist")
        log = log[2:]
        for line in log:
            self.assertRegex(line.message, r'^error: job "every minute" could not be started: .+')
        times = [line.time.replace(tzinfo=launch.tzinfo).timestamp() for line in log]
        self.assert_once_per_minute(probe, [_Stamp(t) for t in times], launch, last)
        self.assert_in_second_1_or_2(probe, times[1:], SPEED)

    def test_job_due_in_the_launch_minute_starts_at_launch_even_at_second_59(self):
        launch = local_time(ZONE, 2024, 5, 14, 10, 0, 59)
        world = World(self)
        world.write_schedule({"Jobs": {
            "launch minute": {"time": "0 10 * * *", "command": ["launch minute"]},
            "every minute": {"time": "* * * * *", "command": ["tick"]},
        }})
        world.start(launch, speed=1)
        world.wait_for_start_after(local_time(ZONE, 2024, 5, 14, 10, 1), lambda r: r.args == ["tick"], timeout=10)
        world.wait_for_fake(local_time(ZONE, 2024, 5, 14, 10, 1, 4))
        world.stop()

        records = world.records()
        launch_pass = [r for r in records if world.fake_local(r.time).minute == 0]
        next_pass = [r for r in records if world.fake_local(r.time).minute == 1]
        self.assertEqual(sorted(r.args[0] for r in launch_pass), ["launch minute", "tick"], world.describe())
        for record in launch_pass:
            self.assertEqual(world.fake_local(record.time).second, 59, world.describe())
        self.assertEqual([r.args for r in next_pass], [["tick"]], world.describe())
        self.assertEqual(len(records), 3, world.describe())
        self.assert_in_second_1_or_2(world, [next_pass[0].time], 1)

    def test_a_helper_started_again_in_the_same_minute_does_not_start_its_jobs_again(self):
        world = World(self)
        world.write_schedule({"Jobs": {"ten o'clock": {"time": "0 10 * * *", "command": ["ten"]}}})
        said = ("this minute's jobs were started by an earlier ScheduleHelper; none is started again before the"
                " next minute")
        launches = [
            ((2024, 5, 14, 10, 0, 10), 1, False),
            # The same minute: the record beside the lock says it was run.
            ((2024, 5, 14, 10, 0, 40), 1, True),
            # The next day's 10:00 is a minute of its own.
            ((2024, 5, 15, 10, 0, 20), 2, False),
        ]
        for fields, records, repeated in launches:
            world.start(local_time(ZONE, *fields), speed=1)
            if repeated:
                world.wait_until(lambda: said in world.messages(), 10, "the helper's line")
                world.linger(0.5)
            else:
                world.wait_for_records(records)
            world.stop()
            self.assertEqual(world.attention(), [said] if repeated else [], world.describe())
        self.assertEqual([world.fake_local(r.time).strftime("%d %H:%M:%S") for r in world.records()],
                         ["14 10:00:10", "15 10:00:20"], world.describe())


class _Stamp:
    """A bare time stamp, counted like a job start."""

    def __init__(self, time):
        self.time = time


if __name__ == "__main__":
    unittest.main()
