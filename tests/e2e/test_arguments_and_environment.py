"""A job's arguments reach the started executable verbatim, never through a
shell, and its environment is the schedule's "oci" exactly, or the helper's
own when "oci" is absent."""

import unittest

from world import World, local_time

ZONE = "Europe/Berlin"
LAUNCH = (2024, 6, 3, 9, 15, 10)
COMMANDS = {
    "spaces": ["two words", "  leading", "trailing  ", " "],
    "quotes": ['"double"', "'single'", 'mixed "\'', "back\\slash"],
    "shell": ["$HOME", "${PATH}", "$(id)", "`id`", "a;b", "a && b", "a | b", "> out", "*", "?", "~", "#"],
    "empty": ["", "after empty", ""],
    "non-ASCII": ["größe", "日本語", "emoji 🙂", "e\u0301"],
    "control": ["line\nbreak", "tab\there"],
    "options": ["-", "--", "-x", "--flag=value"],
    "no arguments": [],
}
# An XML property list cannot carry a carriage return as itself (XML turns it
# into a line feed); the binary one can.
BINARY_ONLY = {"carriage return": ["cr\rlf", "\r"]}
OCI = {"ONLY": "these", "PATH": "/nowhere", "EMPTY": "", "SPACED": " a b ", "UNICODE": "Grüße", "EQUALS": "a=b=c"}
# Variables libfaketime adds to a process it runs in (the helper's shared clock).
FAKED_CLOCK_ADDITIONS = {"FAKETIME_SHARED"}


def commands(binary):
    return {**COMMANDS, **BINARY_ONLY} if binary else COMMANDS


def schedule(binary, oci=None):
    root = {"Jobs": {key: {"time": "* * * * *", "command": command} for key, command in commands(binary).items()}}
    if oci is not None:
        root["oci"] = oci
    return root


class ArgumentsAndEnvironment(unittest.TestCase):
    def start(self, root, binary, label):
        world = World(self, label=label)
        world.write_schedule(root, binary=binary)
        # At real speed the pass at launch is the only one for fifty seconds.
        world.start(local_time(ZONE, *LAUNCH), speed=1)
        return world

    def test_arguments_verbatim_and_environment_inherited(self):
        for binary in (False, True):
            with self.subTest(binary=binary):
                world = self.start(schedule(binary), binary, "binary" if binary else "XML")
                world.wait_for_records(len(commands(binary)))
                world.linger(0.5)
                records = world.records()
                world.stop()
                self.assertEqual(sorted(r.args for r in records), sorted(commands(binary).values()), world.describe())
                for record in records:
                    self.assertEqual(record.argv[0], world.executable)
                    extra = set(record.env) - set(world.environment)
                    self.assertLessEqual(extra, FAKED_CLOCK_ADDITIONS, record.env)
                    self.assertEqual({k: v for k, v in record.env.items() if k not in extra}, world.environment)
                    self.assertEqual(record.cwd, world.root)
                self.assertEqual(world.attention(), [], world.describe())

    def test_oci_is_the_whole_environment(self):
        for oci in ({}, OCI):
            for binary in (False, True):
                with self.subTest(oci=oci, binary=binary):
                    world = self.start(schedule(binary, oci), binary, f"oci {oci} binary={binary}")
                    world.wait_for_records(len(commands(binary)))
                    world.linger(0.5)
                    records = world.records()
                    world.stop()
                    self.assertEqual(sorted(r.args for r in records), sorted(commands(binary).values()),
                                     world.describe())
                    for record in records:
                        self.assertEqual(record.env, oci)
                    self.assertEqual(world.attention(), [], world.describe())


if __name__ == "__main__":
    unittest.main()
