"""A real user service manager for one test, with a real journal, on a
machine that has neither running: in a private mount namespace, a tmpfs on
/run/systemd (with /run/systemd/system, so that systemd believes it was booted
by itself), on /run/user and on the journal's folders; a cgroup folder of its
own in the unified hierarchy, named user-<uid>.slice/user@<uid>.service as a
login would name it (so that the journal fills in the user unit fields), owned
by the test user; systemd-journald as root and `systemd --user` as the test
user, both inside that folder.

Needs root (mounts, cgroups, another user). `skip_reason()` says why it
cannot run here, or None. The test process must already be in a private
mount namespace: `in_private_namespace()` re-executes the calling script
under `unshare -m --propagation private` when it is not.
"""

import fcntl
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import time

TEST_USER = "schedule-helper-e2e"
NAMESPACE_FLAG = "SCHEDULE_HELPER_PRIVATE_NAMESPACE"
SYSTEMD = "/lib/systemd/systemd"
JOURNALD = "/lib/systemd/systemd-journald"
# One user manager on the machine at a time: the cgroup folder's name is the
# user's, not the run's.
MACHINE_LOCK = "/run/lock/schedule-helper-e2e-user-manager.lock"


def unified_hierarchy():
    """The mount point of the cgroup v2 hierarchy, or None."""
    with open("/proc/self/mounts") as file:
        mounts = [line.split() for line in file]
    points = [fields[1] for fields in mounts if fields[2] == "cgroup2"]
    for preferred in ("/sys/fs/cgroup/unified", "/sys/fs/cgroup"):
        if preferred in points:
            return preferred
    return points[0] if points else None


def skip_reason():
    if os.geteuid() != 0:
        return "needs root: mounts in a private namespace, a cgroup folder and a second user"
    for tool in (SYSTEMD, JOURNALD):
        if not os.access(tool, os.X_OK):
            return f"{tool} is missing (Debian package systemd)"
    if not shutil.which("unshare"):
        return "unshare is missing (Debian package util-linux)"
    if not os.environ.get(NAMESPACE_FLAG) and subprocess.run(
            ["unshare", "-m", "--propagation", "private", "true"], capture_output=True).returncode != 0:
        return "no mount namespace can be made here (unshare -m fails)"
    hierarchy = unified_hierarchy()
    if hierarchy is None:
        return "no cgroup v2 hierarchy is mounted"
    if not os.access(hierarchy, os.W_OK) or not os.access(os.path.join(hierarchy, "cgroup.procs"), os.W_OK):
        return f"the cgroup hierarchy at {hierarchy} is read-only here"
    return None


def in_private_namespace():
    """Re-executes this process's script in a private mount namespace unless
    it runs in one already."""
    if os.environ.get(NAMESPACE_FLAG) or skip_reason():
        return
    env = dict(os.environ, **{NAMESPACE_FLAG: "1"})
    os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable, "-B", *sys.argv], env)


def test_user():
    """The unprivileged user the manager runs as, made when missing: a
    regular uid (1000 or more), so that the journal keeps a journal of its
    own for it and `journalctl --user` reads it."""
    try:
        return pwd.getpwnam(TEST_USER)
    except KeyError:
        subprocess.run(["useradd", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                        "--key", "UID_MIN=1000", TEST_USER], check=True)
        return pwd.getpwnam(TEST_USER)


def _cgroup_of_self():
    with open("/proc/self/cgroup") as file:
        for line in file:
            if line.startswith("0::"):
                return line[3:].strip()
    return "/"


def _remove_cgroup_tree(path):
    if not os.path.isdir(path):
        return
    kill = os.path.join(path, "cgroup.kill")
    if os.path.exists(kill):
        with open(kill, "w") as file:
            file.write("1")
    deadline = time.time() + 10
    for folder, _, _ in sorted(os.walk(path), key=lambda entry: -entry[0].count("/")):
        while True:
            try:
                os.rmdir(folder)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)


