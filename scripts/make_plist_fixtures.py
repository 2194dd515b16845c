#!/usr/bin/env python3
"""Writes the property-list fixtures of the property-list tests (tests/PropertyList*Test.cpp).

Python's plistlib is a writer independent of the helper's reader, so the
fixtures check the reader against files it did not make itself. Each value
is written in both forms: NAME.xml and NAME.bin. Run from anywhere; the
files land in tests/fixtures/plist/ next to this repository's tests.
"""

import datetime
import pathlib
import plistlib
import re

# plistlib's document type names its own vendor; a neutral one keeps the
# fixtures plain while still exercising a DOCTYPE before the root.
DOCTYPE = b'<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "PropertyList-1.0.dtd">'

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "plist"

TYPES = {
    "string": "hello",
    "empty string": "",
    "blank string": "  ",
    "escaped": "a<b & c>\"d'",
    "unicode": "Grüße, 日本語",
    "astral": "clef \U0001D11E smile \U0001F600",
    "zero": 0,
    "one byte": 255,
    "two bytes": 256,
    "four bytes": 65536,
    "eight bytes": 2**32,
    "max": 2**63 - 1,
    "negative": -1,
    "min": -(2**63),
    "real": 1.5,
    "negative real": -0.25,
    "huge real": 1e300,
    "infinity": float("inf"),
    "negative infinity": float("-inf"),
    "true": True,
    "false": False,
    "date": datetime.datetime(2024, 2, 29, 13, 45, 30),
    "reference date": datetime.datetime(2001, 1, 1),
    "old date": datetime.datetime(1969, 7, 20, 20, 17, 40),
    "data": bytes(range(256)),
    "empty data": b"",
    "empty array": [],
    "empty dict": {},
    # More than 255 objects, so the binary form needs two-byte references.
    "counting": list(range(300)),
    "nested": {"list": [1, "two", [3.0, {"four": True}]], "dict": {"a": {"b": {"c": "deep"}}}},
    "Jobs": {
        "backup": {"time": "30 2 * * 1", "command": ["--run", "backup"]},
        "report": {"time": "0 * * * *", "command": ["--report", "--to=mail"]},
    },
}

FIXTURES = {
    "types": TYPES,
    "array_root": ["a", 1],
    # Beyond the signed 64-bit range; the binary form writes both as 16-byte integers.
    "int_2pow63": {"n": 2**63},
    "uint64_max": {"n": 2**64 - 1},
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, value in FIXTURES.items():
        xml = plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=False)
        (OUT / f"{name}.xml").write_bytes(re.sub(rb"<!DOCTYPE[^>]*>", DOCTYPE, xml, count=1))
        (OUT / f"{name}.bin").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False))


if __name__ == "__main__":
    main()
