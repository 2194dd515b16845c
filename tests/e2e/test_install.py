"""Installing: `cmake --install build --prefix "<main bundle>" --component
edition-<n>` lays edition n's helper, and nothing else, into the main bundle
as its login item; the default install holds the tools and no helper. A
helper installed so runs its edition's due jobs, and the login-item script
names exactly that helper, asking the schedule-check installed beside it for
the edition table."""

import filecmp
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from world import World, _required_env, app_id, editions_dir, local_time
from login_formats import unit_command

HELPER_IN_BUNDLE = os.path.join("Contents", "Library", "LoginItems", "ScheduleHelper.app", "Contents", "MacOS",
                                "ScheduleHelper")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def installed(prefix, component=None):
    command = [_required_env("SCHEDULE_HELPER_CMAKE"), "--install", _required_env("SCHEDULE_HELPER_BUILD_DIR"),
               "--prefix", prefix]
    if component:
        command += ["--component", component]
    subprocess.run(command, check=True, capture_output=True)
    found = {}
    for folder, _, files in os.walk(prefix):
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, prefix)] = stat.S_IMODE(os.lstat(path).st_mode)
    return found


class Install(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="schedule-helper-install-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_each_edition_component_lays_only_its_own_helper(self):
        for server_type in (1, 2, 3, 4, 5, 6, 50, 0):
            with self.subTest(server_type=server_type):
                bundle = os.path.join(self.root, f"edition {server_type}.app")
                self.assertEqual(installed(bundle, f"edition-{server_type}"), {HELPER_IN_BUNDLE: 0o755})
                self.assertTrue(filecmp.cmp(os.path.join(bundle, HELPER_IN_BUNDLE),
                                            os.path.join(editions_dir(), str(server_type), "ScheduleHelper"),
                                            shallow=False))

    def test_the_default_install_holds_the_tools_and_no_helper(self):
        files = installed(os.path.join(self.root, "usr"))
        script = os.path.join("libexec", "schedule-helper", "login-item.sh")
        self.assertEqual(files.get(script), 0o755, files)
        self.assertTrue(filecmp.cmp(os.path.join(self.root, "usr", script),
                                    os.path.join(SOURCE, "scripts", "login-item.sh"), shallow=False))
        self.assertEqual(sorted(path for path in files if not path.startswith(("bin/", "libexec/"))),
                         ["share/bash-completion/completions/schedule-check", "share/man/man1/schedule-check.1",
                          "share/man/man8/ScheduleHelper.8"], files)
        tool = os.path.join("bin", "schedule-check")
        self.assertEqual(files.get(tool), 0o755, files)
        usage = subprocess.run([os.path.join(self.root, "usr", tool), "--help"], capture_output=True, text=True)
        self.assertEqual(usage.returncode, 0)
        self.assertTrue(usage.stdout.startswith("usage: schedule-check"), usage.stdout)

    def test_an_installed_helper_runs_a_due_job_and_is_the_login_item(self):
        world = World(self, 5, placement="installed")
        self.assertEqual(world.helper, os.path.join(world.bundle, HELPER_IN_BUNDLE))
        world.write_schedule({"Jobs": {"report": {"time": "* * * * *", "command": ["--report", "daily"]}}})
        world.start(local_time("UTC", 2024, 1, 15, 8, 0, 40), speed=10)
        records = world.wait_for_records(1)
        world.stop()
        self.assertEqual((records[0].argv[0], records[0].args), (world.executable, ["--report", "daily"]))
        self.assertEqual(world.attention(), [])

        # No way to a real service manager: no bus or runtime folder, and a
        # systemctl that fails as it does where none runs. No SCHEDULE_CHECK
        # either, and none on PATH: the script finds the installed one.
        config = os.path.join(world.root, "config")
        fake_bin = os.path.join(world.root, "fake-bin")
        os.makedirs(fake_bin)
        with open(os.path.join(fake_bin, "systemctl"), "w") as file:
            file.write("#!/bin/sh\necho 'Failed to connect to bus' >&2\nexit 1\n")
        os.chmod(os.path.join(fake_bin, "systemctl"), 0o755)
        env = {name: value for name, value in os.environ.items()
               if name not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SCHEDULE_CHECK")}
        env.update(XDG_CONFIG_HOME=config, HOME=world.home, PATH=fake_bin + ":/usr/bin:/bin")
        script = installed(os.path.join(self.root, "usr"))  # the login-item script as installed
        self.assertIn(os.path.join("libexec", "schedule-helper", "login-item.sh"), script)
        enabled = subprocess.run([os.path.join(self.root, "usr", "libexec", "schedule-helper", "login-item.sh"),
                                  "enable", world.bundle], env=env, capture_output=True, text=True)
        self.assertEqual(enabled.returncode, 0, enabled.stderr)
        with open(os.path.join(config, "systemd", "user", f"{app_id(5)}.ScheduleHelper.service")) as file:
            path, argv = unit_command(file.read())
        helper = os.path.realpath(world.helper)
        self.assertEqual((path, argv), (helper, [helper]))


if __name__ == "__main__":
    unittest.main()