class UserManager:
    def __init__(self, test):
        self.test = test
        self.user = test_user()
        self.uid = self.user.pw_uid
        self.gid = self.user.pw_gid
        self.runtime = f"/run/user/{self.uid}"
        self.processes = []
        self._lock = None
        self.slice = None

    # --- life -----------------------------------------------------------------

    def start(self, home):
        """Starts journald and the user manager for a user whose home is
        `home` (made and owned by the user)."""
        self.home = home
        os.makedirs(os.path.dirname(MACHINE_LOCK), exist_ok=True)
        self._lock = open(MACHINE_LOCK, "w")
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        self.test.addCleanup(self.stop)
        for target in ("/run/systemd", "/run/user", "/run/log", "/var/log/journal"):
            os.makedirs(target, exist_ok=True)
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", target], check=True)
        os.makedirs("/run/systemd/system")
        os.makedirs(self.runtime, mode=0o700)
        os.chown(self.runtime, self.uid, self.gid)
        os.makedirs(home, exist_ok=True)
        os.chown(home, self.uid, self.gid)

        hierarchy = unified_hierarchy()
        self.original_cgroup = os.path.join(hierarchy, _cgroup_of_self().lstrip("/"))
        self.slice = os.path.join(hierarchy, f"user-{self.uid}.slice")
        _remove_cgroup_tree(self.slice)  # left by a run that was killed
        self.service = os.path.join(self.slice, f"user@{self.uid}.service")
        try:
            os.makedirs(self.service)
            for folder, folders, files in os.walk(self.service):
                os.chown(folder, self.uid, self.gid)
                for name in files:
                    os.chown(os.path.join(folder, name), self.uid, self.gid)
            # The harness moves in, and with it everything it starts from now on.
            with open(os.path.join(self.service, "cgroup.procs"), "w") as file:
                file.write(str(os.getpid()))
        except OSError as error:
            self.test.skipTest(f"no cgroup folder of its own can be had here: {error}")

        self.processes.append(subprocess.Popen([JOURNALD], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        self._wait(lambda: os.path.exists("/run/systemd/journal/stdout"), "journald's socket")
        # To the persistent journal at once: only there does journald keep a
        # journal per user, which the user reads with `journalctl --user`.
        subprocess.run(["journalctl", "--flush"], check=True, capture_output=True)
        self.processes.append(subprocess.Popen([SYSTEMD, "--user", "--log-target=journal"], env=self.environment(),
                                               preexec_fn=self._as_user, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self._wait(lambda: self.run(["systemctl", "--user", "is-system-running"]).stdout.strip()
                   in ("running", "degraded"), "the user manager to run")

    def stop(self):
        if self._lock is None:
            return
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        if self.slice:
            with open(os.path.join(self.original_cgroup, "cgroup.procs"), "w") as file:
                file.write(str(os.getpid()))
            _remove_cgroup_tree(self.slice)
        for target in ("/var/log/journal", "/run/log", "/run/user", "/run/systemd"):
            subprocess.run(["umount", "--lazy", target], check=False)
        fcntl.flock(self._lock, fcntl.LOCK_UN)
        self._lock.close()
        self._lock = None

    # --- as the user ----------------------------------------------------------

    def environment(self):
        return {"HOME": self.home, "USER": TEST_USER, "LOGNAME": TEST_USER, "PATH": "/usr/bin:/bin",
                "XDG_RUNTIME_DIR": self.runtime, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/bus",
                "TZ": "UTC", "LANG": "C.UTF-8"}

    def _as_user(self):
        os.setgroups([])
        os.setgid(self.gid)
        os.setuid(self.uid)

    def run(self, argv, timeout=60):
        return subprocess.run(argv, env=self.environment(), preexec_fn=self._as_user, capture_output=True,
                              text=True, timeout=timeout, stdin=subprocess.DEVNULL)

    def spawn(self, argv):
        """Starts a command as the user without waiting for it or its children."""
        return subprocess.Popen(argv, env=self.environment(), preexec_fn=self._as_user, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def journal(self, *matches):
        """The user's journal entries (as dictionaries) that fit the matches,
        read as the user after a flush to the persistent journal."""
        subprocess.run(["journalctl", "--flush"], check=True, capture_output=True)
        result = self.run(["journalctl", "--user", "--no-pager", "-o", "json", *matches])
        return [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]

    def system_journal_text(self):
        """Every message journald holds, as text (read as root)."""
        return subprocess.run(["journalctl", "--no-pager", "-o", "cat"], capture_output=True, text=True).stdout

    def _wait(self, condition, what, timeout=30):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                self.test.fail(f"timed out waiting for {what}")
            time.sleep(0.1)


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
