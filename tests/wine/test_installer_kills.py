"""The installer killed at every stage under Wine, the moment a file of the
stage appears or disappears (inotify; kill -9 by process id, as a power
cut or a deployment tool's time-out would stop it): a first installation
and an upgrade from version 1 (with plugins\\old.dll) to version 2 (with
plugins\\new.dll instead). Run again, the same installer finishes: the
installation is complete, the list names exactly what is there; the
uninstall through Add/Remove Programs then leaves nothing of ZELK."""

import ctypes
import os
import select
import signal
import struct
import threading
import time
import unittest

import harness
from test_lifecycle import DEFAULT_GROUP, INSTALL_TIMEOUT, SETUP, LifeCycle
from test_upgrade import OLD_PLUGIN, version1, version2

CREATE, DELETE = "create", "delete"
IN_CREATE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO = 0x100, 0x200, 0x40, 0x80
IN_ISDIR = 0x40000000

# (what appears or disappears, relative to Program Files) in the order a
# first installation makes them.
FIRST_INSTALL = [
    ("ZELK", CREATE),
    ("ZELK/Uninstall.new", CREATE),
    ("ZELK/Uninstall.tmp", CREATE),
    ("ZELK/Uninstall.lst", CREATE),
    ("ZELK/uninstall.exe", CREATE),
    ("ZELK/Uninstall.add", CREATE),
    ("ZELK/Doc", CREATE),
    ("ZELK/zelk.exe", CREATE),
    ("ZELK/Uninstall.del", CREATE),
    ("ZELK/Uninstall.add", DELETE),
    ("ZELK/Uninstall.new", DELETE),
]
UPGRADE = [
    ("ZELK/Uninstall.new", CREATE),
    ("ZELK/Uninstall.bak", CREATE),
    ("ZELK/Uninstall.bak/uninstall.exe", CREATE),
    ("ZELK/Uninstall.bak/Uninstall.lst", CREATE),
    ("ZELK/Uninstall.lst", CREATE),
    ("ZELK/Uninstall.add", CREATE),
    ("ZELK/Uninstall.bak/0", CREATE),
    ("ZELK/plugins/new.dll", CREATE),
    ("ZELK/Uninstall.del", CREATE),
    ("ZELK/" + OLD_PLUGIN.replace("\\", "/"), DELETE),
    ("ZELK/Uninstall.bak", DELETE),
    ("ZELK/Uninstall.new", DELETE),
]


class KillWhen(threading.Thread):
    """Watches a directory tree (folders are added as they appear) and
    kills the process pid by its id when the trigger happens: a name made
    or moved there, or deleted or moved away."""

    def __init__(self, top, trigger, pid):
        super().__init__(daemon=True)
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0:
            raise harness.HarnessError("inotify is not available")
        self.top, self.trigger, self.pid = top, trigger, pid
        self.watches = {}
        self.fired = False
        self.stopping = False
        self.add(top)

    def add(self, path):
        mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
        wd = self.libc.inotify_add_watch(self.fd, os.fsencode(path), mask)
        if wd >= 0:
            self.watches[wd] = path
            for name in os.listdir(path) if os.path.isdir(path) else []:
                if os.path.isdir(os.path.join(path, name)) and \
                        not os.path.islink(os.path.join(path, name)):
                    self.add(os.path.join(path, name))

    def run(self):
        while not self.stopping and not self.fired:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if not ready:
                continue
            data = os.read(self.fd, 65536)
            offset = 0
            while offset < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                path = os.path.join(self.watches.get(wd, self.top), name)
                kind = CREATE if mask & (IN_CREATE | IN_MOVED_TO) else DELETE
                if self.happened(path, kind):
                    return
                if kind == CREATE and mask & IN_ISDIR:
                    self.add(path)
                    # What was made in it before the watch began counts too.
                    for parent, dirs, names in os.walk(path):
                        for found in dirs + names:
                            if self.happened(os.path.join(parent, found), CREATE):
                                return

    def happened(self, path, kind):
        if os.path.relpath(path, self.top) == self.trigger[0] and kind == self.trigger[1]:
            os.kill(self.pid, signal.SIGKILL)
            self.fired = True
        return self.fired

    def close(self):
        self.stopping = True
        self.join(10)
        os.close(self.fd)


class InstallerKillsTest(LifeCycle, harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.addCleanup(self.clean, [self.default_dir()], [DEFAULT_GROUP])
        self.clean([self.default_dir()], [DEFAULT_GROUP])

    def helpers_running(self):
        """uninstall.exe processes of this prefix: an installer killed while
        it waited for one leaves it to finish."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as handle:
                    command = handle.read()
                with open(f"/proc/{pid}/environ", "rb") as handle:
                    environment = handle.read().split(b"\0")
            except OSError:
                continue
            if b"uninstall.exe" in command.lower() and \
                    b"WINEPREFIX=" + os.fsencode(self.wine.prefix) in environment:
                found.append(pid)
        return found

    def killed_run(self, setup, trigger):
        self.wine.install(SETUP, setup)
        running = self.wine.start([SETUP, "/S"], label="setup killed at " + " ".join(trigger))
        watch = KillWhen(self.host(self.PROGRAM_FILES), trigger, running.proc.pid)
        watch.start()
        try:
            result = running.wait(INSTALL_TIMEOUT)
        finally:
            watch.close()
        self.assertTrue(watch.fired, f"{trigger} did not happen (exit {result.exit_code})")
        deadline = time.monotonic() + 120
        while self.helpers_running():
            self.assertTrue(time.monotonic() < deadline, "uninstall.exe did not end")
            time.sleep(0.5)

    def run_again_and_remove(self, setup, staged):
        self.wine.install(SETUP, setup)
        result = self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT, label="setup again")
        self.assertEqual(result.exit_code, 0)
        self.check_installed(self.default_dir(), DEFAULT_GROUP, staged=staged)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)

    def test_a_first_installation_killed_at_each_stage_finishes_when_run_again(self):
        setup, staged = version1()
        for trigger in FIRST_INSTALL:
            with self.subTest(killed_at=trigger):
                self.clean([self.default_dir()], [DEFAULT_GROUP])
                self.killed_run(setup, trigger)
                self.run_again_and_remove(setup, staged)

    def test_an_upgrade_killed_at_each_stage_finishes_when_run_again(self):
        setup1, _ = version1()
        setup2, staged2 = version2()
        for trigger in UPGRADE:
            with self.subTest(killed_at=trigger):
                self.clean([self.default_dir()], [DEFAULT_GROUP])
                self.wine.install(SETUP, setup1)
                self.assertEqual(self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT,
                                               label="setup v1").exit_code, 0)
                self.killed_run(setup2, trigger)
                self.run_again_and_remove(setup2, staged2)


if __name__ == "__main__":
    harness.main()
