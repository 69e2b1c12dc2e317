"""Uninstalling while ZELK runs, unattended with /S, from a temporary
directory with cmd.exe's special characters, and with a group folder that is
a link: the real uninstall.exe under Wine, its boxes answered for real, the
product's real zelk.exe started from its shortcut, and the next
start as Wine has it (a new session, then wineboot)."""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (CONFIRMATION, ENTRY_KEY, ENTRY_NAME, MACHINE_KEY, PROGRAMS,  # noqa: E402
                     SESSION_MANAGER, TITLE, USER_KEY)

PRODUCT_DIR = r"C:\Program Files\Zelk Running"
GROUP = "ZELK Running"
SELF_REMOVAL_TIMEOUT = 240
HELPERS = r"C:\zelk-tools"
WININIT = r"C:\windows\wininit.ini"
RESTART_TEXT = ("Uninstall completed. The files still in use will be removed when "
                "Windows restarts.")
STAYS_TEXT = "ZELK is still installed. Close or delete these, then run the uninstall again."
# A process start in Wine's +process trace; "app" is (null) when only a
# command line is given, as for the self-removal's command processor.
LAUNCH_RE = re.compile(r'trace:process:CreateProcessInternalW app (?:\(null\)|L"(?:[^"\\\n]|\\.)*")'
                       r' cmdline (L"(?:[^"\\\n]|\\.)*")')
RETRY_CLOSING = "Close the programs that use them, then choose Retry."


