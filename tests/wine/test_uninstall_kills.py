"""The quiet uninstall under Wine stopped for good (kill -9, as a power cut
or a deployment tool's time-out stops it) at moments a file shows: when
zelk.exe goes (during the passes), when the list goes (after the entry
went), when the self-removal's private directory appears; then run once
more as a person would, through the entry while there is one, else through
the executable while it is left, and the machine restarted: nothing of
ZELK's is left, and nothing of the user's is touched. Also the
self-removal's script cut off by the session's end right after /S
returned: the next start alone removes the executable and its folder."""

import os
import re
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from handmade import HELPERS, WININIT, HandMade  # noqa: E402
from harness import CONFIRMATION, ENTRY_KEY, PROGRAMS, SYSTEM_TEMP, TITLE  # noqa: E402

# Enough entries after zelk.exe that the passes are still at work when the
# kill lands, however loaded the machine.
BULK = 1500
BULK_NAMES = [f"Bulk\\part{n:04d}.dat" for n in range(BULK)]
LIST = (harness.SAMPLE_LIST + b"\r\nBulk\r\n"
        + b"".join(name.encode("ascii") + b"\r\n" for name in BULK_NAMES))
PRODUCT_FILES = {name: b"part" for name in BULK_NAMES}
# The user's, outside the product: a folder whose name starts as the
# product's does, and a shortcut beside the group.
OTHER_DIR = r"C:\Program Files\Zelk Kills Other"
OUTSIDE = {OTHER_DIR + r"\keep.txt": b"the user's\r\n",
           PROGRAMS + r"\Zelk Kills Other.lnk": b"the user's link"}
KILL_TIMEOUT = 120
ATTEMPTS = 3
SELF_REMOVAL_KILLS = 4


