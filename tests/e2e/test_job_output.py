"""A job's output under the journal, against a stand-in for the journal's
stream socket: the helper's standard error is a connection to it (with
JOURNAL_STREAM naming it), and the helper asks it for a stream of each job's
own for standard output and one for standard error:
- each stream's header names the job (ScheduleHelper.<key>, odd characters
  escaped), its priority (6 for standard output, 5 for standard error) and
  level prefixes off, and carries the job's lines, "<2>" as text;
- a job with the helper's environment finds its standard error named in
  JOURNAL_STREAM; one with the schedule's "oci" gets exactly "oci";
- the streams reach neither the helper (each ends when its job does) nor
  any other job (a job has no descriptor beyond its standard streams);
- a journal that does not take a stream at once leaves the jobs on the
  helper's stream, said once, and the passes start their jobs on time.
The real journal is in test_journal_under_user_manager.py."""

import os
import re
import selectors
import socket
import sys
import threading
import time
import unittest

from world import World, local_time

ZONE = "Europe/Madrid"
# Early in a minute, slow: the launch pass's jobs alone, before the next pass.
LAUNCH = (2024, 11, 4, 9, 0, 5)
# Late in a minute: the launch pass and the next one, soon after.
LATE = (2024, 11, 4, 9, 0, 52)
ODD_KEY = "nightly backup/ü\\1"
ODD_IDENTIFIER = "ScheduleHelper.nightly backup/ü\\x5c1"

# Connects standard error to the socket named first, says so in
# JOURNAL_STREAM as a service manager does, and execs the helper (last).
CONNECT = """
import os, socket, sys
stream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
stream.connect(sys.argv[1])
os.dup2(stream.fileno(), 2)
info = os.fstat(2)
os.environ["JOURNAL_STREAM"] = f"{info.st_dev}:{info.st_ino}"
os.execv(sys.argv[2], sys.argv[2:])
"""


class FakeJournal:
    """A listening stream socket in place of the journal's. The first
    connection is the helper's standard error; every later one that it
    takes (all, or none when `takes` is false) is read until its end."""

    def __init__(self, test, folder, takes=True):
        self.path = os.path.join(folder, "journal.socket")
        self.takes = takes
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        # A queue of one: a journal that does not take a stream leaves the
        # next connection waiting.
        self.server.listen(64 if takes else 0)
        self.streams = []  # [bytearray, ended], in the order taken
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        test.addCleanup(self.close)

    def prefix(self):
        return [sys.executable, "-c", CONNECT, self.path]

    def _serve(self):
        selector = selectors.DefaultSelector()
        selector.register(self.server, selectors.EVENT_READ)
        while self.running:
            for key, _ in selector.select(0.05):
                if key.fileobj is self.server:
                    if not self.takes and self.streams:
                        selector.unregister(self.server)
                        continue
                    connection, _ = self.server.accept()
                    with self.lock:
                        self.streams.append([bytearray(), False])
                        stream = self.streams[-1]
                    selector.register(connection, selectors.EVENT_READ, stream)
                    continue
                data = key.fileobj.recv(65536)
                with self.lock:
                    if data:
                        key.data[0].extend(data)
                    else:
                        key.data[1] = True
                if not data:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()

    def helper_text(self):
        with self.lock:
            return bytes(self.streams[0][0]).decode("utf-8", "replace") if self.streams else ""

    def job_streams(self):
        """(header lines, body, ended) of every stream a job was given."""
        with self.lock:
            found = []
            for data, ended in self.streams[1:]:
                lines = bytes(data).split(b"\n", 7)
                if len(lines) < 8:
                    found.append((None, bytes(data), ended))
                else:
                    found.append(([line.decode() for line in lines[:7]], lines[7], ended))
            return found

    def close(self):
        self.running = False
        self.thread.join(5)
        self.server.close()


def socket_inode(target):
    match = re.fullmatch(r"socket:\[(\d+)\]", target)
    return int(match.group(1)) if match else None


