"""The machine's zone changed while the helper runs, TZ unset: the zone file
rewritten in place, as a zone is set on a running system, counts from the
next pass on. The helper runs in a mount namespace of its own, where a
file of the test's stands at /etc/localtime; the machine's own zone is
never touched."""

import os
import shutil
import subprocess
import unittest

from world import World, local_time

SPEED = 10
ZONE_FILES = "/usr/share/zoneinfo"

# Over /etc/localtime inside the namespace, then exec the helper (the last
# argument), so that the process stays the helper.
MOUNT = 'mount --make-rprivate / && mount --bind "$1" /etc/localtime && shift && exec "$@"'


def namespace():
    return ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]


def rewrite(path, zone):
    """Rewrites the zone file in place: the same file, new contents."""
    with open(os.path.join(ZONE_FILES, zone), "rb") as source:
        data = source.read()
    with open(path, "r+b") as file:
        file.truncate(0)
        file.write(data)


class ZoneChange(unittest.TestCase):
    def test_a_rewritten_zone_file_counts_from_the_next_pass(self):
        if not os.path.exists("/etc/localtime"):
            self.skipTest("no /etc/localtime to stand in for")
        probe = subprocess.run(namespace() + ["sh", "-c", "mount --make-rprivate / && mount -t tmpfs none /mnt"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest(f"no mount namespace here: {probe.stderr.decode(errors='replace').strip()}")
        world = World(self)
        zone_file = os.path.join(world.root, "localtime")
        shutil.copyfile(os.path.join(ZONE_FILES, "UTC"), zone_file)
        # Every minute of 09:xx in UTC, every minute of 18:xx in Tokyo (UTC+9).
        world.write_schedule({"Jobs": {"utc": {"time": "* 9 * * *", "command": ["utc"]},
                                       "tokyo": {"time": "* 18 * * *", "command": ["tokyo"]}}})
        launch = local_time("UTC", 2026, 3, 2, 9, 0, 30)
        world.start(launch, speed=SPEED, env={"TZ": None},
                    prefix=namespace() + ["sh", "-c", MOUNT, "sh", zone_file])
        world.wait_for_fake(local_time("UTC", 2026, 3, 2, 9, 2, 30))
        rewrite(zone_file, "Asia/Tokyo")
        world.wait_for_fake(local_time("UTC", 2026, 3, 2, 9, 4, 40))
        world.stop()

        starts = sorted((world.fake_local(world.faked_time(r)).strftime("%H:%M"), r.args[0]) for r in world.records())
        self.assertEqual(starts, [("09:00", "utc"), ("09:01", "utc"), ("09:02", "utc"),
                                  ("09:03", "tokyo"), ("09:04", "tokyo")], world.describe())


if __name__ == "__main__":
    unittest.main()
