"""Started jobs are the helper's direct children, reaped as they end (no
zombies), and they get only the standard streams: no other descriptor of the
helper, or of whatever started the helper, reaches them; nor does the
helper's signal mask."""

import glob
import os
import unittest

from world import World, local_time

ZONE = "UTC"
SPEED = 10
JOBS = 100
# Signals 32 and 33 belong to the C library's threads, which sets them up in
# every process itself; its process spawning leaves them ignored.
C_LIBRARY_SIGNALS = (1 << 31) | (1 << 32)


def children(pid):
    """(pid, state) of every child of the process."""
    found = set()
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        with open(path) as file:
            found.update(int(child) for child in file.read().split())
    states = []
    for child in sorted(found):
        try:
            with open(f"/proc/{child}/stat") as file:
                states.append((child, file.read().rsplit(")", 1)[1].split()[0]))
        except (FileNotFoundError, ProcessLookupError):
            pass  # gone since, or going as it was read
    return states


class ChildrenAndDescriptors(unittest.TestCase):
    def test_reaped_children_and_clean_descriptors(self):
        if not glob.glob(f"/proc/{os.getpid()}/task/*/children"):
            self.skipTest("this kernel does not list children in /proc")
        # Descriptors the helper inherits from whatever starts it.
        inherited_file = os.open(os.devnull, os.O_RDONLY)
        pipe_read, pipe_write = os.pipe()
        self.addCleanup(lambda: [os.close(fd) for fd in (inherited_file, pipe_read, pipe_write)])

        worlds = []
        # A job that inherits the helper's environment runs under the faked
        # clock too, whose library opens one descriptor of its own in the job.
        for oci in ({"PATH": "/usr/bin:/bin"}, None):
            world = World(self, label="replaced environment" if oci else "inherited environment")
            schedule = {"Jobs": {f"job {n:03}": {"time": "* * * * *", "command": [str(n)]} for n in range(JOBS)}}
            if oci:
                schedule["oci"] = oci
            world.write_schedule(schedule, binary=True)
            world.start(local_time(ZONE, 2024, 4, 8, 10, 0, 5), speed=SPEED, pass_fds=(inherited_file, pipe_write))
            self.assertTrue(os.path.exists(f"/proc/{world.process.pid}/fd/{pipe_write}"))
            worlds.append(world)

        open_in_helper = {world: [] for world in worlds}
        for passes in (1, 2):
            for world in worlds:
                world.wait_for_records(passes * JOBS, what=f"{JOBS} starts in pass {passes}")
                # Each job has ended by writing its record; the helper must reap it.
                helper = world.process.pid
                world.wait_until(lambda: not children(helper), 5,
                                 f"the children of pass {passes} to be reaped: {children(helper)}")
                open_in_helper[world].append(sorted(os.listdir(f"/proc/{helper}/fd"), key=int))
        for world in worlds:
            world.stop()
            first, second = open_in_helper[world]
            self.assertEqual(first, second, "a pass leaves no descriptor open in the helper")

        for world in worlds:
            helper = world.process.pid
            records = world.records()
            self.assertEqual(sorted(r.args for r in records), sorted([[str(n)] for n in range(JOBS)] * 2))
            for record in records:
                self.assertEqual(record.ppid, helper, "started directly, not through a shell")
                standard = {fd: target for fd, target in record.fds.items() if fd <= 2}
                self.assertEqual(standard, {0: "/dev/null", 1: world.out_path, 2: world.log_path}, record)
                others = [target for fd, target in record.fds.items() if fd > 2]
                own_clock = [f"/dev/shm/faketime_shm_{helper}"] if "FAKETIME" in record.env else []
                self.assertEqual(others, own_clock, f"{world.label}: {record.fds}")
                self.assertEqual((record.sigblk, record.sigign & ~C_LIBRARY_SIGNALS), (0, 0),
                                 "no blocked or ignored signals")
                self.assertEqual(record.cwd, world.root)
            self.assertEqual(world.attention(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
