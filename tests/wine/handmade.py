"""The sample product installed by hand (files copied, the list written,
`uninstall.exe register GROUP`), and what the uninstall cases ask of it:
boxes answered by keys, exit codes read inside Windows, what is scheduled
for the next start, and the next start itself (a new Wine session, then
wineboot). A mixin for harness.WineTestCase; not a test file itself."""

import os
import re
import time

import harness
from harness import (ENTRY_KEY, ENTRY_NAME, MACHINE_KEY, PROGRAMS, SESSION_MANAGER, TITLE,
                     USER_KEY)

SELF_REMOVAL_TIMEOUT = 240
HELPERS = r"C:\zelk-tools"
WININIT = r"C:\windows\wininit.ini"
PENDING = "PendingFileRenameOperations"
COMPLETED = "Uninstall completed"
RESTART_TEXT = ("Uninstall completed. The files still in use will be removed when "
                "Windows restarts.")
KEPT_HEADER = "These folders hold files that are not ZELK's and were kept:"
STAYS_TEXT = "ZELK is still installed. Close or delete these, then run the uninstall again."
FILES_LEFT = "These files of ZELK could not be removed:"
RETRY_CLOSING = "Close the programs that use them, then choose Retry."


def closing_text(first, kept):
    """The box that ends the uninstall when folders were kept for the
    user's files; its last line feed is not part of what is shown."""
    return first + "\n\n" + KEPT_HEADER + "\n" + "\n".join(kept)


