"""The user's own files in the product's folders under Wine: a folder that
stays only for them is the user's, named in the box that ends the
uninstall, never asked about again, never handed to the next start, and
ZELK goes all the same; the files themselves survive the restart byte for
byte. Also quiet mode among other words of a deployment tool's command."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from handmade import (COMPLETED, FILES_LEFT, RESTART_TEXT, RETRY_CLOSING,  # noqa: E402
                      HandMade, closing_text)
from harness import CONFIRMATION  # noqa: E402

# A note and a folder of the user's in a listed folder, and a file of the
# user's beside the program; bytes no line-end or code page conversion
# would keep.
USERS_FILES = {
    "Doc\\my notes.txt": b"my own notes\r\n\x00\xff\x81\\ line two\n",
    "Doc\\Mine\\tool.txt": b"\xfe\xfftool of mine\r",
    "my settings.ini": b"[mine]\r\nkeep=1\r\n\x1a",
}
NOTE_ONLY = {"Doc\\my notes.txt": USERS_FILES["Doc\\my notes.txt"]}


class UsersFilesTest(HandMade, harness.WineTestCase):

    PRODUCT_DIR = r"C:\Program Files\Zelk Users"
    GROUP = "ZELK Users"

    def scheduled(self, windows95):
        """What the next start is to delete in or under the program
        directory: WININIT.INI's lines (8.3 forms) or the session manager's."""
        if windows95:
            return self.under(self.wininit_paths(), self.short_path(self.product_dir))
        return self.under(self.pending(), self.product_dir)

    def expected_scheduled(self, windows95, relatives):
        """The given entries as the scheduling names them (call while they exist)."""
        paths = [self.product_dir + "\\" + relative for relative in relatives]
        return [self.short_path(p) for p in paths] if windows95 else paths

    def quietly(self, expected_code):
        """/S through the executable: its whole exit code, and no box."""
        code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet")
        self.assertEqual((code, texts), (expected_code, []))

    # -- the user's files, nothing of ZELK's in use

    def users_files_are_kept(self, windows95, quiet):
        self.install(users_files=USERS_FILES)
        if windows95:
            self.wine.set_windows_version("win95")
        net = self.expected_scheduled(windows95, ["uninstall.exe"])
        closing = closing_text(COMPLETED, [self.product_dir + r"\Doc", self.product_dir])
        if quiet:
            self.quietly(0)
        else:
            running = self.start_uninstall()
            first = self.next_box()
            self.assertEqual(self.box_texts_until(running, 1), [CONFIRMATION])
            self.wine.press_key(first, "y")
            last = self.next_box(first)
            texts = self.box_texts_until(running, 2)
            # No Retry box came between: the closing box is the second.
            self.assertEqual(len(texts), 2, texts)
            self.assertEqual(texts[1].rstrip("\n"), closing)
            self.wine.press_key(last, "Return")
            self.assertEqual(running.wait(120).exit_code, 0)
            self.assertEqual(len(self.boxes(running)), 2, self.boxes(running))
        self.wait_for_self_removal()
        self.assertEqual(self.keys_present(), [])
        self.assertFalse(self.group_exists(), "the group stayed")
        # Only the executable is handed to the next start: neither the
        # folder with the user's note nor the program directory.
        self.assertEqual([p.lower() for p in self.scheduled(windows95)],
                         [p.lower() for p in net])
        self.check_only_users_files_left(USERS_FILES)
        self.next_start()
        self.check_only_users_files_left(USERS_FILES)
        self.assertEqual(self.new_private_directories(), set())

    def test_kept_on_the_nt_family_with_boxes(self):
        self.users_files_are_kept(windows95=False, quiet=False)

    def test_kept_on_the_nt_family_quietly(self):
        self.users_files_are_kept(windows95=False, quiet=True)

    def test_kept_on_the_windows_95_family_with_boxes(self):
        self.users_files_are_kept(windows95=True, quiet=False)

    def test_kept_on_the_windows_95_family_quietly(self):
        self.users_files_are_kept(windows95=True, quiet=True)

    # -- the user's note, and ZELK running

    def kept_while_zelk_runs(self, windows95, quiet):
        self.install(users_files=NOTE_ONLY)
        if windows95:
            self.wine.set_windows_version("win95")
        # zelk.exe is listed twice; this executable is the safety net's.
        held = self.expected_scheduled(windows95, ["zelk.exe", "uninstall.exe"])
        self.start_zelk()
        retry = (FILES_LEFT + "\n\n" + self.product_dir + "\\zelk.exe\n\n" + RETRY_CLOSING)
        closing = closing_text(RESTART_TEXT, [self.product_dir + r"\Doc", self.product_dir])
        if quiet:
            self.quietly(3010)
        else:
            running = self.start_uninstall()
            first = self.next_box()
            self.wine.press_key(first, "y")
            second = self.next_box(first)
            texts = self.box_texts_until(running, 2)
            # The programs' box names zelk.exe only: the note is nobody's
            # to close.
            self.assertEqual(texts, [CONFIRMATION, retry])
            self.wine.press_key(second, "Escape")
            last = self.next_box(second)
            texts = self.box_texts_until(running, 3)
            self.assertEqual(len(texts), 3, texts)
            self.assertEqual(texts[2].rstrip("\n"), closing)
            self.wine.press_key(last, "Return")
            self.assertEqual(running.wait(120).exit_code, 0)
            self.assertEqual(len(self.boxes(running)), 3, self.boxes(running))
        self.wait_for_self_removal()
        self.assertEqual(self.keys_present(), [])
        self.assertFalse(self.group_exists(), "the group stayed")
        scheduled = [p.lower() for p in self.scheduled(windows95)]
        self.assertEqual(set(scheduled), {p.lower() for p in held}, scheduled)
        self.assertEqual(self.tree(), {"zelk.exe", "Doc", "Doc\\my notes.txt"})
        # The restart ends zelk.exe, then deletes it.
        self.next_start()
        self.check_only_users_files_left(NOTE_ONLY)
        self.assertEqual(self.new_private_directories(), set())

    def test_zelk_running_on_the_nt_family_with_boxes(self):
        self.kept_while_zelk_runs(windows95=False, quiet=False)

    def test_zelk_running_on_the_nt_family_quietly(self):
        self.kept_while_zelk_runs(windows95=False, quiet=True)

    def test_zelk_running_on_the_windows_95_family_with_boxes(self):
        self.kept_while_zelk_runs(windows95=True, quiet=False)

    def test_zelk_running_on_the_windows_95_family_quietly(self):
        self.kept_while_zelk_runs(windows95=True, quiet=True)

    # -- quiet mode among a deployment tool's words

    def test_quiet_mode_among_other_words(self):
        for words in ("/S /norestart", "/norestart /S"):
            with self.subTest(words=words):
                self.install()
                code, texts = self.run_with_exit_code(f'"{self.exe()}" {words}', words)
                self.assertEqual((code, texts), (0, []))
                self.wait_for(lambda: not self.exists() and not self.new_scripts(),
                              what="the product and its script gone")
                self.assertEqual(self.keys_present(), [])
                self.assertFalse(self.group_exists(), "the group stayed")

    def test_quiet_mode_only_as_a_word_of_its_own(self):
        # "/S/norestart" is one word: not quiet, so the question comes;
        # No leaves everything as it was.
        self.install()
        running = self.wine.start([self.exe(), "/S/norestart"], debug="+msgbox",
                                  label="not quiet")
        question = self.next_box()
        self.wine.press_key(question, "n")
        self.assertEqual(running.wait(120).exit_code, 0)
        self.assertEqual(self.boxes(running), [CONFIRMATION])
        self.assertTrue(self.registered())
        for relative in harness.SAMPLE_FILES + ["uninstall.exe", "Uninstall.lst"]:
            self.assertTrue(self.exists(relative), relative)


if __name__ == "__main__":
    harness.main()
