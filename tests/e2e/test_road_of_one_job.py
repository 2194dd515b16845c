"""The road of one job: '30 2 * * 1' is due at 02:30 on day-of-week 1, which is
the second day of the locale's week: Monday where weeks begin on Sunday
(en_US), Tuesday where they begin on Monday (de_DE)."""

import unittest

from world import World, local_time

ZONE = "Europe/Berlin"
# 2024-06-03 is a Monday, 2024-06-04 a Tuesday.
CASES = [
    # (locale, day of month, is the job due at 02:30?)
    ("en_US.UTF-8", 3, True),
    ("en_US.UTF-8", 4, False),
    ("de_DE.UTF-8", 3, False),
    ("de_DE.UTF-8", 4, True),
]
SCHEDULE = {
    "Jobs": {
        "nightly": {"time": "30 2 * * 1", "command": ["--run", "nightly"]},
        "heartbeat": {"time": "* * * * *", "command": ["heartbeat"]},
    }
}


class RoadOfOneJob(unittest.TestCase):
    def test_due_once_at_0230_on_the_locales_day_of_week_1(self):
        worlds = []
        for lang, day, _ in CASES:
            world = World(self, label=f"{lang} 2024-06-{day:02}")
            world.write_schedule(SCHEDULE, binary=(day == 4))
            world.start(local_time(ZONE, 2024, 6, day, 2, 28, 30), speed=20, lang=lang)
            worlds.append(world)
        for world, (lang, day, due) in zip(worlds, CASES):
            # The heartbeat of 02:32 shows that 02:29, 02:30 and 02:31 have all been examined.
            world.wait_for_start_after(local_time(ZONE, 2024, 6, day, 2, 32), lambda r: r.args == ["heartbeat"])
            world.stop()
            with self.subTest(lang=lang, day=day):
                nightly = [r for r in world.records() if r.args == ["--run", "nightly"]]
                expected = [(2, 30)] if due else []
                self.assertEqual([(r.local(ZONE).hour, r.local(ZONE).minute) for r in nightly], expected,
                                 world.describe())
                self.assertEqual(world.messages(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
