"""An entry whose full path does not fit the ANSI functions' 259 bytes,
under Wine in a Japanese (932) prefix of its own, where each kana takes two
bytes: the program directory itself fits, the deepest listed file does not.
That entry can be neither looked at nor deleted: it is named in full, ZELK
stays registered, and quiet mode says 1603; nothing that is not listed is
touched, in particular not the file whose name the cut-short path would be."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from handmade import FILES_LEFT, STAYS_TEXT, HandMade  # noqa: E402
from harness import CONFIRMATION  # noqa: E402

LANG = "ja_JP.UTF-8"
TOP = "C:\\" + "\u3042" * 60                 # 60 x あ: 120 bytes in 932
PRODUCT_DIR = TOP + "\\" + "\u3044" * 59     # 59 x い: 242 bytes in all
LONG = r"Doc\ZELK-data-file-of-long-name.txt"
# What the full path would name if cut at 259 bytes: the user's.
CUT = r"Doc\ZELK-data-fi"
PRODUCT_FILES = {"zelk.exe": b"MZ", r"Doc\manual.txt": b"manual", LONG: b"ZELK's, too far"}
LIST = "zelk.exe\r\nDoc\r\nDoc\\manual.txt\r\n" + LONG + "\r\n"
USERS_FILES = {CUT: b"the user's, where a cut path leads"}
BESIDE = TOP + r"\beside.txt"                # outside the program directory


def locale_generated(lang):
    names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return lang.replace("UTF-8", "utf8") in names


class LongEntryTest(HandMade, harness.WineTestCase):

    PRODUCT_DIR = PRODUCT_DIR
    GROUP = "ZELK Long"

    @classmethod
    def setUpClass(cls):
        if not locale_generated(LANG):
            raise unittest.SkipTest(f"the locale {LANG} is not generated (scripts/setup does)")
        harness.close_session()
        # The Japanese prefix that test_codepages uses too.
        cls.wine = harness.Session("test_long_entries", prefix=harness.prefix_dir() + "-ja",
                                   lang=LANG, oem="cp932").open()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def setUp(self):
        super().setUp()
        self.addCleanup(self.wine.remove_tree, TOP)

    def install_long(self):
        self.assertEqual(self.wine.reg_value(r"HKLM\System\CurrentControlSet\Control\Nls"
                                             r"\CodePage", "ACP"), ("REG_SZ", "932"))
        # The lengths the case is about, in the ANSI page's bytes.
        self.assertEqual(len((PRODUCT_DIR + r"\uninstall.exe").encode("cp932")), 256)
        self.assertEqual(len((PRODUCT_DIR + "\\" + CUT).encode("cp932")), 259)
        self.assertGreater(len((PRODUCT_DIR + "\\" + LONG).encode("cp932")), 259)
        self.install(list_bytes=LIST.encode("cp932"), users_files=USERS_FILES,
                     product_files=PRODUCT_FILES)
        self.wine.write_file(BESIDE, b"beside")

    def check_still_installed(self):
        """Only the reachable entries went; the long one, the user's files
        and the means to run the uninstall again stay, registered."""
        self.assertEqual(self.tree(), {"uninstall.exe", "Uninstall.lst", "Doc", LONG, CUT})
        self.check_users_files(USERS_FILES)
        self.check_users_files({LONG: PRODUCT_FILES[LONG]})
        self.assertEqual(self.wine.read_file(BESIDE), b"beside")
        self.assertEqual(self.keys_present(), [harness.USER_KEY, harness.MACHINE_KEY,
                                               harness.ENTRY_KEY])
        self.assertTrue(self.group_exists(), "the group went though ZELK stays")
        self.assertIn(harness.ENTRY_NAME + "|||", self.wine.uninstaller_list())
        self.assertEqual(self.new_scripts(), [])
        self.assertEqual(self.pending(), [])

    def test_quietly_1603_and_still_registered(self):
        self.install_long()
        code, texts = self.run_with_exit_code(f'"{self.exe()}" /S', "quiet")
        self.assertEqual((code, texts), (1603, []))
        self.check_still_installed()

    def test_the_box_names_the_long_entry_in_full(self):
        self.install_long()
        running = self.start_uninstall()
        first = self.next_box()
        self.wine.press_key(first, "y")
        last = self.next_box(first)
        expected = [CONFIRMATION, FILES_LEFT + "\n\n" + PRODUCT_DIR + "\\" + LONG + "\n\n"
                    + STAYS_TEXT]
        self.assertEqual(self.box_text(), expected[1])
        self.wine.press_key(last, "Return")
        self.assertEqual(running.wait(120).exit_code, 0)
        # No Retry box: nothing holds a path that cannot be named. (The
        # trace cuts the second text short: its start is compared.)
        texts = self.boxes(running)
        self.assertEqual(len(texts), 2, texts)
        self.assertEqual(texts[0], CONFIRMATION)
        self.assertTrue(expected[1].startswith(texts[1]), texts[1])
        self.check_still_installed()


if __name__ == "__main__":
    harness.main()