class HandMade:
    """Needs PRODUCT_DIR and GROUP on the class."""

    PRODUCT_DIR = None
    GROUP = None

    def setUp(self):
        super().setUp()
        self.product_dir = self.PRODUCT_DIR
        self.zelk_started = False
        self.clean()
        self.addCleanup(self.clean)
        # The self-removal's private directories of other runs are not this
        # case's; those of this case go with it, whatever it found, so that
        # no other test file finds them in the shared prefix.
        self.private_before = set(self.wine.private_directories())
        self.addCleanup(self.remove_new_private_directories)
        # What this case schedules, and nothing an earlier run did: that
        # goes at a restart first.
        if self.wine.reg_value(SESSION_MANAGER, PENDING) is not None:
            self.next_start()

    def clean(self):
        self.wine.stop_started()
        if self.zelk_started:
            # Started through the shell, it is no process of ours to stop.
            self.wine.run(["taskkill", "/f", "/im", "zelk.exe"], label="taskkill")
            self.zelk_started = False
        self.wine.remove_product(self.product_dir, PROGRAMS + "\\" + self.GROUP)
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

    def install(self, list_bytes=harness.SAMPLE_LIST, users_files=None, product_files=None):
        """The sample product (or the given files {relative path: bytes}),
        its group and registration; then the user's own files {relative
        path: bytes} in the program directory."""
        self.wine.install(self.exe())
        if product_files is None:
            self.wine.write_sample_product(self.product_dir, list_bytes)
        else:
            for relative, data in product_files.items():
                self.wine.write_file(self.product_dir + "\\" + relative, data)
            self.wine.write_file(self.product_dir + r"\Uninstall.lst", list_bytes)
        self.wine.write_group(self.GROUP)
        # Through a batch line in the OEM page: a name past ASCII does not
        # cross Wine's own command line intact.
        result = self.wine.run_line(f'"{self.exe()}" register {self.GROUP}', label="register",
                                    encoding=self.batch_encoding())
        self.assertEqual(result.exit_code, 0)
        self.wine.reg_add(MACHINE_KEY, "Probe", "machine")
        self.assertTrue(self.registered())
        for relative, data in (users_files or {}).items():
            self.wine.write_file(self.product_dir + "\\" + relative, data)

    def new_private_directories(self):
        return set(self.wine.private_directories()) - self.private_before

    def remove_new_private_directories(self):
        for name in self.new_private_directories():
            self.wine.remove_tree(harness.SYSTEM_TEMP + "\\" + name)

    def new_scripts(self):
        """Self-removal scripts left, but for those in other runs' directories."""
        return [script for script in self.wine.scripts_left()
                if not any("\\" + name + "\\" in script for name in self.private_before)]

    def tree(self, top=None):
        """Relative paths (with backslashes) of everything under a directory."""
        top = top or self.path()
        found = set()
        for parent, dirs, names in os.walk(top):
            rel = os.path.relpath(parent, top)
            prefix = "" if rel == "." else rel.replace("/", "\\") + "\\"
            found.update(prefix + name for name in dirs + names)
        return found

    def registered(self):
        return all(self.wine.reg_query(key) is not None
                   for key in (USER_KEY, MACHINE_KEY, ENTRY_KEY))

    def keys_present(self):
        return [key for key in (USER_KEY, MACHINE_KEY, ENTRY_KEY)
                if self.wine.reg_query(key) is not None]

    def group_exists(self):
        return os.path.exists(self.wine.unix_path(PROGRAMS + "\\" + self.GROUP))

    def check_users_files(self, users_files):
        for relative, data in users_files.items():
            with open(self.path(relative), "rb") as handle:
                self.assertEqual(handle.read(), data, relative)

    def check_only_users_files_left(self, users_files):
        """The program directory holds the user's files, their folders, and
        nothing else; nothing of ZELK's is registered or in the menu."""
        folders = set()
        for relative in users_files:
            parts = relative.split("\\")[:-1]
            folders.update("\\".join(parts[:i]) for i in range(1, len(parts) + 1))
        self.assertEqual(self.tree(), set(users_files) | folders)
        self.check_users_files(users_files)
        self.assertEqual(self.keys_present(), [])
        self.assertFalse(self.group_exists(), "the group stayed")
        self.assertEqual(self.new_scripts(), [])

    # -- ZELK itself, as a user runs it: current directory the program directory

    def start_zelk(self):
        """From a real shortcut in the group, as a user starts it."""
        tool = HELPERS + r"\make_shortcut.exe"
        self.wine.install(tool, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                             "make_shortcut.exe"))
        link = PROGRAMS + "\\" + self.GROUP + r"\ZELK.lnk"
        made = self.wine.run([tool, link, self.product_dir + r"\zelk.exe", self.product_dir],
                             label="shortcut")
        self.assertEqual(made.exit_code, 0, "no shortcut made")
        self.zelk_started = True
        self.wine.run(["start", link], label="zelk")
        window = self.wine.wait_for_window("ZELK")
        self.assertIsNotNone(window, "zelk.exe shows no window")
        return window

    # -- the uninstall and its boxes

    def start_uninstall(self, through_control_panel=True, debug="+msgbox"):
        command = (["uninstaller", "--remove", ENTRY_NAME] if through_control_panel
                   else [self.exe()])
        return self.wine.start(command, debug=debug, label="uninstall")

    def next_box(self, previous=None, timeout=120):
        if previous is not None:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and previous in self.wine.find_windows(TITLE):
                time.sleep(0.3)
        window = self.wine.wait_for_window(TITLE, timeout=timeout)
        self.assertIsNotNone(window, "no box captioned " + TITLE)
        time.sleep(0.5)  # a Retry/Cancel box takes its keys only once drawn
        return window

    def boxes(self, running):
        return harness.message_box_texts(harness._read_text(running.stderr_path))

    def box_texts_until(self, running, count, timeout=60):
        """The texts of the boxes shown so far, once there are count of them
        (the trace line comes as the box opens)."""
        deadline = time.monotonic() + timeout
        while True:
            texts = self.boxes(running)
            if len(texts) >= count or time.monotonic() > deadline:
                return texts
            time.sleep(0.2)

    def box_text(self, caption=TITLE):
        """The whole text of the box up now, read from its control: Wine's
        trace cuts a long one short."""
        helper = HELPERS + r"\box_text.exe"
        self.wine.install(helper, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                               "box_text.exe"))
        result = self.wine.run([helper, caption], label="box text")
        self.assertEqual(result.exit_code, 0, "no box captioned " + caption)
        with open(result.stdout_path, "rb") as handle:
            return handle.read().decode("utf-8")

    def wait_for(self, condition, timeout=SELF_REMOVAL_TIMEOUT, what="the condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.5)
        self.fail(f"{what}: not within {timeout} s")

    def wait_for_self_removal(self):
        """uninstall.exe gone and no script left anywhere."""
        self.wait_for(lambda: not self.exists("uninstall.exe") and not self.new_scripts(),
                      what="uninstall.exe and its script gone")

    def batch_encoding(self):
        """The command processor reads batch files in the OEM page."""
        return "ascii" if self.wine.oem == "utf-8" else self.wine.oem

    def run_with_exit_code(self, line, label):
        """The whole exit code of a command line, read inside Windows, and
        the texts of the boxes it showed."""
        helper = HELPERS + r"\exit_code.exe"
        self.wine.install(helper, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                               "exit_code.exe"))
        script = HELPERS + r"\run.bat"
        self.wine.write_file(script, f'@"{helper}" {line}\r\n'.encode(self.batch_encoding()))
        result = self.wine.run(["cmd", "/c", script], debug="+msgbox", label=label)
        match = re.search(r"exit (\d+)", result.stdout)
        self.assertIsNotNone(match, result.stdout)
        return int(match.group(1)), harness.message_box_texts(result.stderr)

    # -- the next start

    def pending(self):
        """The paths PendingFileRenameOperations asks to delete, in order,
        without their \\??\\ prefix (every one here is a deletion)."""
        values = self.wine.reg_export(SESSION_MANAGER).get(SESSION_MANAGER, {})
        kind, data = values.get(PENDING, ("hex(7)", b""))
        self.assertEqual(kind, "hex(7)")
        items = data.decode("utf-16-le").split("\0")
        # Pairs of source and target; the list ends in an empty string.
        paths = []
        for source, target in zip(items[0::2], items[1::2]):
            if not source:
                break
            self.assertEqual(target, "", f"a rename, not a deletion: {source} -> {target}")
            paths.append(source[4:] if source.startswith("\\??\\") else source)
        return paths

    def wininit_paths(self):
        """The paths of WININIT.INI's NUL= lines, in order."""
        path = self.wine.unix_path(WININIT)
        if not os.path.exists(path):
            return []
        lines = self.wine.read_file(WININIT).decode("ascii").split("\r\n")
        return [line[4:] for line in lines if line.upper().startswith("NUL=")]

    def short_path(self, windows_path):
        """The 8.3 form of an existing path, as GetShortPathNameA gives it."""
        helper = HELPERS + r"\short_path.exe"
        self.wine.install(helper, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                               "short_path.exe"))
        result = self.wine.run([helper, windows_path], label="short path")
        self.assertEqual(result.exit_code, 0, "no short form of " + windows_path)
        return result.stdout.strip()

    def under(self, paths, directory):
        """Those of paths that are the directory or lie under it."""
        folded = directory.lower()
        return [p for p in paths if p.lower() == folded or p.lower().startswith(folded + "\\")]

    def next_start(self):
        """A new Wine session and its start-up, which carries out what was
        scheduled for it; the session's programs end as at a restart."""
        self.zelk_started = False
        self.wine.restart_wine()
        self.wine.run(["wineboot"], timeout=harness.FIRST_START_TIMEOUT, label="wineboot")
