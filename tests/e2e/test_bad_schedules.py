"""Bad schedules: an unreadable file counts as an empty schedule, said once
until it reads again; a broken job is skipped and logged once for the life of the helper, while the good
jobs of the same file go on starting; a mistake in a job's expression or
keys, or in the schedule's keys, is warned of once; the cycle never stops."""

import datetime as dt
import plistlib
import re
import struct
import unittest

from world import World, local_time, minute_label, starts_per_minute

ZONE = "Europe/Berlin"
SPEED = 10
LAUNCH = (2024, 9, 2, 10, 0, 30)
REPAIR = (2024, 9, 2, 10, 2, 30)  # between the passes of 10:02 and 10:03
LAST = (2024, 9, 2, 10, 3)
GOOD = {"time": "* * * * *", "command": ["good"]}
VALID = {"Jobs": {"good": GOOD}}


def skipped(key, reason):
    return f'error: job "{key}" skipped: {reason}'


def warned(key, warning):
    return f'job "{key}": {warning}'


BROKEN_JOBS = {
    "not a dictionary": ("just text", "entry is not a dictionary"),
    "list entry": (["* * * * *"], "entry is not a dictionary"),
    "time is a number": ({"time": 5, "command": ["x"]}, '"time" is not a text'),
    "time is a list": ({"time": ["* * * * *"], "command": ["x"]}, '"time" is not a text'),
    "four fields": ({"time": "* * * *", "command": ["x"]}, '"time" has fewer than five fields'),
    "empty time": ({"time": "", "command": ["x"]}, '"time" has fewer than five fields'),
    "no command": ({"time": "* * * * *"}, '"command" is missing'),
    "command is text": ({"time": "* * * * *", "command": "x"}, '"command" is not an array of texts'),
    "command has a number": ({"time": "* * * * *", "command": ["x", 1]}, '"command" is not an array of texts'),
}
# What the helper warns of besides, in schedule-check's words.
SHORT_TIMES = {
    "four fields": '"* * * *" has 4 fields, not five, so it cannot be read',
    "empty time": '"" has 1 field, not five, so it cannot be read',
}
# Jobs that start none as their author meant, beside a good one.
MISTAKES = {
    "Jobs": {
        "good": GOOD,
        "names": {"time": "0 9 * * MON", "command": ["names"]},
        "reversed": {"time": "0 5-1 * * *", "command": ["reversed"]},
        "typo": {"Time": "* * * * *", "command": ["typo"]},
    },
    "jobs": {"also": GOOD},
}
MISTAKE_LINES = [
    'schedule: key "jobs" is ignored; did you mean "Jobs"?',
    warned("names", 'day of week: "MON" is a name, not a number: it reads as 0 (Sunday)'),
    warned("reversed", 'hour: "5-1" is empty: its start is above its end, so it matches nothing'),
    warned("typo", 'key "Time" is ignored; did you mean "time"?'),
]

# A key that would break or forge a log line if written as it is: whatever
# the quoting, its problem is one line of its own, free of control characters.
# (XML carries neither a carriage return nor an escape code.)
ODD_KEYS = {False: 'two\nlines "quoted" \\', True: 'two\nlines\r"quoted" \\ \x1b[31m'}
ODD_KEY_LINE = re.compile(r'^error: job "[^\x00-\x1f\x7f]*" skipped: entry is not a dictionary$')

# Types only the binary encoding writes as themselves.
BROKEN_BINARY_JOBS = {
    "time is a date": ({"time": dt.datetime(2024, 1, 1), "command": ["x"]}, '"time" is not a text'),
    "command has data": ({"time": "* * * * *", "command": ["x", b"bytes"]}, '"command" is not an array of texts'),
    "command has a list": ({"time": "* * * * *", "command": [["x"]]}, '"command" is not an array of texts'),
}

def binary_plist(objects):
    """A binary property list from encoded objects, the first one the root;
    references are four-byte object numbers. Lets a file hold what no writer
    would make: cycles, deep chains and heavily shared references."""
    body = b"bplist00"
    offsets = []
    for encoded in objects:
        offsets.append(len(body))
        body += encoded
    table = len(body)
    body += b"".join(struct.pack(">I", offset) for offset in offsets)
    return body + struct.pack(">6xBBQQQ", 4, 4, len(objects), 0, table)


def refs(*numbers):
    return b"".join(struct.pack(">I", n) for n in numbers)


def ascii_text(text):
    return bytes([0x50 | len(text)]) + text.encode()  # shorter than 15 characters


def array_chain(depth):
    """{"Jobs": [[[...]]]}, arrays nested `depth` deep."""
    chain = [b"\xa1" + refs(n + 1) for n in range(2, depth + 1)] + [b"\xa0"]
    return binary_plist([b"\xd1" + refs(1, 2), ascii_text("Jobs")] + chain)


def shared_references(levels):
    """{"Jobs": a0} where each array holds its successor twice: small on
    disk, 2**levels nodes if every reference were copied out."""
    arrays = [b"\xa2" + refs(n + 1, n + 1) for n in range(2, levels + 2)] + [b"\xa0"]
    return binary_plist([b"\xd1" + refs(1, 2), ascii_text("Jobs")] + arrays)


