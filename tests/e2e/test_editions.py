"""Every edition's helper makes its own product folder under the data home,
reads its schedule from there and starts its own edition's executable; the
helper that knows no edition logs one line and then does nothing at all."""

import os
import stat
import unittest

from world import World, edition_table, local_time

ZONE = "Asia/Tokyo"
LAUNCH = (2024, 2, 29, 23, 59, 10)
SPEED = 60
# How each edition finds its data home: XDG_DATA_HOME when absolute, else
# $HOME/.local/share (also when XDG_DATA_HOME is relative or empty).
XDG_DATA_HOME = {2: None, 3: "data", 5: ""}


def folders(root):
    return {folder for folder, _, _ in os.walk(root)}


class Editions(unittest.TestCase):
    def test_each_edition_uses_its_own_folder_and_executable(self):
        worlds = []
        for server_type in edition_table():
            world = World(self, server_type)
            env = {"XDG_DATA_HOME": XDG_DATA_HOME[server_type]} if server_type in XDG_DATA_HOME else {}
            data_home = os.path.join(world.home, ".local", "share") if env else world.data_home
            world.start(local_time(ZONE, *LAUNCH), speed=SPEED, env=env)
            worlds.append((world, data_home))

        for world, data_home in worlds:
            with self.subTest(server_type=world.server_type):
                # The pass at launch makes the folders; the schedule put there
                # then counts from the next pass on.
                product = world.product_folder(data_home)
                world.wait_until(lambda: os.path.isdir(product), 10, f"{product} to be made")
                command = ["edition", str(world.server_type)]
                world.write_schedule({"Jobs": {"job": {"time": "* * * * *", "command": command}}},
                                     binary=world.server_type % 2 == 0, data_home=data_home)
                records = world.wait_for_records(1)
                world.stop()
                self.assertEqual([(r.argv[0], r.args) for r in records[:1]], [(world.executable, command)],
                                 world.describe())
                # Only the folders down to its own product folder.
                company, products, own = os.path.relpath(product, data_home).split(os.sep)
                self.assertEqual(os.listdir(os.path.join(data_home, company)), [products])
                self.assertEqual(os.listdir(os.path.join(data_home, company, products)), [own])
                if data_home != world.data_home:
                    self.assertEqual(os.listdir(world.data_home), [], "a non-absolute XDG_DATA_HOME is not used")
                    self.assertEqual(stat.S_IMODE(os.stat(data_home).st_mode), 0o700, "a new data home is private")
                self.assertEqual(world.attention(), [], world.describe())

    def test_unknown_edition_logs_one_line_and_idles(self):
        world = World(self, server_type=0)
        # A schedule where the MySQL edition would look: never read.
        schedule = edition_table(world.data_home)[1]["schedule"]
        os.makedirs(os.path.dirname(schedule))
        with open(schedule, "w") as file:
            file.write("not a property list")
        before = folders(world.root)
        world.start(local_time(ZONE, *LAUNCH), speed=SPEED)
        world.wait_until(lambda: world.log(), 10, "the log line")
        world.linger(6 * 60 / SPEED)  # six faked minutes, midnight included
        self.assertTrue(world.alive(), "the helper stays idle until it is ended")
        world.stop()

        log = world.log()
        self.assertEqual([line.message for line in log], ["error: unknown app type"], world.describe())
        self.assertTrue(log[0].well_formed, log[0].text)
        self.assertEqual((log[0].pid, log[0].tid), (world.process.pid, world.process.pid))
        self.assertEqual(log[0].time.strftime("%Y-%m-%d %H:%M"), "2024-02-29 23:59")
        self.assertEqual(world.stdout(), b"")
        self.assertEqual(world.records(), [])
        self.assertEqual(sorted(folders(world.root) - before), [], "no folder is made")


if __name__ == "__main__":
    unittest.main()