class LeftoversTest(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.product_dir = PRODUCT_DIR
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        self.wine.stop_started()
        if getattr(self, "zelk_started", False):
            # Started through the shell, it is no process of ours to stop.
            self.wine.run(["taskkill", "/f", "/im", "zelk.exe"], label="taskkill")
            self.zelk_started = False
        self.wine.remove_product(self.product_dir, PROGRAMS + "\\" + GROUP)
        self.wine.remove_tree(r"C:\victim2")
        self.wine.remove_tree(HELPERS)
        self.wine.remove_file(WININIT)
        self.wine.clear_windows_version()

    # -- the installed product

    def path(self, relative=""):
        return self.wine.unix_path(self.product_dir + ("\\" + relative if relative else ""))

    def exists(self, relative=""):
        return os.path.exists(self.path(relative))

    def exe(self):
        return self.product_dir + r"\uninstall.exe"

    def install(self, list_bytes=harness.SAMPLE_LIST):
        self.wine.install(self.exe())
        self.wine.write_sample_product(self.product_dir, list_bytes)
        self.wine.write_group(GROUP)
        result = self.wine.run([self.exe(), "register"] + GROUP.split(" "), label="register")
        self.assertEqual(result.exit_code, 0)
        self.wine.reg_add(MACHINE_KEY, "Probe", "machine")
        self.assertTrue(self.registered())

    def registered(self):
        return all(self.wine.reg_query(key) is not None
                   for key in (USER_KEY, MACHINE_KEY, ENTRY_KEY))

    def unregistered(self):
        return all(self.wine.reg_query(key) is None for key in (USER_KEY, MACHINE_KEY, ENTRY_KEY))

    def group_exists(self):
        return os.path.exists(self.wine.unix_path(PROGRAMS + "\\" + GROUP))

    # -- ZELK itself, as a user runs it: current directory the program directory

    def start_zelk(self):
        """From a real shortcut in the group, as a user starts it: the
        shortcut's working directory, the program directory, becomes
        zelk.exe's current directory."""
        tool = HELPERS + r"\make_shortcut.exe"
        self.wine.install(tool, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                             "make_shortcut.exe"))
        link = PROGRAMS + "\\" + GROUP + r"\ZELK.lnk"
        made = self.wine.run([tool, link, self.product_dir + r"\zelk.exe", self.product_dir],
                             label="shortcut")
        self.assertEqual(made.exit_code, 0, "no shortcut made")
        self.zelk_started = True
        self.wine.run(["start", link], label="zelk")
        window = self.wine.wait_for_window("ZELK")
        self.assertIsNotNone(window, "zelk.exe shows no window")
        return window

    def close_zelk(self, window):
        """As the user closes it: taskkill without /f asks its window to
        close (WM_CLOSE)."""
        self.wine.run(["taskkill", "/im", "zelk.exe"], label="taskkill")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and window in self.wine.find_windows("ZELK"):
            time.sleep(0.3)
        self.assertNotIn(window, self.wine.find_windows("ZELK"), "zelk.exe did not end")

    # -- the uninstall

    def start_uninstall(self, through_control_panel=True):
        command = (["uninstaller", "--remove", ENTRY_NAME] if through_control_panel
                   else [self.exe()])
        return self.wine.start(command, debug="+msgbox", label="uninstall")

    def next_box(self, previous=None, timeout=120):
        if previous is not None:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and previous in self.wine.find_windows(TITLE):
                time.sleep(0.3)
        # A Retry/Cancel box found before it has its focus loses the key.
        window = self.wine.wait_for_box(TITLE, timeout=timeout)
        self.assertIsNotNone(window, "no box captioned " + TITLE)
        return window

    def boxes(self, running):
        return harness.message_box_texts(harness._read_text(running.stderr_path))

    def answer_closing_box(self, previous):
        """The box that ends the uninstall, naming the folders it kept."""
        closing = self.next_box(previous)
        self.wine.press_key(closing, "Return")

    def expect_group_named_at_the_end(self, texts):
        """Only the question, then the box that names the group folder left
        alone as kept."""
        self.assertEqual(len(texts), 2, texts)
        self.assertEqual(texts[0], CONFIRMATION)
        self.assertTrue(texts[1].startswith(
            "Uninstall completed\n\nThese folders hold files that are not ZELK's and were kept:\n"),
            texts)
        self.assertIn(PROGRAMS + "\\" + GROUP + "\n", texts[1])

    def wait_for(self, condition, timeout=SELF_REMOVAL_TIMEOUT, what="the condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(1)
        self.fail(f"{what}: not within {timeout} s")

    def pending(self):
        value = self.wine.reg_value(SESSION_MANAGER, "PendingFileRenameOperations")
        return value[1] if value else ""

    def next_start(self):
        """A new Wine session and its start-up, which carries out what
        was scheduled for it."""
        self.wine.restart_wine()
        self.wine.run(["wineboot"], timeout=harness.FIRST_START_TIMEOUT, label="wineboot")

    def run_with_exit_code(self, line, label):
        """The whole exit code of a command line, read inside Windows."""
        helper = HELPERS + r"\exit_code.exe"
        self.wine.install(helper, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                               "exit_code.exe"))
        script = HELPERS + r"\run.bat"
        self.wine.write_file(script, f'@"{helper}" {line}\r\n'.encode("ascii"))
        result = self.wine.run(["cmd", "/c", script], debug="+msgbox", label=label)
        match = re.search(r"exit (\d+)", result.stdout)
        self.assertIsNotNone(match, result.stdout)
        return int(match.group(1)), harness.message_box_texts(result.stderr)

    def expect_retry_box(self, text):
        # Wine's Restart Manager names no program: the file is named, once
        # though the list names it twice.
        self.assertEqual(text, "These files of ZELK could not be removed:\n\n"
                         + self.product_dir + "\\zelk.exe\n\n" + RETRY_CLOSING)

    # -- cases

    def test_zelk_running_retry_after_it_ended_removes_everything(self):
        self.install()
        zelk = self.start_zelk()
        running = self.start_uninstall()
        first = self.next_box()
        self.wine.press_key(first, "y")
        retry = self.next_box(first)
        self.assertTrue(self.registered(), "unregistered while zelk.exe stays")
        self.close_zelk(zelk)
        self.wine.press_key(retry, "r")
        running.wait(120)
        self.wait_for(lambda: not self.exists() and not self.wine.scripts_left(),
                      what="the product and its script gone")
        self.assertTrue(self.unregistered())
        self.assertFalse(self.group_exists())
        texts = self.boxes(running)
        self.assertEqual(len(texts), 2, texts)
        self.assertEqual(texts[0], CONFIRMATION)
        self.expect_retry_box(texts[1])

    def cancel_while_running(self, zelk):
        running = self.start_uninstall()
        first = self.next_box()
        self.wine.press_key(first, "y")
        retry = self.next_box(first)
        self.wine.press_key(retry, "Escape")
        notice = self.next_box(retry)
        self.wine.press_key(notice, "Return")
        running.wait(120)
        texts = self.boxes(running)
        self.assertEqual(len(texts), 3, texts)
        self.expect_retry_box(texts[1])
        self.assertEqual(texts[2], RESTART_TEXT)
        # Unregistered now: everything else is gone or goes at the start.
        self.assertTrue(self.unregistered())
        self.assertFalse(self.group_exists())
        self.wait_for(lambda: not self.exists("uninstall.exe") and not self.wine.scripts_left(),
                      what="uninstall.exe and its script gone")
        self.assertTrue(self.exists("zelk.exe"))
        self.assertEqual(sorted(os.listdir(self.path())), ["zelk.exe"])

    def test_zelk_running_cancel_leaves_it_to_the_next_start(self):
        self.install()
        zelk = self.start_zelk()
        self.cancel_while_running(zelk)
        pending = self.pending()
        self.assertIn(self.product_dir + r"\zelk.exe", pending)
        self.assertRegex(pending, re.escape(self.product_dir) + r"(\\0|$)")
        self.close_zelk(zelk)
        self.next_start()
        self.assertFalse(self.exists(), "the program directory stayed after the next start")

    def test_zelk_running_cancel_on_the_windows_95_family_through_wininit(self):
        self.install()
        self.wine.set_windows_version("win95")
        zelk = self.start_zelk()
        self.cancel_while_running(zelk)
        lines = self.wine.read_file(WININIT).decode("ascii").split("\r\n")
        # The section, this executable (the self-removal's safety net, in
        # the same rewrite), zelk.exe (listed twice), then the program
        # directory.
        self.assertEqual(lines[0], "[rename]")
        self.assertEqual(lines[-1], "")
        own, short_exe, short_dir = lines[1], lines[2], lines[-2]
        self.assertEqual(lines[2:-2], [short_exe, short_exe])
        self.assertTrue(short_exe.startswith("NUL=C:\\") and short_exe.lower().endswith(
            "\\zelk.exe"), lines)
        self.assertTrue(short_exe.startswith(short_dir + "\\"), lines)
        self.assertNotIn(" ", short_exe)  # the 8.3 form
        self.assertTrue(own.startswith(short_dir + "\\") and own.upper().endswith(".EXE")
                        and own != short_exe and " " not in own, lines)
        self.close_zelk(zelk)
        self.next_start()
        # Measured: wineboot deletes the file a NUL= line names and renames
        # the file WININIT.BAK, but does not carry out a NUL= line naming a
        # directory: the emptied program directory stays. Asserted as
        # measured, so that a change in either shows here.
        self.assertFalse(self.exists("zelk.exe"), "zelk.exe stayed after the next start")
        self.assertFalse(os.path.exists(self.wine.unix_path(WININIT)),
                         "wineboot left WININIT.INI in place")
        self.assertTrue(self.exists(), "wineboot now removes a directory a NUL= line names")
        self.assertEqual(os.listdir(self.path()), [])

    def test_installed_again_before_the_next_start_keeps_its_files(self):
        # The uninstall leaves zelk.exe (running) and the program directory
        # to the next start; the user clears the folder and installs again
        # before restarting. The new installation must survive that start.
        self.install()
        zelk = self.start_zelk()
        code, _ = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet while running")
        self.assertEqual(code, 3010)
        self.assertIn(self.product_dir + r"\zelk.exe", self.pending())
        # One program of the prefix stays running, so that no new session
        # (which would be the next start) begins before the case restarts.
        keeper = self.wine.install(HELPERS + r"\hold_file.exe", os.path.join(
            harness.windows_build_dir(), "tests", "windows", "hold_file.exe"))
        kept_file = HELPERS + r"\session.txt"
        self.wine.write_file(kept_file, b"")
        marker = HELPERS + r"\held"
        holder = self.wine.start([HELPERS + r"\hold_file.exe", kept_file, "600", marker],
                                 label="keep the session")
        self.addCleanup(holder.stop)
        self.wait_for(lambda: os.path.exists(self.wine.unix_path(marker)), timeout=120,
                      what="the session keeper")
        self.assertTrue(os.path.exists(keeper))
        self.close_zelk(zelk)
        self.wait_for(lambda: not self.exists("uninstall.exe") and not self.wine.scripts_left(),
                      what="uninstall.exe and its script gone")
        self.wine.remove_tree(self.product_dir)

        # As the installer does it: uninstall.exe and the list, then
        # register mode, then the product's files.
        self.wine.install(self.exe())
        self.wine.write_file(self.product_dir + r"\Uninstall.lst", harness.SAMPLE_LIST)
        self.wine.write_group(GROUP)
        result = self.wine.run([self.exe(), "register"] + GROUP.split(" "), label="register")
        self.assertEqual(result.exit_code, 0)
        self.assertNotIn(self.product_dir, self.pending())
        self.wine.write_sample_product(self.product_dir)
        program = self.wine.read_file(self.product_dir + r"\zelk.exe")

        holder.stop()
        self.next_start()
        self.assertEqual(self.wine.read_file(self.product_dir + r"\zelk.exe"), program)
        self.assertTrue(self.exists("uninstall.exe"))
        self.assertIsNotNone(self.wine.reg_query(ENTRY_KEY))

    def test_quiet_mode_reports_its_outcome_in_the_exit_code(self):
        # Nothing running: everything goes, no box, 0.
        self.install()
        code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet")
        self.assertEqual((code, texts), (0, []))
        self.wait_for(lambda: not self.exists() and not self.wine.scripts_left(),
                      what="the product and its script gone")
        self.assertTrue(self.unregistered())

        # Without a list: nothing removed, still registered, 1603.
        self.install(list_bytes=None)
        code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet without a list")
        self.assertEqual((code, texts), (1603, []))
        self.assertTrue(self.registered())
        for relative in harness.SAMPLE_FILES + ["uninstall.exe"]:
            self.assertTrue(self.exists(relative), relative)
        self.wine.remove_product(self.product_dir, PROGRAMS + "\\" + GROUP)

        # ZELK running: the rest at the next start, 3010.
        self.install()
        zelk = self.start_zelk()
        code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet while running")
        self.assertEqual((code, texts), (3010, []))
        self.assertTrue(self.unregistered())
        self.wait_for(lambda: not self.exists("uninstall.exe") and not self.wine.scripts_left(),
                      what="uninstall.exe and its script gone")
        self.assertEqual(self.wine.find_windows(TITLE), [])
        self.close_zelk(zelk)
        self.next_start()
        self.assertFalse(self.exists(), "the program directory stayed after the next start")

    def test_a_temporary_directory_with_the_command_processors_special_characters(self):
        # The Windows 95 family takes the user's path, with COMSPEC's
        # command processor (Wine's cmd.exe here).
        self.install()
        self.wine.set_windows_version("win95")
        temp = r"C:\Temp (Anna & Bob ^ @home)"
        os.makedirs(self.wine.unix_path(temp), exist_ok=True)
        self.addCleanup(self.wine.remove_tree, temp)
        script = HELPERS + r"\start.bat"
        # GetTempPathA takes TMP before TEMP.
        escaped = temp.replace("^", "^^").replace("&", "^&")
        lines = f'set TMP={escaped}\r\nset TEMP={escaped}\r\n"{self.exe()}"\r\n'
        self.wine.write_file(script, lines.encode("ascii"))
        running = self.wine.start(["cmd", "/c", script], debug="+msgbox,+process",
                                  label="uninstall")
        first = self.next_box()
        self.wine.press_key(first, "y")
        running.wait(120)
        self.wait_for(lambda: not self.exists()
                      and not os.listdir(self.wine.unix_path(temp)),
                      what="the product and the script in that Temp gone")
        self.assertEqual(self.boxes(running), [CONFIRMATION])
        # The script was that Temp's, and the command processor ran it.
        script_path = temp + "\\" + harness.SCRIPT_NAME
        trace = harness._read_text(running.stderr_path)
        launches = [harness.decode_debugstr(m.group(1)) for m in LAUNCH_RE.finditer(trace)]
        launches = [line for line in launches if script_path in line]
        self.assertEqual(len(launches), 1, launches)
        self.assertTrue(launches[0].endswith(f' /c ""{script_path}""'), launches)

    def test_a_group_folder_that_is_a_link_is_left_alone(self):
        self.install()
        victim = self.wine.unix_path(r"C:\victim2")
        os.makedirs(victim)
        self.addCleanup(shutil.rmtree, victim, True)
        for name in ("keep.txt", "ZELK.lnk"):
            with open(os.path.join(victim, name), "wb") as handle:
                handle.write(b"not ZELK's")
        group = self.wine.unix_path(PROGRAMS + "\\" + GROUP)
        shutil.rmtree(group)
        os.symlink(victim, group)
        self.addCleanup(lambda: os.path.islink(group) and os.remove(group))
        running = self.start_uninstall()
        first = self.next_box()
        self.wine.press_key(first, "y")
        self.answer_closing_box(first)
        running.wait(120)
        self.wait_for(lambda: not self.exists() and not self.wine.scripts_left(),
                      what="the product and its script gone")
        self.assertEqual(sorted(os.listdir(victim)), ["ZELK.lnk", "keep.txt"])
        self.assertTrue(os.path.islink(group))
        self.expect_group_named_at_the_end(self.boxes(running))


    def test_a_link_above_the_programs_folder_leaves_the_group_alone(self):
        # The Start Menu folder, two levels above the group folder, leads
        # elsewhere: nothing there is deleted and the Program Manager, which
        # would delete the group folder, is not asked.
        self.install()
        start_menu = self.wine.unix_path(PROGRAMS.rsplit("\\", 1)[0])
        victim = self.wine.unix_path(r"C:\victim3")
        shutil.move(start_menu, victim)
        os.symlink(victim, start_menu)
        try:
            group = os.path.join(victim, "Programs", GROUP)
            with open(os.path.join(group, "keep.txt"), "wb") as handle:
                handle.write(b"not ZELK's")
            before = sorted(os.listdir(group))
            running = self.start_uninstall()
            first = self.next_box()
            self.wine.press_key(first, "y")
            self.answer_closing_box(first)
            running.wait(120)
            self.wait_for(lambda: not self.exists() and not self.wine.scripts_left(),
                          what="the product and its script gone")
            self.expect_group_named_at_the_end(self.boxes(running))
            self.assertTrue(self.unregistered())
            self.assertEqual(sorted(os.listdir(group)), before)
            self.assertIn("ZELK.lnk", before)
        finally:
            os.remove(start_menu)
            shutil.move(victim, start_menu)

if __name__ == "__main__":
    harness.main()