UNREADABLE_FILES = {
    "garbage": b"\x00\xffnot a property list\n" * 20,
    "empty": b"",
    "truncated binary": plistlib.dumps(VALID, fmt=plistlib.FMT_BINARY)[:-12],
    "binary header only": b"bplist00",
    "truncated XML": plistlib.dumps(VALID)[:-40],
    "array root": plistlib.dumps([VALID]),
    "text root": plistlib.dumps("Jobs"),
    "root holds itself": binary_plist([b"\xd1" + refs(1, 0), ascii_text("Jobs")]),
    "array holds itself": binary_plist([b"\xd1" + refs(1, 2), ascii_text("Jobs"), b"\xa1" + refs(2)]),
    "binary nested 100000 deep": array_chain(100000),
    "XML nested 100000 deep": (b'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Jobs</key>'
                               + b"<array>" * 100000 + b"</array>" * 100000 + b"</dict></plist>"),
    "2**64 shared references": shared_references(64),
}

BROKEN_ROOTS = {
    # label: (schedule, the lines it is logged with)
    '"Jobs" is a list': ({"Jobs": [GOOD]}, [skipped("Jobs", '"Jobs" is not a dictionary')]),
    '"Jobs" is text': ({"Jobs": "good"}, [skipped("Jobs", '"Jobs" is not a dictionary')]),
    '"oci" is text': ({"Jobs": {"good": GOOD}, "oci": "PATH=/bin"},
                      [skipped("good", '"oci" is not a dictionary of texts')]),
    '"oci" has a number': ({"Jobs": {"good": GOOD}, "oci": {"PATH": "/bin", "COUNT": 1}},
                           [skipped("good", '"oci" is not a dictionary of texts')]),
    # "oci" is looked at only for a job that is due.
    '"oci" is text, nothing due': ({"Jobs": {"new year": {"time": "0 0 1 1 *", "command": []}}, "oci": "PATH=/bin"},
                                   []),
    '"oci" is a list': ({"Jobs": {"good": GOOD, "also good": {"time": "* * * * *", "command": []}}, "oci": ["A=1"]},
                        [skipped("good", '"oci" is not a dictionary of texts'),
                         skipped("also good", '"oci" is not a dictionary of texts')]),
}


class BadSchedules(unittest.TestCase):
    def test_bad_schedules(self):
        launch, repair, last = (local_time(ZONE, *t) for t in (LAUNCH, REPAIR, LAST))
        runs = []  # (world, lines expected in the log, repaired?)

        for binary in (False, True):
            jobs = dict(BROKEN_JOBS, **(BROKEN_BINARY_JOBS if binary else {}))
            world = World(self, label=f"broken jobs, binary={binary}")
            entries = {"good": GOOD, "no time": {"command": ["never"]}, ODD_KEYS[binary]: "text"}
            entries.update({key: entry for key, (entry, _) in jobs.items()})
            world.write_schedule({"Jobs": entries}, binary=binary)
            runs.append((world, [skipped(key, reason) for key, (_, reason) in jobs.items()] + [ODD_KEY_LINE]
                         + [warned(key, warning) for key, warning in SHORT_TIMES.items()], False))
        mistakes = World(self, label="mistakes in expressions and keys")
        mistakes.write_schedule(MISTAKES)
        runs.append((mistakes, MISTAKE_LINES, False))
        bom = World(self, label="XML behind a byte-order mark")
        bom.write_schedule_bytes(b"\xef\xbb\xbf" + plistlib.dumps(VALID))
        runs.append((bom, [], False))
        for label, data in UNREADABLE_FILES.items():
            world = World(self, label=label)
            world.write_schedule_bytes(data)
            # Said once with its cause while it stays as it is, and once more when it reads again.
            path = re.escape(world.schedule_path())
            runs.append((world, [re.compile(f"^error: schedule {path} cannot be read: .+$"),
                                 re.compile(f"^schedule {path} can be read again$")], True))
        for label, (schedule, lines) in BROKEN_ROOTS.items():
            world = World(self, label=label)
            world.write_schedule(schedule, binary="list" in label)
            runs.append((world, lines, True))

        for world, _, _ in runs:
            world.start(launch, speed=SPEED)
        for world, _, repaired in runs:
            if repaired:
                world.wait_for_fake(repair)
                world.write_schedule(VALID)
        for world, _, _ in runs:
            world.wait_for_fake(last + dt.timedelta(seconds=40))
            world.stop()

        for world, lines, repaired in runs:
            with self.subTest(world.label):
                # Before its repair a broken file starts nothing; afterwards,
                # or all along for broken jobs beside a good one, the good job
                # starts once a minute.
                first = last if repaired else launch
                counts = starts_per_minute(world.records())
                expected = {m: 1 for m in range(int(first.timestamp() // 60), int(last.timestamp() // 60) + 1)}
                self.assertEqual({minute_label(m, ZONE): n for m, n in counts.items()},
                                 {minute_label(m, ZONE): n for m, n in expected.items()}, world.describe())
                self.assertTrue(all(r.args == ["good"] for r in world.records()), world.describe())
                # Each problem once over four passes, in any order.
                unmatched = world.attention()
                for line in lines:
                    found = [m for m in unmatched if (line.match(m) if isinstance(line, re.Pattern) else m == line)]
                    self.assertTrue(found, f"no log line {line!r}\n{world.describe()}")
                    unmatched.remove(found[0])
                self.assertEqual(unmatched, [], world.describe())


if __name__ == "__main__":
    unittest.main()
