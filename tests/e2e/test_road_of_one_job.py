"""The road of one job: '30 2 * * 1' is due at 02:30 on day-of-week 1, the
second day of the locale's week: Monday where weeks begin on Sunday (en_US),
Tuesday where they begin on Monday (de_DE), Sunday where they begin on
Saturday (ar_EG, whose own digits must not get in the way). The locale is the
first non-empty of LC_ALL, LC_TIME and LANG."""

import unittest

from world import World, local_time

ZONE = "Europe/Berlin"
SUNDAY, MONDAY, TUESDAY = 2, 3, 4  # June 2024
CASES = [
    # (locale variables, the day it is due, a day it is not)
    ({"LANG": "en_US.UTF-8"}, MONDAY, TUESDAY),
    ({"LANG": "de_DE.UTF-8"}, TUESDAY, MONDAY),
    ({"LANG": "en_US.UTF-8", "LC_TIME": "de_DE.UTF-8"}, TUESDAY, MONDAY),
    ({"LANG": "de_DE.UTF-8", "LC_TIME": "de_DE.UTF-8", "LC_ALL": "en_US.UTF-8"}, MONDAY, TUESDAY),
    ({"LANG": "de_DE.UTF-8", "LC_TIME": "", "LC_ALL": ""}, TUESDAY, MONDAY),
    ({"LANG": "C"}, MONDAY, TUESDAY),
    ({"LANG": "ar_EG.UTF-8"}, SUNDAY, MONDAY),
]
SCHEDULE = {
    "Jobs": {
        "nightly": {"time": "30 2 * * 1", "command": ["--run", "nightly"]},
        "heartbeat": {"time": "* * * * *", "command": ["heartbeat"]},
    }
}


class RoadOfOneJob(unittest.TestCase):
    def test_due_once_at_0230_on_the_locales_day_of_week_1(self):
        runs = []
        for locale, due_day, other_day in CASES:
            for day in (due_day, other_day):
                world = World(self, label=f"{locale} 2024-06-{day:02}")
                world.write_schedule(SCHEDULE, binary=(day == other_day))
                world.start(local_time(ZONE, 2024, 6, day, 2, 28, 30), speed=20, env=locale)
                runs.append((world, locale, day, day == due_day))
        for world, locale, day, due in runs:
            # The heartbeat of 02:32 shows that 02:29, 02:30 and 02:31 have all been examined.
            world.wait_for_start_after(local_time(ZONE, 2024, 6, day, 2, 32), lambda r: r.args == ["heartbeat"])
            world.stop()
            with self.subTest(locale=locale, day=day):
                nightly = [world.fake_local(r.time) for r in world.records() if r.args == ["--run", "nightly"]]
                self.assertEqual([(t.hour, t.minute) for t in nightly], [(2, 30)] if due else [], world.describe())
                self.assertEqual(world.attention(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
