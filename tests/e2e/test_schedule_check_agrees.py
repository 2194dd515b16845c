"""What schedule-check predicts is what the helper then does: the tool's next
starts for the coming faked minutes (across the change back to winter time
in Berlin, with a locale whose week begins on Monday) are exactly the minutes
in which the real helper, run afterwards under that faked clock, starts each
job; the job the tool says is skipped is the one the helper logs as skipped."""

import datetime as dt
import json
import os
import subprocess
import unittest
from zoneinfo import ZoneInfo

from world import World, local_time, minute_label

ZONE = "Europe/Berlin"
LANG = "de_DE.UTF-8"
LAUNCH = (2026, 10, 25, 2, 57, 30)  # summer time; at 03:00 the clocks go back to 02:00
FROM = "2026-10-25 02:58"
LAST = (2026, 10, 25, 2, 3)  # winter time: the minutes from FROM up to this one are compared
JOBS = {
    "every minute": "* * * * *",
    "even minutes": "*/2 * * * *",
    "hour two on Sunday": "* 2 * * 6",  # 6 is Sunday where weeks begin on Monday
    "day zero": "* * * * 0",  # Monday here, not Sunday
    "two fifty-nine": "59 2 * * *",
    "three o'clock": "0 3 * * *",
    "never": "0 0 31 2 *",
}
SKIPPED = "no command"


def instant(text):
    return dt.datetime.strptime(text, "%Y-%m-%dT%H:%M%z").timestamp()


class ScheduleCheckAgrees(unittest.TestCase):
    def test_predicted_starts_are_the_helpers(self):
        tool = os.environ.get("SCHEDULE_CHECK")
        if not tool:
            raise unittest.SkipTest("SCHEDULE_CHECK is not set; run the end-to-end tests through CTest")
        world = World(self, label="schedule-check against the helper")
        schedule = {"Jobs": {job: {"time": time, "command": [job]} for job, time in JOBS.items()}}
        schedule["Jobs"][SKIPPED] = {"time": "* * * * *"}
        world.write_schedule(schedule)

        result = subprocess.run(
            [tool, "--edition", "1", "--from", FROM, "--next", "20", "--json"],
            env={"PATH": "/usr/bin:/bin", "HOME": world.home, "XDG_DATA_HOME": world.data_home, "TZ": ZONE,
                 "LANG": LANG},
            capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)  # the skipped job and the one never due
        [report] = json.loads(result.stdout)["schedules"]
        predicted = {job["key"]: job for job in report["jobs"]}

        launch = local_time(ZONE, *LAUNCH)
        first = local_time(ZONE, 2026, 10, 25, 2, 58).timestamp()
        last = local_time(ZONE, *LAST, fold=1)
        world.start(launch, speed=20, lang=LANG)
        # Arithmetic on a local time would lose its fold: go by the instant.
        after = dt.datetime.fromtimestamp(last.timestamp() + 60, ZoneInfo(ZONE))
        world.wait_for_start_after(after, lambda r: r.args == ["every minute"])
        world.stop()

        window = lambda t: first <= t <= last.timestamp()
        started = {job: [] for job in JOBS}
        for record in world.records():
            minute = record.time // 60 * 60
            if window(minute):
                started[record.args[0]].append(minute)
        for job in JOBS:
            with self.subTest(job=job):
                expected = [instant(t) for t in predicted[job]["next"] if window(instant(t))]
                self.assertEqual([minute_label(m // 60, ZONE) for m in started[job]],
                                 [minute_label(m // 60, ZONE) for m in expected], world.describe())
        # The repeated hour shows in the prediction itself: 02:58 and 02:59 in
        # summer time, then 02:00 to 02:03 in winter time.
        self.assertEqual(len([t for t in predicted["hour two on Sunday"]["next"] if window(instant(t))]), 6)
        self.assertEqual(predicted["day zero"]["next"][0], "2026-10-26T00:00+01:00")

        self.assertEqual(predicted[SKIPPED]["skipped"], '"command" is missing')
        self.assertEqual(world.attention(), [f'error: job "{SKIPPED}" skipped: {predicted[SKIPPED]["skipped"]}'])


if __name__ == "__main__":
    unittest.main()
