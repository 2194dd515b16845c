"""A due job whose executable cannot be started is logged every time it is
due; the cycle goes on, and the job starts again once the executable is back."""

import os
import unittest

from world import INFO_LINE, World, local_time, minute_label

ZONE = "Australia/Sydney"
SPEED = 10
SCHEDULE = {"Jobs": {"tick": {"time": "* * * * *", "command": ["tick"]}}}
NOT_STARTED = 'error: job "tick" could not be started: '


def at(minute, second=0):
    return local_time(ZONE, 2024, 7, 1, 8, minute, second)


class MissingExecutable(unittest.TestCase):
    def assert_failures_logged_in(self, world, minutes):
        log = [line for line in world.log() if not INFO_LINE.match(line.message)]
        if not world.records():
            # Missing from launch on: said at launch, before any job is due.
            self.assertRegex(log[0].message, r"^executable /.* does not exist: due jobs cannot be started$")
            log = log[1:]
        self.assertEqual([line.message[:len(NOT_STARTED)] for line in log], [NOT_STARTED] * len(minutes),
                         world.describe())
        for line in log:
            self.assertGreater(len(line.message), len(NOT_STARTED), "the reason is given")
        self.assertEqual([line.time.strftime("%H:%M") for line in log], [f"08:{m:02}" for m in minutes],
                         world.describe())

    def test_logged_while_missing_and_started_once_back(self):
        world = World(self)
        world.write_schedule(SCHEDULE)
        # A helper outside any bundle finds no main executable at all.
        loose = World(self, placement="loose", label="helper outside a bundle")
        loose.write_schedule(SCHEDULE, binary=True)
        world.start(at(0, 30), speed=SPEED)
        loose.start(at(0, 30), speed=SPEED)

        world.wait_for_records(1)
        world.remove_executable()                      # 08:01: missing
        world.wait_for_fake(at(1, 30))
        world.install_executable(mode=0o644)           # 08:02: not executable
        world.wait_for_fake(at(2, 30))
        with open(world.executable, "wb") as file:     # 08:03: executable, but no program
            file.write(b"\x7fELF garbage")
        os.chmod(world.executable, 0o755)
        world.wait_for_fake(at(3, 30))
        world.install_executable()                     # 08:04: back
        world.wait_for_fake(at(4, 40))
        world.stop()
        loose.stop()

        self.assertEqual([minute_label(int(r.time // 60), ZONE) for r in world.records()],
                         [minute_label(int(at(m).timestamp() // 60), ZONE) for m in (0, 4)], world.describe())
        self.assert_failures_logged_in(world, [1, 2, 3])
        self.assertEqual(loose.records(), [])
        self.assert_failures_logged_in(loose, [0, 1, 2, 3, 4])


if __name__ == "__main__":
    unittest.main()
