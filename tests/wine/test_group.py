"""The Start-menu group under Wine. The installer puts it into every user's
Programs folder when there is one besides the account's own, and records
it in the uninstall entry ("CommonGroup"); the uninstall, run by any
account (here: one whose HKCU has no ZELK key at all), removes only ZELK's
shortcuts there, keeps the user's own files byte for byte, follows no link
and sends the Program Manager no command that could delete a folder. Wine's
Program Manager service, which answers while a display is there, deletes
the folder it reads out of "[DeleteGroup(...)]" with everything in it and
takes a comma for the start of a second parameter. Wine has no SYSTEM
account: a deployment tool's run is the silent run with the system's
temporary directory, and the installer's decision (the common Programs
folder, unless it is the account's own) is shown by what it reads, the
shell's two Programs folders. Exit codes are read inside Windows. The pages
are driven by keyboard and read through their controls."""

import hashlib
import os
import re
import shutil
import time

import harness
from harness import ENTRY_KEY, PROGRAMS, SYSTEM_TEMP, USER_KEY
from test_lifecycle import (COMMON_PROGRAMS, DEFAULT_GROUP, INSTALL_TIMEOUT, SETUP,
                            SETUP_CAPTION, SHORTCUTS, VERSION, LifeCycle, package)

HELPERS = r"C:\zelk-tools"
SHELL_FOLDERS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
COMMON_PROGRAMS_SETTING = r"%ProgramData%\Microsoft\Windows\Start Menu\Programs"
USER_FILES = {"my notes.txt": b"my own words\r\n", r"My Tools\tool.txt": b"tool \x00\xff"}
GAMES = {r"save.txt": b"level 9\r\n"}
PAGE_GROUP = "ZELK Page"
EMPTY_FOLDER = "Empty Folder"


