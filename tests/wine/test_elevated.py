"""The self-removal of the real uninstall.exe when it runs with administrator
rights. Wine gives every process a full, elevated administrator token, so
under Wine the elevated path is the one every uninstallation takes: a new
private directory under the system's Temp, the system's own cmd.exe with /D /V:OFF,
and a last line that removes the directory as well. Windows 95 mode shows
the other path, the user's temporary directory and %COMSPEC%. That the
directory's access list keeps other Windows users out is not shown here:
Wine does not enforce access lists (the host tests check the descriptor
handed over); it only maps this one onto the Unix permissions."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (CONFIRMATION, ENTRY_KEY, ENTRY_NAME, SCRIPT_NAME,  # noqa: E402
                     SESSION_MANAGER, SYSTEM_TEMP, TITLE, USER_KEY, USER_SCRIPT)

SYSTEM_CMD = r"C:\windows\system32\cmd.exe"
PRODUCT_DIR = r"C:\Program Files\Zelk Elevated"
EXE = PRODUCT_DIR + r"\uninstall.exe"
GROUP = "ZELK Elevated"
TOOLS = r"C:\zelk-elevated"
MARKER_DIR = TOOLS + r"\marker"
MARKER = MARKER_DIR + r"\leave_mark.exe"
MARK = MARKER_DIR + r"\Zelk.ran"
SELF_REMOVAL_TIMEOUT = 240
# A relayed call's text arguments, e.g. 0060f750 "C:\\windows\\..."
_RELAY_TEXT = re.compile(r'(?:^|,)(?:[0-9a-f]{8} (L?"(?:[^"\\]|\\.)*")|([0-9a-f]{8}))(?=,|$)')


def relay_arguments(arguments):
    """A relayed call's arguments: the text of each string argument, the
    hexadecimal number of each other one."""
    return [harness.decode_debugstr(m.group(1)) if m.group(1) else int(m.group(2), 16)
            for m in _RELAY_TEXT.finditer(arguments)]


def specified_script(module, directory, script, last_line):
    attempt = f'del "{module}"\r\nrd "{directory}"\r\nif not exist "{module}" goto done\r\n'
    return (f'"{module}" wait\r\n' + attempt * 5 +
            f':done\r\nif exist "{module}" "{module}" Warning\r\n' + last_line).encode("ascii")


class ElevatedTest(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        self.wine.clear_windows_version()
        self.wine.remove_product(PRODUCT_DIR, TOOLS, keys=(USER_KEY, ENTRY_KEY))

    # -- the product and the places the self-removal may use

    def install(self):
        self.wine.install(EXE)
        self.wine.write_sample_product(PRODUCT_DIR, harness.SAMPLE_LIST)
        result = self.wine.run([EXE, "register"] + GROUP.split(" "), label="register")
        self.assertEqual(result.exit_code, 0)
        self.assertIsNotNone(self.wine.reg_query(ENTRY_KEY), "register mode made no entry")

    def install_marker(self):
        self.wine.install(MARKER, os.path.join(harness.windows_build_dir(), "tests", "windows",
                                               "leave_mark.exe"))

    def exists(self, windows_path):
        return os.path.exists(self.wine.unix_path(windows_path))

    def pending_deletions(self):
        value = self.wine.reg_value(SESSION_MANAGER, "PendingFileRenameOperations")
        if value is None:
            return []
        # Each deletion is a name and an empty target.
        return [entry for entry in value[1].split("\\0") if entry]

    # -- running it

    def start_with_comspec(self, comspec, debug="+msgbox"):
        """Starts the uninstall from a batch file that first sets COMSPEC,
        as a user's own environment may."""
        batch = TOOLS + r"\start.bat"
        self.wine.write_file(batch, f'set COMSPEC={comspec}\r\n"{EXE}"\r\n'.encode("ascii"))
        return self.wine.start(["cmd", "/c", batch], debug=debug, label="uninstall from batch")

    def confirm(self, running):
        window = self.wine.wait_for_window(TITLE, timeout=120, running=running)
        self.assertIsNotNone(window, "no box captioned " + TITLE)
        self.wine.press_key(window, "y")
        running.wait(120)

    def wait_for(self, condition, what, timeout=SELF_REMOVAL_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.assertEqual(self.wine.find_windows(TITLE), [], "a box appeared")
            if condition():
                return
            time.sleep(0.5)
        self.fail(f"{what} not within {timeout} s")

    def wait_for_self_removal(self):
        self.wait_for(lambda: not self.exists(PRODUCT_DIR) and not self.wine.scripts_left(),
                      "the self-removal")

    # -- cases

    def test_through_add_remove_programs_a_private_directory_and_the_systems_cmd(self):
        self.install()
        before = self.wine.private_directories()
        calls = ["KERNEL32.CreateDirectoryA", "KERNEL32.CreateFileA", "KERNEL32.MoveFileExA",
                 "KERNEL32.CreateProcessA", "KERNEL32.DeleteFileW", "KERNEL32.RemoveDirectoryW"]
        with self.wine.relay_only(calls):
            running = self.wine.start(["uninstaller", "--remove", ENTRY_NAME],
                                      debug="+relay,+msgbox", label="uninstall")
            self.confirm(running)
            self.wait_for_self_removal()
        made = sorted(set(self.wine.private_directories()) - set(before))
        self.assertEqual(len(made), 1, made)
        directory = rf"{SYSTEM_TEMP}\{made[0]}"
        script = directory + "\\" + SCRIPT_NAME

        stderr = harness._read_text(running.stderr_path)
        self.assertEqual(harness.message_box_texts(stderr), [CONFIRMATION])
        self.assertEqual([relay_arguments(a)[0] for a in harness.relayed_calls(
            stderr, "KERNEL32.CreateDirectoryA")], [directory])
        # Created new, shared with nobody while it is written.
        created = [relay_arguments(a) for a in harness.relayed_calls(stderr, "KERNEL32.CreateFileA")]
        self.assertIn([script, 0x40000000, 0, 0, 1, 0x80, 0], created)
        self.assertEqual([relay_arguments(a) for a in harness.relayed_calls(
            stderr, "KERNEL32.MoveFileExA")],
            # The private directory with its script; then, as the safety net
            # for a script cut short, what the script deletes.
            [[script, 0, 4], [directory, 0, 4], [EXE, 0, 4], [PRODUCT_DIR, 0, 4]])
        launches = [relay_arguments(a) for a in harness.relayed_calls(
            stderr, "KERNEL32.CreateProcessA")]
        self.assertEqual([launch[:2] for launch in launches],
                         [[SYSTEM_CMD, f'"{SYSTEM_CMD}" /D /V:OFF /c ""{script}""']])
        # The last line, run by the command processor: the script goes; the
        # directory cannot, as Wine's cmd still holds the script open.
        self.wait_for(lambda: directory in [relay_arguments(a)[0] for a in harness.relayed_calls(
            harness._read_text(running.stderr_path), "KERNEL32.RemoveDirectoryW")],
            "the last line's rd", timeout=60)
        stderr = harness._read_text(running.stderr_path)
        deleted = [relay_arguments(a)[0].lower() for a in harness.relayed_calls(
            stderr, "KERNEL32.DeleteFileW")]
        self.assertIn(script.lower(), deleted)
        self.assertEqual(os.listdir(self.wine.unix_path(directory)), [])
        # Wine keeps the access list to itself, but maps it onto the Unix
        # permissions: nothing for other users, unlike a directory made
        # without one.
        self.assertEqual(os.stat(self.wine.unix_path(directory)).st_mode & 0o007, 0)
        plain = TOOLS + r"\plain"
        self.wine.run(["cmd", "/c", "mkdir", plain], label="mkdir")
        self.assertNotEqual(os.stat(self.wine.unix_path(plain)).st_mode & 0o005, 0)

        # Its deletion waits for the next start of Windows; a new Wine
        # session carries it out.
        pending = self.pending_deletions()
        self.assertIn("\\??\\" + script, pending)
        self.assertEqual(pending.index("\\??\\" + directory),
                         pending.index("\\??\\" + script) + 1, pending)
        harness.kill_wineserver(self.wine.prefix)
        self.assertEqual(self.wine.run(["cmd", "/c", "exit"], label="new session",
                                       timeout=harness.FIRST_START_TIMEOUT).exit_code, 0)
        self.assertFalse(self.exists(directory), "the directory outlived a new session")
        self.assertNotIn("\\??\\" + directory, self.pending_deletions())
        self.assertFalse(self.exists(USER_SCRIPT))

    def test_a_comspec_of_the_users_choice_is_never_run(self):
        self.install()
        self.install_marker()
        running = self.start_with_comspec(MARKER)
        self.confirm(running)
        self.wait_for_self_removal()
        self.assertFalse(self.exists(MARK), "the program that COMSPEC names was run")

    def test_a_script_planted_in_the_users_temporary_directory_is_left_alone(self):
        self.install()
        planted = f"@echo planted> {TOOLS}\\planted.txt\r\n".encode("ascii")
        self.wine.write_file(USER_SCRIPT, planted)
        self.wine.write_file(TOOLS + r"\keep", b"")
        running = self.wine.start(["uninstaller", "--remove", ENTRY_NAME], debug="+msgbox",
                                  label="uninstall")
        self.confirm(running)
        self.wait_for(lambda: not self.exists(PRODUCT_DIR), "the self-removal")
        self.assertEqual(self.wine.read_file(USER_SCRIPT), planted)
        self.assertFalse(self.exists(TOOLS + r"\planted.txt"), "the planted script ran")

    def test_windows_95_mode_keeps_the_users_temporary_directory_and_comspec(self):
        # The marker stands in for the command processor: it shows the
        # command line it was given, and leaves the script as written.
        self.install()
        self.install_marker()
        self.wine.set_windows_version("win95")
        before = self.wine.private_directories()
        with self.wine.relay_only(["KERNEL32.CreateProcessA"]):
            running = self.start_with_comspec(MARKER, debug="+relay,+msgbox")
            self.confirm(running)
            self.wait_for(lambda: self.exists(MARK), "the marker's run", timeout=120)

        command_line = f'{MARKER} /c ""{USER_SCRIPT}""'
        self.assertEqual(self.wine.read_file(MARK), command_line.encode("ascii"))
        launches = [relay_arguments(a) for a in harness.relayed_calls(
            harness._read_text(running.stderr_path), "KERNEL32.CreateProcessA")]
        ours = [launch for launch in launches if launch[1] == command_line]
        self.assertEqual(len(ours), 1, launches)
        self.assertEqual(ours[0][0], 0, "an application name was given")
        self.assertEqual(ours[0][5], 8, "not started detached")
        self.assertEqual(self.wine.read_file(USER_SCRIPT),
                         specified_script(EXE, PRODUCT_DIR, USER_SCRIPT, f'del "{USER_SCRIPT}"'))
        self.assertEqual(self.wine.private_directories(), before)
        self.assertTrue(self.exists(EXE))


if __name__ == "__main__":
    harness.main()
