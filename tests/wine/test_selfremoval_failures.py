"""Uninstall mode of the real uninstall.exe under Wine when its self-removal
cannot start: everything else is removed as usual, then the warning box
names the executable that stays, and no script is left behind.

Every case runs with uninstall.exe in Windows 95 mode. On the NT family an
elevated run (and under Wine every process is elevated) writes its script
into a private directory under the Windows directory and starts the
system's cmd.exe without reading COMSPEC, so the faults below that come
through the temporary directory or COMSPEC cannot be reached there; the
Windows 95 family still uses the user's temporary directory and COMSPEC."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (CONFIRMATION, MACHINE_KEY, PRODUCT_KEYS, PROGRAMS,  # noqa: E402
                     SCRIPT_NAME, TITLE, USER_KEY, USER_SCRIPT, warning_text)

PRODUCT_DIR = r"C:\Zelk Stays"
EXE = PRODUCT_DIR + r"\uninstall.exe"
GROUP = "ZELK Stays"
LAUNCH_BATCH = r"C:\zelk-harness\bad-comspec.bat"


class SelfRemovalFailures(harness.WineTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wine.set_windows_version("win95")

    @classmethod
    def tearDownClass(cls):
        # The prefix is shared with the other test files: leave it as found.
        cls.wine.clear_windows_version()

    def setUp(self):
        super().setUp()
        self.product_dir = PRODUCT_DIR
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        # A case may leave a directory in the script's place.
        self.wine.remove_product(self.product_dir, PROGRAMS + "\\" + GROUP, USER_SCRIPT)
        self.wine.remove_file(LAUNCH_BATCH)

    def install(self):
        exe = self.product_dir + r"\uninstall.exe"
        self.wine.install(exe)
        # As the installer lists them: register mode writes the launcher
        # and its marker on the Windows 95 family, and a folder that holds
        # files its list does not name is kept (and named) for the user.
        self.wine.write_sample_product(self.product_dir,
                                       harness.SAMPLE_LIST + b"\r\nZelk.bat\r\n$UseBat.$$$\r\n")
        self.wine.write_group(GROUP)
        result = self.wine.run([exe, "register"] + GROUP.split(" "), label="register")
        self.assertEqual(result.exit_code, 0)
        self.wine.reg_add(MACHINE_KEY, "Probe", "machine")
        self.assertEqual(self.wine.reg_value(USER_KEY, "Group"), ("REG_SZ", GROUP))

    def exists(self, relative):
        return os.path.exists(self.wine.unix_path(self.product_dir + "\\" + relative))

    def uninstall_and_expect_the_warning(self, command, debug="+msgbox", script=None):
        """Answers Yes, waits for the warning box and closes it; gives the
        texts of the boxes the uninstall showed, and its standard error."""
        running = self.wine.start(command, debug=debug, label="uninstall")
        question = self.wine.wait_for_window(TITLE, timeout=120, running=running)
        self.assertIsNotNone(question, "no confirmation box")
        self.wine.press_key(question, "y")
        deadline = time.monotonic() + 120
        warning = None
        while time.monotonic() < deadline and warning is None:
            warning = next((window for window in self.wine.find_windows(TITLE)
                            if window != question), None)
            time.sleep(0.3)
        self.assertIsNotNone(warning, "no warning box")
        # While the box waits, the uninstall is done and the script gone.
        script = script or self.wine.unix_path(USER_SCRIPT)
        self.assertFalse(os.path.isfile(script), "a script was left")
        self.wine.press_key(warning, "Return")
        self.assertEqual(running.wait(120).exit_code, 0)
        stderr = harness._read_text(running.stderr_path)
        return harness.message_box_texts(stderr), stderr

    def check_removed_but_the_executable(self):
        for relative in harness.SAMPLE_FILES + harness.SAMPLE_DIRECTORIES + ["Uninstall.lst"]:
            self.assertFalse(self.exists(relative), relative)
        self.assertFalse(os.path.exists(self.wine.unix_path(PROGRAMS + "\\" + GROUP + r"\ZELK.lnk")))
        for key in PRODUCT_KEYS:
            self.assertIsNone(self.wine.reg_query(key), key)
        self.assertTrue(self.exists("uninstall.exe"))
        self.assertFalse(os.path.isfile(self.wine.unix_path(USER_SCRIPT)))

    def test_a_directory_in_the_script_s_place(self):
        os.makedirs(self.wine.unix_path(USER_SCRIPT), exist_ok=True)
        self.install()
        boxes, _ = self.uninstall_and_expect_the_warning([EXE])
        self.assertEqual(boxes, [CONFIRMATION, warning_text(EXE)])
        self.check_removed_but_the_executable()
        self.assertTrue(os.path.isdir(self.wine.unix_path(USER_SCRIPT)),
                        "the directory was touched")

    def test_comspec_naming_no_program(self):
        self.install()
        # Wine takes COMSPEC only from a command processor that set it.
        self.wine.write_file(LAUNCH_BATCH, (
            "set COMSPEC=C:\\nowhere\\command.com\r\n"
            '"%s"\r\n' % EXE).encode("ascii"))
        boxes, _ = self.uninstall_and_expect_the_warning(["cmd", "/c", LAUNCH_BATCH])
        self.assertEqual(boxes, [CONFIRMATION, warning_text(EXE)])
        self.check_removed_but_the_executable()

    def test_a_disk_full_when_the_script_is_closed(self):
        # The runtime buffers the script, so a full disk shows only when it
        # is closed: here the temporary directory is a tmpfs of one page,
        # already filled, where a file can be made but no byte written.
        temp = tempfile.mkdtemp(prefix="zelk-full-")
        self.addCleanup(os.rmdir, temp)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", temp],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root): "
                          + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", temp], check=True)
        with open(temp + "/filler", "wb") as handle:
            try:
                handle.write(b"x" * 65536)
                handle.flush()
            except OSError:
                pass
        windows_temp = "Z:" + temp.replace("/", "\\")
        self.install()
        # Children of the command processor take TMP from it.
        self.wine.write_file(LAUNCH_BATCH, (
            "set TMP=%s\r\nset TEMP=%s\r\n\"%s\"\r\n" % (windows_temp, windows_temp, EXE)
        ).encode("ascii"))
        with self.wine.relay_only(["msvcrt.fopen", "msvcrt.fclose"]):
            boxes, stderr = self.uninstall_and_expect_the_warning(
                ["cmd", "/c", LAUNCH_BATCH], debug="+msgbox,+relay",
                script=temp + "/" + SCRIPT_NAME)
        self.assertEqual(boxes, [CONFIRMATION, warning_text(EXE)])
        # It was the close that failed: the script opened, and its close
        # (the last one) reported an error.
        opened = re.findall(r'Call msvcrt\.fopen\([0-9a-f]+ "([^"]*)"', stderr)
        self.assertTrue(opened and opened[-1].endswith(SCRIPT_NAME), opened)
        closes = re.findall(r"Ret  msvcrt\.fclose\(\) retval=([0-9a-f]+)", stderr)
        self.assertEqual(closes[-1], "ffffffff", closes)
        # The cut-short script is deleted again.
        self.assertEqual(sorted(os.listdir(temp)), ["filler"])
        self.check_removed_but_the_executable()

    def test_a_directory_without_an_oem_or_a_short_form(self):
        # The euro sign has no OEM form, so the command processor can reach
        # this directory only by its 8.3 name. On a volume without 8.3 names
        # there is none: then no script can name it, and the warning comes.
        self.product_dir = "C:\\Zelk \u20ac"
        self.clean()
        self.wine.install(self.product_dir + r"\uninstall.exe")
        # "dir /x" lists each entry's 8.3 name before its own.
        listing = self.wine.run(["cmd", "/c", "dir", "/x", "C:\\"], label="dir /x").stdout
        if any("~" in line and "Zelk " in line for line in listing.splitlines()):
            self.skipTest("Wine gives every file an 8.3 name: a volume without them "
                          "cannot be made here")
        self.install()
        exe = self.product_dir + r"\uninstall.exe"
        boxes, _ = self.uninstall_and_expect_the_warning([exe])
        self.assertEqual(boxes, [CONFIRMATION, warning_text(exe)])
        self.check_removed_but_the_executable()


if __name__ == "__main__":
    harness.main()