class JobOutput(unittest.TestCase):
    def test_each_job_writes_to_streams_of_its_own(self):
        cases = []
        for oci in (None, {"PATH": "/usr/bin:/bin", "LANG": "C"}):
            world = World(self, label="oci" if oci else "the helper's environment")
            journal = FakeJournal(self, world.root)
            schedule = {"Jobs": {
                "chatty": {"time": "* * * * *",
                           "command": ["--print", "out from chatty", "<2>fake critical\nerror: fake helper line"]},
                ODD_KEY: {"time": "* * * * *", "command": ["--print", "odd out", "odd err"]},
            }}
            if oci:
                schedule["oci"] = oci
            world.write_schedule(schedule)
            world.start(local_time(ZONE, *LAUNCH), speed=2, prefix=journal.prefix())
            cases.append((world, journal, oci))
        for world, journal, oci in cases:
            world.wait_for_records(2)
            # Each stream ends when its job does: the helper keeps no end of it.
            world.wait_until(lambda: len(journal.job_streams()) == 4 and all(s[2] for s in journal.job_streams()),
                             10, "the end of the jobs' four streams")
            helper = world.process.pid
            helper_sockets = [fd for fd in os.listdir(f"/proc/{helper}/fd")
                              if os.readlink(f"/proc/{helper}/fd/{fd}").startswith("socket:")]
            records = world.records()
            helper_text = journal.helper_text()
            world.stop()
            with self.subTest(world.label):
                self.assertEqual(helper_sockets, ["2"], "no job stream stays open in the helper")
                streams = {(header[0], header[2]): (header, body) for header, body, _ in journal.job_streams()}
                self.assertEqual(set(streams), {(identifier, priority) for identifier in
                                                ("ScheduleHelper.chatty", ODD_IDENTIFIER) for priority in "65"})
                for (identifier, priority), (header, body) in streams.items():
                    # No unit of its own, level prefixes off, no forwarding.
                    self.assertEqual(header, [identifier, "", priority, "0", "0", "0", "0"])
                self.assertEqual(streams[("ScheduleHelper.chatty", "6")][1], b"out from chatty\n")
                self.assertEqual(streams[("ScheduleHelper.chatty", "5")][1], b"<2>fake critical\nerror: fake helper line\n")
                self.assertEqual(streams[(ODD_IDENTIFIER, "5")][1], b"odd err\n")
                # The helper's own stream has its own lines only, and no warning.
                self.assertNotIn("fake", helper_text)
                self.assertNotIn("odd out", helper_text)
                self.assertEqual(re.findall(r"^<(\d)>", helper_text, re.M), ["6"] * len(helper_text.splitlines()),
                                 helper_text)

                for record in records:
                    out, err = socket_inode(record.fds[1]), socket_inode(record.fds[2])
                    self.assertTrue(out and err and out != err, record.fds)
                    others = [target for fd, target in record.fds.items() if fd > 2]
                    own_clock = [f"/dev/shm/faketime_shm_{helper}"] if "FAKETIME" in record.env else []
                    self.assertEqual(others, own_clock, "no other job's stream reaches a job")
                    if oci:
                        self.assertEqual(record.env, oci)
                    else:
                        device, inode = record.env["JOURNAL_STREAM"].split(":")
                        self.assertEqual(int(inode), err, "JOURNAL_STREAM names the job's own standard error")

    def test_a_journal_that_does_not_take_a_stream_leaves_the_jobs_on_the_helpers(self):
        world = World(self, label="a journal that takes no stream")
        journal = FakeJournal(self, world.root, takes=False)
        world.write_schedule({"Jobs": {key: {"time": "* * * * *", "command": ["--print", "out", f"err of {key}"]}
                                       for key in ("a", "b")}})
        start = local_time(ZONE, *LATE)
        world.start(start, speed=10, prefix=journal.prefix())
        world.wait_for_records(4, what="the starts of two passes")
        world.wait_until(lambda: journal.helper_text().count("err of b") == 2, 10, "the jobs' lines")
        helper = world.process.pid
        helper_stream = os.readlink(f"/proc/{helper}/fd/2")
        records = world.records()
        text = journal.helper_text()
        world.stop()

        warnings = [line for line in text.splitlines() if line.startswith("<4>")]
        self.assertEqual(warnings, [f'<4>job "a" writes to the helper\'s own journal stream: the journal did not'
                                    f' take streams of its own (connect {journal.path}: Resource temporarily'
                                    f' unavailable)'], text)
        next_minute = (int(start.timestamp()) // 60 + 1) * 60
        self.assertEqual(sorted(int(record.time) // 60 * 60 for record in records),
                         [next_minute - 60] * 2 + [next_minute] * 2)
        self.assertLess(max(record.time for record in records) - next_minute, 5, "the second pass on time")
        for record in records:
            self.assertEqual(record.fds[2], helper_stream, "the job writes to the helper's own stream")
            self.assertEqual(record.fds[1], world.out_path)
            # Its inherited JOURNAL_STREAM still names that stream.
            self.assertEqual(int(record.env["JOURNAL_STREAM"].split(":")[1]), socket_inode(helper_stream))
        self.assertEqual(text.count("err of a\n"), 2)


if __name__ == "__main__":
    unittest.main()