class GroupTest(LifeCycle, harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.product_dirs = [self.default_dir()]
        # Never StartUp: it is Windows', and the cases compare it.
        self.groups = [DEFAULT_GROUP, DEFAULT_GROUP + " 2", "Games", "Games, ZELK", "Mine",
                       EMPTY_FOLDER, PAGE_GROUP]
        self.addCleanup(lambda: self.clean(self.product_dirs, self.groups))
        self.clean(self.product_dirs, self.groups)

    # -- helpers

    def helper(self, name):
        target = HELPERS + "\\" + name
        self.wine.install(target, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                               name))
        return target

    def exit_code_of(self, lines, label):
        """Runs batch lines, the last one a command line through exit_code.exe;
        the whole exit code of that command, read inside Windows."""
        helper = self.helper("exit_code.exe")
        *before, line = lines
        script = HELPERS + r"\group.bat"
        self.wine.write_file(script, "".join(
            b + "\r\n" for b in before + [f'@"{helper}" {line}']).encode("ascii"))
        result = self.wine.run(["cmd", "/c", script], timeout=INSTALL_TIMEOUT, label=label)
        match = re.search(r"exit (\d+)", result.stdout)
        self.assertIsNotNone(match, result.stdout)
        return int(match.group(1))

    def install_as_deployment_tool(self, setup=None):
        """ZelkSetup.exe /S as Intune or Configuration Manager runs it: with
        the system's temporary directory, as SYSTEM has."""
        self.wine.install(SETUP, setup or package())
        return self.exit_code_of([f"set TEMP={SYSTEM_TEMP}", f"set TMP={SYSTEM_TEMP}",
                                  f'"{SETUP}" /S'], "setup as a deployment tool")

    def uninstall_as_another_account(self):
        """The entry's QuietUninstallString, as a deployment tool or another
        administrator runs it: that account has no ZELK key, no "Group".
        Waits for the self-removal; returns the exit code."""
        self.wine.reg_delete(USER_KEY)
        quiet = self.query(ENTRY_KEY)[0]["QuietUninstallString"][1]
        code = self.exit_code_of([quiet], "quiet uninstall")
        deadline = time.monotonic() + 240
        while os.path.exists(self.host(self.default_dir())) or self.scripts_left():
            self.assertLess(time.monotonic(), deadline, "the uninstall did not finish")
            time.sleep(0.5)
        return code

    def files(self, windows_dir):
        """{relative path: digest} of the files under a directory."""
        top = self.host(windows_dir)
        found = {}
        for parent, _, names in os.walk(top):
            for name in names:
                with open(os.path.join(parent, name), "rb") as handle:
                    found[os.path.relpath(os.path.join(parent, name), top)] = hashlib.sha256(
                        handle.read()).hexdigest()
        return found

    def write_files(self, windows_dir, files):
        for relative, data in files.items():
            self.wine.write_file(windows_dir + "\\" + relative, data)
        return self.files(windows_dir)

    # -- pages, by keyboard, read through their controls

    def controls(self):
        """(class, visible, text) of each control of the installer's window."""
        result = self.wine.run([self.helper("window_texts.exe"), SETUP_CAPTION],
                               label="window texts")
        rows = [line.split("|", 2) for line in result.stdout.splitlines() if "|" in line]
        return [(name, visible == "1", text) for name, visible, text in rows]

    def wait_for_page(self, heading):
        deadline = time.monotonic() + 60
        while not any(visible and text == heading for _, visible, text in self.controls()):
            self.assertLess(time.monotonic(), deadline, "no page " + heading)
            time.sleep(0.5)

    def start_pages(self):
        self.wine.install(SETUP, package())
        running, window = self.wine.start_for_window([SETUP], SETUP_CAPTION, debug="+msgbox",
                                                     label="setup pages")
        self.assertIsNotNone(window, "the installer's window did not appear")
        self.pages = harness.Wizard(self.wine, running, window, SETUP_CAPTION)
        self.pages.wait_page("Welcome to ZELK file manager Setup")
        self.assertEqual(self.pages.press_next(), "page")
        self.pages.wait_page("Choose Install Location")
        self.assertEqual(self.pages.press_next(), "page")
        self.pages.wait_page("Choose Start Menu Folder")
        return running, window

    @staticmethod
    def box_texts(running):
        return harness.message_box_texts(harness._read_text(running.stderr_path))

    def offer_group(self, running, window, name, refusal=None):
        """Types the name into the group field and goes on; a refusal's box
        (its text containing refusal) is answered and the page stays."""
        self.pages.type_into_field(name)
        if refusal is None:
            self.assertEqual(self.pages.press_next(), "page")
            return
        self.assertEqual(self.pages.press_next(), "box")
        self.assertIn(refusal, self.pages.answer_box())
        self.assertIn(refusal, self.box_texts(running)[-1])
        self.pages.wait_page("Choose Start Menu Folder")

    def finish_pages(self, running, window, group):
        self.offer_group(running, window, group)
        self.pages.wait_page("Completing ZELK file manager Setup", timeout=INSTALL_TIMEOUT)
        self.assertEqual(self.pages.press_next(), "ended")
        self.assertEqual(running.wait(60).exit_code, 0)

    # -- where the group goes, and who removes it

    def test_a_deployment_tools_silent_run_gives_every_user_the_group_and_any_account_removes_it(self):
        self.assertEqual(self.install_as_deployment_tool(), 0)
        self.check_installed(self.default_dir(), DEFAULT_GROUP)
        self.assertEqual(self.uninstall_as_another_account(), 0)
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)

    def test_where_every_users_programs_folder_is_the_accounts_own_the_group_is_the_accounts(self):
        # What the installer decides by: the shell's two Programs folders.
        # Made one (as where there is no common one), the group goes into
        # the account's and is recorded as register mode records it.
        self.addCleanup(self.wine.reg_add, SHELL_FOLDERS, "Common Programs",
                        COMMON_PROGRAMS_SETTING, "REG_EXPAND_SZ")
        self.wine.reg_add(SHELL_FOLDERS, "Common Programs", PROGRAMS)
        self.assertEqual(self.install_as_deployment_tool(), 0)
        self.assertEqual(self.tree(PROGRAMS + "\\" + DEFAULT_GROUP), set(SHORTCUTS))
        self.assertNotIn("CommonGroup", self.query(ENTRY_KEY)[0])
        self.assertEqual(self.query(USER_KEY, [])[0].get("Group"), ("REG_SZ", DEFAULT_GROUP))
        quiet = self.query(ENTRY_KEY)[0]["QuietUninstallString"][1]
        self.assertEqual(self.exit_code_of([quiet], "quiet uninstall"), 0)
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)

    # -- what stays

    def test_the_users_own_files_in_either_group_folder_stay(self):
        self.assertEqual(self.install_as_deployment_tool(), 0)
        common = COMMON_PROGRAMS + "\\" + DEFAULT_GROUP
        mine = PROGRAMS + r"\Mine"
        self.write_files(common, USER_FILES)
        # An account's own group of an earlier version, with its files.
        self.write_files(mine, USER_FILES)
        kept = self.files(mine)
        shutil.copyfile(self.host(common + r"\ZELK.lnk"), self.host(mine) + "/ZELK.lnk")
        self.assertEqual(self.exit_code_of([
            f'reg add "{USER_KEY}" /v Group /d Mine /f >NUL',
            '"' + self.default_dir() + r'\uninstall.exe" /S'], "quiet uninstall"), 0)
        deadline = time.monotonic() + 240
        while os.path.exists(self.host(self.default_dir())):
            self.assertLess(time.monotonic(), deadline, "the uninstall did not finish")
            time.sleep(0.5)
        self.assertEqual(self.files(common), kept)
        self.assertEqual(self.files(mine), kept)
        self.assertEqual(self.keys_present(), [])

    def test_a_link_at_or_above_every_users_programs_folder_is_not_followed(self):
        for level in (COMMON_PROGRAMS, r"C:\ProgramData"):
            with self.subTest(link=level):
                self.clean(self.product_dirs, self.groups)
                self.assertEqual(self.install_as_deployment_tool(), 0)
                # The folder moves to C:\Victim, and a link in its place leads there.
                place = self.host(level)
                victim = os.path.join(self.host("C:\\"), "Victim")
                os.rename(place, victim)
                os.symlink(victim, place)
                try:
                    group = COMMON_PROGRAMS + "\\" + DEFAULT_GROUP
                    before = self.files(group)
                    self.assertEqual(set(before), set(SHORTCUTS))
                    self.assertEqual(self.uninstall_as_another_account(), 0)
                    self.assertEqual(self.files(group), before)
                    self.assertEqual(self.keys_present(), [])
                finally:
                    os.remove(place)
                    os.rename(victim, place)

    # -- names that are not ZELK's group

    def test_a_comma_in_the_group_name(self):
        kept = {folder: self.write_files(folder + r"\Games", GAMES)
                for folder in (PROGRAMS, COMMON_PROGRAMS)}
        with self.subTest(way="an earlier Group value, silent"):
            self.wine.reg_add(USER_KEY, "Group", "Games, ZELK")
            self.assertEqual(self.install_as_deployment_tool(), 0)
            self.check_installed(self.default_dir(), DEFAULT_GROUP)
            for folder in (PROGRAMS, COMMON_PROGRAMS):
                self.assertFalse(os.path.exists(self.host(folder + r"\Games, ZELK")))
        with self.subTest(way="recorded by an earlier version, uninstalled"):
            # Its group folder goes; "[DeleteGroup(Games, ZELK)]" would have
            # deleted Games with the user's file.
            self.wine.write_file(PROGRAMS + r"\Games, ZELK\ZELK.lnk", b"lnk")
            self.assertEqual(self.exit_code_of([
                f'reg add "{USER_KEY}" /v Group /d "Games, ZELK" /f >NUL',
                '"' + self.default_dir() + r'\uninstall.exe" /S'], "quiet uninstall"), 0)
            self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)
            self.assertFalse(os.path.exists(self.host(PROGRAMS + r"\Games, ZELK")))
        with self.subTest(way="typed on the page"):
            running, window = self.start_pages()
            self.offer_group(running, window, "Games, ZELK", "cannot name the Start-menu folder")
            self.finish_pages(running, window, PAGE_GROUP)
            self.check_installed(self.default_dir(), PAGE_GROUP)
            self.assertEqual(self.uninstall_as_another_account(), 0)
            self.check_nothing_left(self.default_dir(), PAGE_GROUP)
        for folder, files in kept.items():
            self.assertEqual(self.files(folder + r"\Games"), files)

    def test_startup_and_other_existing_folders_are_not_offered_nor_taken(self):
        startup = {folder: self.files(folder + r"\StartUp") for folder in (PROGRAMS, COMMON_PROGRAMS)}
        for folder in (PROGRAMS, COMMON_PROGRAMS):
            self.assertTrue(os.path.isdir(self.host(folder + r"\StartUp")))
        os.makedirs(self.host(COMMON_PROGRAMS) + "/" + EMPTY_FOLDER)
        for value in ("StartUp", EMPTY_FOLDER):
            with self.subTest(way="an earlier Group value, silent", value=value):
                self.clean(self.product_dirs, [DEFAULT_GROUP])
                self.wine.reg_add(USER_KEY, "Group", value)
                self.assertEqual(self.install_as_deployment_tool(), 0)
                self.check_installed(self.default_dir(), DEFAULT_GROUP)
                # Named as an earlier group, it is not taken for one of ours.
                for folder in (PROGRAMS, COMMON_PROGRAMS):
                    self.assertTrue(os.path.isdir(self.host(folder + r"\StartUp")), folder)
                self.assertTrue(os.path.isdir(self.host(COMMON_PROGRAMS) + "/" + EMPTY_FOLDER))
                self.assertEqual(self.uninstall_as_another_account(), 0)
                self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)
        with self.subTest(way="the page"):
            self.clean(self.product_dirs, [DEFAULT_GROUP])
            running, window = self.start_pages()
            controls = self.controls()
            # The folders there are not listed: the list is hidden; and the
            # line under the page names ZELK.
            lists = [visible for name, visible, _ in controls
                     if name in ("ListBox", "SysListView32", "SysTreeView32")]
            self.assertEqual(lists, [False], controls)
            texts = [text for _, visible, text in controls if visible]
            self.assertIn(f"ZELK file manager {VERSION}", texts)
            self.assertFalse([t for t in texts if "Nullsoft" in t], texts)
            for name in ("StartUp", EMPTY_FOLDER):
                self.offer_group(running, window, name, "already exists and is not ZELK's")
            self.finish_pages(running, window, PAGE_GROUP)
            self.check_installed(self.default_dir(), PAGE_GROUP)
        with self.subTest(way="installed again: its own group is taken"):
            self.assertEqual(self.install_as_deployment_tool(), 0)
            self.check_installed(self.default_dir(), PAGE_GROUP)
        with self.subTest(way="StartUp recorded by an earlier version, uninstalled"):
            # Another program's shortcut there, and one of ours: StartUp is
            # the shell's, so both stay.
            others = PROGRAMS + r"\StartUp"
            theirs = self.write_files(others, {"Other.lnk": b"theirs", "ZELK.lnk": b"ours"})
            self.assertEqual(self.exit_code_of([
                f'reg add "{USER_KEY}" /v Group /d StartUp /f >NUL',
                '"' + self.default_dir() + r'\uninstall.exe" /S'], "quiet uninstall"), 0)
            self.check_nothing_left(self.default_dir(), PAGE_GROUP)
            self.assertEqual(self.files(others), theirs)
            for name in ("Other.lnk", "ZELK.lnk"):
                os.remove(self.host(others + "\\" + name))
        for folder, files in startup.items():
            self.assertTrue(os.path.isdir(self.host(folder + r"\StartUp")), folder)
            self.assertEqual(self.files(folder + r"\StartUp"), files)
        self.assertTrue(os.path.isdir(self.host(COMMON_PROGRAMS) + "/" + EMPTY_FOLDER))


if __name__ == "__main__":
    harness.main()
