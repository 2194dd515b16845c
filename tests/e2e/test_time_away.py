"""Time that passes unseen, on the real helper under a faked clock that the
test moves while the helper runs (the wall clock and the boot clock jump
together, as over a suspend): minutes jumped over are said per job and made
up once for a job that asks; a clock set back runs no minute twice and says
so; a helper stopped (SIGTERM) and started hours later says what it did not
run; a pass that runs past the next minute says the minutes it covered."""

import re
import unittest

from world import World, local_time, minute_label, starts_per_minute

ZONE = "Europe/Berlin"
SPEED = 10


def at(hour, minute, second=0, day=19):
    return local_time(ZONE, 2026, 12, day, hour, minute, second)


class TimeAway(unittest.TestCase):
    def starts(self, world, key):
        """The minutes (local, from the helper's own log times) in which the
        job was started, and how often. A job's own clock cannot be trusted
        here: the jumps move only the helper's."""
        counts = {}
        for line in world.log():
            if line.well_formed and line.message.startswith(f'started job "{key}" '):
                label = f"{line.time:%Y-%m-%d %H:%M}"
                counts[label] = counts.get(label, 0) + 1
        return counts

    def test_a_jump_forward_is_said_and_made_up_once(self):
        world = World(self)
        world.write_schedule({"Jobs": {
            "backup": {"time": "0 4 * * *", "command": ["backup"]},
            "export": {"time": "30 4 * * *", "command": ["export"], "runMissed": True},
            "every": {"time": "* * * * *", "command": ["every"]},
        }})
        world.start(at(3, 59, 40), speed=SPEED, jumps=True)
        world.wait_for_records(1, what="the 03:59 start")
        world.jump_to(at(6, 10, 0))
        world.wait_until(lambda: "2026-12-19 06:10" in self.starts(world, "every")
                         and self.starts(world, "export"), 30, "the 06:10 starts")
        world.stop()

        why = "(the helper was not scheduled from 2026-12-19 03:59 to 06:10, as when the machine sleeps)"
        self.assertEqual(world.attention(), [
            f'job "backup" missed its start at 2026-12-19 04:00 {why}',
            f'job "export" missed its start at 2026-12-19 04:30 {why}',
            f'job "every" missed 130 starts from 2026-12-19 04:00 to 06:09 {why}',
        ], world.describe())
        self.assertTrue(any(re.fullmatch(r'started job "export" \(pid \d+\) for its start missed at 2026-12-19 04:30',
                                         message) for message in world.messages()), world.describe())
        self.assertEqual(self.starts(world, "export"), {"2026-12-19 06:10": 1}, world.describe())
        self.assertEqual(self.starts(world, "every"), {"2026-12-19 03:59": 1, "2026-12-19 06:10": 1},
                         world.describe())
        self.assertEqual(self.starts(world, "backup"), {}, world.describe())

    def test_a_step_back_runs_no_minute_twice(self):
        world = World(self)
        world.write_schedule({"Jobs": {"every": {"time": "* * * * *", "command": ["every"]}}})
        # The faked clock moves the boot clock back with the wall clock; the
        # running helper's next pass still comes when the minute it waited
        # for would have come, sees the clock behind the minutes it ran, says
        # so once and runs none of them twice.
        world.start(at(3, 0, 50), speed=SPEED, jumps=True)
        world.wait_until(lambda: "2026-12-19 03:02" in self.starts(world, "every"), 30, "the 03:02 start")
        world.jump_to(at(2, 59, 45))
        world.wait_until(lambda: "2026-12-19 03:03" in self.starts(world, "every"), 60, "the 03:03 start")
        first = self.starts(world, "every")
        self.assertEqual(first, {f"2026-12-19 03:0{minute}": 1 for minute in range(4)}, world.describe())
        # The pass comes at about 03:00:45, or before 03:00 where the jump
        # came late in the 03:02 minute (a loaded machine).
        said = world.attention()
        self.assertEqual(len(said), 1, world.describe())
        self.assertRegex(said[0], r"^the clock went back (2 minutes \(from 2026-12-19 03:02 to 03:00\)"
                                  r"|3 minutes \(from 2026-12-19 03:02 to 02:59\)): minutes already run are not run again$")
        # A helper started again with its clock behind the minutes its
        # predecessor ran (as after a step back): it says so once and runs
        # none of them again.
        self.assertEqual(world.terminate(), 0)
        world.start(at(3, 0, 45), speed=SPEED)
        world.wait_until(lambda: "2026-12-19 03:04" in self.starts(world, "every"), 60, "the 03:04 start")
        world.stop()

        self.assertEqual(self.starts(world, "every"), {"2026-12-19 03:04": 1}, world.describe())
        self.assertEqual(world.attention(), [
            "the clock went back 3 minutes (from 2026-12-19 03:03 to 03:00): minutes already run are not run again",
            "this minute's jobs were started by an earlier ScheduleHelper; none is started again before the next minute",
        ], world.describe())

    def test_a_helper_stopped_and_started_hours_later_says_what_it_did_not_run(self):
        world = World(self)
        world.write_schedule({"Jobs": {"hourly": {"time": "0 * * * *", "command": ["hourly"]},
                                       "quarter": {"time": "*/15 * * * *", "command": ["quarter"]}}})
        world.start(at(2, 0, 30), speed=SPEED)
        world.wait_for_records(2, what="the 02:00 starts")
        world.wait_for_fake(at(2, 1, 10))
        self.assertEqual(world.terminate(), 0, "a helper asked to end ends with status 0")
        first = world.messages()

        world.start(at(5, 0, 30), speed=SPEED)
        world.wait_until(lambda: "2026-12-19 05:00" in self.starts(world, "hourly"), 30, "the 05:00 starts")
        world.stop()
        why = "(the helper did not run from 2026-12-19 02:01 to 05:00)"
        self.assertEqual(world.attention(), [
            f'job "hourly" missed 2 starts from 2026-12-19 03:00 to 04:00 {why}',
            f'job "quarter" missed 11 starts from 2026-12-19 02:15 to 04:45 {why}',
        ], first + ["(second helper)"] + world.messages())
        self.assertEqual(self.starts(world, "hourly"), {"2026-12-19 05:00": 1}, world.describe())

    def test_a_pass_that_runs_past_the_next_minute_says_the_minutes_it_covered(self):
        # So many due jobs under a fast clock that starting them takes more
        # than two of its minutes.
        world = World(self)
        jobs = 600
        world.write_schedule({"Jobs": {f"job {n:03}": {"time": "* * * * *", "command": [str(n)]}
                                       for n in range(jobs)}}, binary=True)
        world.start(at(3, 59, 5), speed=2400)
        world.wait_for_records(2 * jobs, timeout=60, what="two passes' starts")
        world.stop()
        said = world.attention()
        # How far the pass runs depends on the machine (hours of the fast
        # clock under a sanitizer).
        self.assertRegex(said[0], r'^job "job 000" missed (its start at 2026-12-19 04:00|\d+ starts from '
                                  r'2026-12-19 04:00 to \d\d:\d\d) '
                                  r'\(the pass of 2026-12-19 03:59 ran until \d\d:\d\d\)$',
                         said[:3])
        why = said[0][said[0].index(" (the pass"):]
        self.assertEqual(said[1:50], [f'job "job {n:03}" ' + said[0][len('job "job 000" '):] for n in range(1, 50)])
        self.assertEqual(said[50], f"{jobs - 50} more jobs missed starts{why}")


if __name__ == "__main__":
    unittest.main()