class Watch:
    """inotifywait on one directory; reports (events, name) as they come."""

    def __init__(self, directory, events):
        self.proc = subprocess.Popen(
            ["inotifywait", "-m", "-e", events, "--format", "%e|%f", directory],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            bufsize=0)  # unbuffered: select() then sees every line that waits
        # Only once the watch is set may the program start.
        if not self._line(self.proc.stderr, "Watches established", 30):
            self.stop()
            raise harness.HarnessError("inotifywait set no watch on " + directory)

    def _line(self, stream, wanted, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([stream], [], [], 0.5)
            if ready:
                line = stream.readline().decode("utf-8", "replace")
                if not line:
                    return None
                if wanted(line) if callable(wanted) else wanted in line:
                    return line
        return None

    def wait_for(self, matches, timeout):
        """The first event line whose name matches, or None."""
        return self._line(self.proc.stdout,
                          lambda line: matches(line.rstrip("\n").partition("|")[2]), timeout)

    def stop(self):
        harness._stop_process(self.proc, grace=5)
        self.proc.stdout.close()
        self.proc.stderr.close()


class UninstallKillsTest(HandMade, harness.WineTestCase):

    PRODUCT_DIR = r"C:\Program Files\Zelk Kills"
    GROUP = "ZELK Kills"

    def setUp(self):
        super().setUp()
        self.addCleanup(self.wine.remove_tree, OTHER_DIR)
        self.addCleanup(self.wine.remove_file, PROGRAMS + r"\Zelk Kills Other.lnk")

    def install_with_outside(self):
        self.wine.install(self.exe())
        for relative, data in PRODUCT_FILES.items():
            self.wine.write_file(self.product_dir + "\\" + relative, data)
        self.install(list_bytes=LIST)
        for path, data in OUTSIDE.items():
            self.wine.write_file(path, data)

    def kill_when(self, directory, events, matches):
        """Starts the quiet uninstall and kills it at the first event on a
        name that matches; retried (reinstalled) while the uninstall ended
        before the kill could land. Returns nothing; fails if no kill landed."""
        for _ in range(ATTEMPTS):
            self.install_with_outside()
            watch = Watch(self.wine.unix_path(directory), events)
            try:
                running = self.wine.start([self.exe(), "/S"], label="killed")
                seen = watch.wait_for(matches, KILL_TIMEOUT)
                if seen is not None:
                    os.kill(running.proc.pid, signal.SIGKILL)
            finally:
                watch.stop()
            self.assertIsNotNone(seen, "the awaited file event did not come")
            if running.wait(60).exit_code == -signal.SIGKILL:
                return
            # It ended first: what it left is an uninterrupted run's.
            self.wait_for(lambda: not self.exists(), what="the uninterrupted run's self-removal")
            self.next_start()
        self.fail(f"the uninstall ended before the kill in each of {ATTEMPTS} attempts")

    def run_again(self):
        """As a person would: the entry's uninstall while there is an entry,
        else the executable while it is there."""
        # A script the killed run left waits for the restart, not for this run.
        earlier = set(self.new_scripts())
        if self.wine.reg_query(ENTRY_KEY) is not None:
            running = self.start_uninstall()
            question = self.next_box()
            self.wine.press_key(question, "y")
            running.wait(120)
            self.assertEqual(self.boxes(running), [CONFIRMATION])
        elif self.exists("uninstall.exe"):
            code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "again")
            self.assertEqual((code, texts), (0, []))
        self.wait_for(lambda: not self.exists("uninstall.exe")
                      and set(self.new_scripts()) <= earlier,
                      what="the self-removal's end")

    def check_nothing_left(self, when=""):
        self.assertFalse(self.exists(), sorted(self.tree()) if self.exists() else "")
        self.assertEqual(self.keys_present(), [])
        self.assertFalse(self.group_exists(), "the group stayed")
        self.assertEqual(self.new_scripts(), [], when)
        self.assertEqual(self.new_private_directories(), set(), when)
        self.assertEqual(self.wine.find_windows(TITLE), [])
        for path, data in OUTSIDE.items():
            self.assertEqual(self.wine.read_file(path), data, path)

    def finish_after_kill(self, when=""):
        self.run_again()
        self.next_start()
        self.check_nothing_left(when)

    # -- cases

    def test_killed_during_the_passes(self):
        self.kill_when(self.product_dir, "delete", lambda name: name.lower() == "zelk.exe")
        # The passes had not finished: the entry is there to run again.
        self.assertIsNotNone(self.wine.reg_query(ENTRY_KEY))
        self.assertTrue(any(self.exists(name) for name in BULK_NAMES))
        self.finish_after_kill()

    def test_killed_when_the_list_went(self):
        self.kill_when(self.product_dir, "delete", lambda name: name.lower() == "uninstall.lst")
        # The entry went before the list.
        self.assertIsNone(self.wine.reg_query(ENTRY_KEY))
        self.assertEqual(self.keys_present(), [])
        self.assertFalse(self.group_exists(), "the group stayed")
        self.finish_after_kill()

    def test_killed_as_the_self_removal_began(self):
        # The kill lands a few calls after the private directory appears,
        # not always at the same one: every landing must end clean.
        for attempt in range(1, SELF_REMOVAL_KILLS + 1):
            self.kill_when(SYSTEM_TEMP, "create",
                           lambda name: bool(harness.PRIVATE_NAME.match(name)))
            self.assertEqual(self.keys_present(), [])
            self.assertFalse(self.exists("Uninstall.lst"))
            # Where it landed, for the message should anything stay: what the
            # directory held, and which of it was handed to the next start.
            scheduled = {path.lower() for path in self.pending()}
            landed = {}
            for name in self.new_private_directories():
                directory = SYSTEM_TEMP + "\\" + name
                held = os.listdir(self.wine.unix_path(directory))
                paths = [directory] + [directory + "\\" + f for f in held]
                landed[name] = (held, [p for p in paths if p.lower() in scheduled])
            self.finish_after_kill(f"killed at the self-removal's start, attempt {attempt}; "
                                   f"the private directory: (its files, those of them and "
                                   f"itself scheduled) {landed}")

    def cut_off_right_after_quiet_mode_returned(self, windows95):
        helper = HELPERS + r"\exit_code.exe"
        for _ in range(ATTEMPTS):
            self.install_with_outside()
            if windows95:
                self.wine.set_windows_version("win95")
            self.wine.install(helper, os.path.join(harness.windows_build_dir(), "tests",
                                                   "windows", "exit_code.exe"))
            running = self.wine.start([helper, self.exe(), "/S"], label="quiet, then cut")
            code = None
            deadline = time.monotonic() + KILL_TIMEOUT
            while code is None and time.monotonic() < deadline:
                match = re.search(r"exit (\d+)", harness._read_text(running.stdout_path))
                if match:
                    code = int(match.group(1))
                else:
                    time.sleep(0.02)
            # The session ends at once, as a logoff or shutdown ends it.
            harness.kill_wineserver(self.wine.prefix)
            self.assertEqual(code, 0)
            if self.exists("uninstall.exe"):
                break
            # The script was quicker than the session's end: again.
            self.next_start()
        else:
            self.fail(f"the script finished before the session ended in {ATTEMPTS} attempts")
        self.assertEqual(self.keys_present(), [])
        self.next_start()

    def test_script_cut_off_right_after_quiet_mode_returned(self):
        self.cut_off_right_after_quiet_mode_returned(windows95=False)
        self.check_nothing_left()

    def test_script_cut_off_on_the_windows_95_family(self):
        self.cut_off_right_after_quiet_mode_returned(windows95=True)
        # Measured: wineboot carries out WININIT.INI's NUL= lines for files
        # only; the program directory, emptied, stays. Asserted as
        # measured, so that a change in either shows here.
        self.assertEqual(self.tree(), set())
        self.assertFalse(os.path.exists(self.wine.unix_path(WININIT)), "WININIT.INI stayed")
        self.wine.remove_tree(self.product_dir)
        self.check_nothing_left()

    # -- an earlier run cut short after it unregistered ZELK

    def test_only_the_executable_left_removes_itself(self):
        # Neither list nor entry: the question, then the self-removal alone.
        for quiet in (False, True):
            with self.subTest(quiet=quiet):
                self.wine.install(self.exe())
                if quiet:
                    code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet")
                    self.assertEqual((code, texts), (0, []))
                else:
                    running = self.wine.start([self.exe()], debug="+msgbox", label="alone")
                    question = self.next_box()
                    self.wine.press_key(question, "y")
                    self.assertEqual(running.wait(120).exit_code, 0)
                    self.assertEqual(self.boxes(running), [CONFIRMATION])
                self.wait_for(lambda: not self.exists() and not self.new_scripts(),
                              what="the executable, its folder and its script gone")
                self.assertEqual(self.keys_present(), [])


if __name__ == "__main__":
    harness.main()
