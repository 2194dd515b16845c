"""One helper per schedule. A schedule is an edition's in one data home: a
second helper for it, started while the first runs (by a session's autostart
beside the service manager, or by hand), starts nothing, says why in one line
and ends with status 0, so that a service manager does not start it again.
When the first ends, even by SIGKILL, the next one starts at once: the lock
goes with the process, and nothing is left to clean up but the minute of the
last pass that started jobs, kept beside the lock, so that the next one does
not start that minute's jobs again. Helpers of other editions, or over other
data homes, run side by side."""

import os
import signal
import time
import unittest

from world import World, app_id, local_time, starts_per_minute

ZONE = "UTC"
SPEED = 10
LAUNCH = (2024, 5, 6, 9, 0, 30)
EVERY_MINUTE = {"Jobs": {"tick": {"time": "* * * * *", "command": ["tick"]}}}
MINUTE_STARTED = ("this minute's jobs were started by an earlier ScheduleHelper; none is started again"
                  " before the next minute")


def another(app_id, pid):
    return f"another ScheduleHelper for {app_id} is running (pid {pid})"


def files_beside(path):
    """Every file in the folder that holds path."""
    folder = os.path.dirname(path)
    return sorted(os.path.join(folder, name) for name in os.listdir(folder))


def wait_for(test, condition, timeout, what):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            test.fail(f"timed out waiting for {what}")
        time.sleep(0.05)


def alive(pid):
    """Whether a process exists and has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class OneHelperPerSchedule(unittest.TestCase):
    def test_two_helpers_over_one_schedule_start_each_due_job_once(self):
        # Two bundles of one edition over one data home, started together:
        # whichever takes the lock first runs the schedule.
        worlds = [World(self, 1, label="first bundle")]
        worlds.append(World(self, 1, label="second bundle", data_home=worlds[0].data_home))
        worlds[0].write_schedule(EVERY_MINUTE)
        for world in worlds:
            world.start(local_time(ZONE, *LAUNCH), speed=SPEED)
        wait_for(self, lambda: not all(world.alive() for world in worlds), 20, "one helper to leave")
        loser = next(world for world in worlds if not world.alive())
        winner = next(world for world in worlds if world is not loser)

        self.assertEqual(loser.process.returncode, 0, loser.describe())
        self.assertEqual(loser.messages(), [another(app_id(1), winner.process.pid)])
        winner.wait_for_start_after(local_time(ZONE, 2024, 5, 6, 9, 3))
        winner.stop()
        self.assertEqual(loser.records(), [], "the second helper starts nothing")
        self.assertEqual(list(starts_per_minute(winner.records()).values()), [1, 1, 1, 1], winner.describe())
        self.assertEqual(winner.attention(), [], winner.describe())

    def test_after_sigkill_of_the_first_a_new_helper_takes_over_at_once(self):
        world = World(self, 1)
        # The job stays, holding whatever the helper let it inherit.
        world.write_schedule({"Jobs": {"stay": {"time": "* * * * *", "command": ["--stay", "900"]}}})
        # Early in a minute and slower, so that all of it happens before the
        # first helper's next pass (11 real seconds).
        world.start(local_time(ZONE, 2024, 5, 6, 9, 0, 5), speed=5)
        first = world.first()
        job = world.wait_for_records(1)[0]

        second = world.start_another(name="second")
        self.assertEqual(second.wait_for_exit(20), 0)
        self.assertEqual(second.messages(), [another(app_id(1), first.pid)])

        os.kill(first.pid, signal.SIGKILL)
        first.process.wait()
        self.assertTrue(alive(job.pid), "the job outlives its helper")
        third = world.start_another(name="third")
        # Still within the launch minute, whose job the first helper started:
        # the new helper starts nothing in it, says so once, and starts the
        # job again in the next minute.
        wait_for(self, lambda: len(world.records()) >= 2 or not third.alive(), 30, "the third helper's next pass")
        self.assertTrue(third.alive(), third.log_text())
        records = world.records()
        self.assertEqual([r.ppid for r in records], [first.pid, third.pid])
        self.assertEqual([world.fake_local(world.faked_time(r)).strftime("%H:%M") for r in records],
                         ["09:00", "09:01"])
        self.assertTrue(alive(job.pid))
        world.stop()
        self.assertEqual(third.attention(), [MINUTE_STARTED])
        # The lock and the minute, where the edition table says, nothing
        # else: no pid file, nothing stale to remove.
        self.assertEqual(files_beside(world.lock_path()), sorted([world.lock_path(), world.minute_record_path()]))

    def test_other_editions_and_other_data_homes_run_side_by_side(self):
        mysql = World(self, 1, label="MySQL")
        postgres = World(self, 2, label="PostgreSQL, same data home", data_home=mysql.data_home)
        elsewhere = World(self, 1, label="MySQL, another data home")
        worlds = [mysql, postgres, elsewhere]
        for world in worlds:
            world.write_schedule(EVERY_MINUTE)
            world.start(local_time(ZONE, *LAUNCH), speed=SPEED)
        for world in worlds:
            world.wait_for_start_after(local_time(ZONE, 2024, 5, 6, 9, 1))
        for world in worlds:
            world.stop()
            with self.subTest(world.label):
                self.assertEqual(list(starts_per_minute(world.records()).values()), [1, 1], world.describe())
                self.assertEqual(world.attention(), [], world.describe())
        self.assertEqual(files_beside(mysql.lock_path()),
                         sorted([mysql.lock_path(), mysql.minute_record_path(),
                                 postgres.lock_path(), postgres.minute_record_path()]))

    def test_a_helper_that_cannot_lock_says_why_and_runs(self):
        cases = []
        # Something that is no folder where the container folder must go.
        world = World(self, 1, label="container blocked")
        top = os.path.join(world.data_home, os.path.relpath(world.lock_path(), world.data_home).split(os.sep)[0])
        with open(top, "w") as file:
            file.write("in the way")
        cases.append((world, f"mkdir {top}: Not a directory"))
        # A folder where the lock file must go.
        world = World(self, 6, label="lock file is a folder")
        lock = world.lock_path()
        os.makedirs(lock)
        cases.append((world, f"open {lock}: Is a directory"))

        for world, _ in cases:
            world.write_schedule(EVERY_MINUTE)
            world.start(local_time(ZONE, *LAUNCH), speed=SPEED)
        for world, reason in cases:
            world.wait_for_start_after(local_time(ZONE, 2024, 5, 6, 9, 1))
            world.stop()
            with self.subTest(world.label):
                self.assertEqual(world.attention(),
                                 [f"error: cannot take the lock of ScheduleHelper for {app_id(world.server_type)}"
                                  f" ({reason});"
                                  " running without it"])
                self.assertEqual(list(starts_per_minute(world.records()).values()), [1, 1], world.describe())


if __name__ == "__main__":
    unittest.main()
