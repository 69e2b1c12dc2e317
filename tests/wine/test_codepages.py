"""The product under Wine where the ANSI code page is a double-byte one: a
Japanese (932) and a Chinese (936) prefix of their own, beside the shared
one (Wine takes both code pages from LANG). Names whose second byte is
0x5C ("\\") or 0x7C ("|"): 表 ソ 能 ポ in 932, 乗 億 in 936."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_lifecycle  # noqa: E402
from harness import ENTRY_KEY, ENTRY_NAME, PROGRAMS, USER_KEY  # noqa: E402
from test_lifecycle import (COMMON_PROGRAMS, DEFAULT_GROUP, INSTALL_TIMEOUT, SETUP,  # noqa: E402
                            SETUP_CAPTION, WINDOWS95_FILES, WORKING_FILES, LifeCycle, stage,
                            staged_tree)

ROOT = test_lifecycle.ROOT
NLS = r"HKLM\System\CurrentControlSet\Control\Nls\CodePage"


def locale_generated(lang):
    names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return lang.replace("UTF-8", "utf8") in names


class CodePageSession:
    """Opens a session on a prefix of its own for the locale LANG."""

    LANG = None
    OEM = None  # Python's name of the page, the ANSI and the OEM one here
    SUFFIX = None

    @classmethod
    def setUpClass(cls):
        if not locale_generated(cls.LANG):
            raise unittest.SkipTest(f"the locale {cls.LANG} is not generated (scripts/setup does)")
        harness.close_session()
        cls.wine = harness.Session("test_codepages-" + cls.SUFFIX,
                                   prefix=harness.prefix_dir() + "-" + cls.SUFFIX,
                                   lang=cls.LANG, oem=cls.OEM).open()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def check_code_pages(self, page):
        found = self.wine.reg_query(NLS)
        self.assertIsNotNone(found, "no code page key")
        self.assertEqual(found[0].get("ACP"), ("REG_SZ", page))
        self.assertEqual(found[0].get("OEMCP"), ("REG_SZ", page))


class Chinese936Test(CodePageSession, LifeCycle, harness.WineTestCase):
    """uninstall.exe alone, registered and removed through Add/Remove Programs."""

    LANG = "zh_CN.UTF-8"
    OEM = "cp936"
    SUFFIX = "zh"

    def test_names_with_second_bytes_backslash_and_bar(self):
        self.check_code_pages("936")
        product_dir = "C:\\\u4e57\u5104 100%"   # 乗億 100%
        decoy_dir = "C:\\\u4e57\u5104 100"       # where a lone "%" would lead
        group = "\u5104\u4e57"                   # 億乗
        self.addCleanup(lambda: self.clean([product_dir, decoy_dir], [group]))
        self.clean([product_dir, decoy_dir], [group])
        files = {"zelk.exe": b"MZ", "\u4e57\\\u5104.txt": b"a", "\u5104\u4e57.txt": b"b",
                 "\u4e57\\\u4e57\u5104\\x.txt": b"c"}
        for relative, data in files.items():
            self.wine.write_file(product_dir + "\\" + relative, data)
        self.wine.write_file(decoy_dir + r"\uninstall.exe", b"the user's")
        self.wine.write_file(decoy_dir + "\\\u4e57\\\u5104.txt", b"the user's")
        listed = ["zelk.exe", "\u4e57\\\u5104.txt", "\u4e57\\\u4e57\u5104\\x.txt",
                  "\u4e57\\\u4e57\u5104", "\u4e57", "\u5104\u4e57.txt"]
        self.wine.write_file(product_dir + r"\Uninstall.lst",
                             b"".join(e.encode("cp936") + b"\r\n" for e in listed))
        self.wine.install(product_dir + r"\uninstall.exe")
        self.wine.write_group(group)
        # A batch line: "%" doubled.
        program = product_dir.replace("%", "%%") + r"\uninstall.exe"
        result = self.wine.run_line(f'"{program}" register {group}', encoding="cp936",
                                    label="register")
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.query(USER_KEY, [])[0].get("Group"), ("REG_SZ", group))
        kind, command = self.query(ENTRY_KEY)[0]["UninstallString"]
        self.assertEqual(command.strip('"'), product_dir + r"\uninstall.exe")

        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, group)
        self.assertEqual(self.wine.read_file(decoy_dir + r"\uninstall.exe"), b"the user's")
        self.assertEqual(self.wine.read_file(decoy_dir + "\\\u4e57\\\u5104.txt"), b"the user's")


def package_for(staged, codepage, name):
    """scripts/package --codepage N into a build directory of its own."""
    build = os.path.join(test_lifecycle.build_dir(), "package-tests", name)
    if not os.path.isfile(test_lifecycle.list_tool()):
        raise unittest.SkipTest("zelk-list is not built: scripts/package cannot run")
    for part in ("windows", "host"):
        link = os.path.join(build, part)
        if not os.path.exists(link):
            os.makedirs(build, exist_ok=True)
            os.symlink(os.path.join(test_lifecycle.build_dir(), part), link)
    env = dict(os.environ, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
    result = subprocess.run([os.path.join(ROOT, "scripts", "package"), "--unreleased",
                             "--codepage", str(codepage), staged], env=env,
                            capture_output=True, timeout=300)
    if result.returncode != 0:
        raise harness.HarnessError("scripts/package failed:\n"
                                   + result.stderr.decode("utf-8", "replace"))
    return os.path.join(build, "package", "ZelkSetup.exe")


# A staged product whose names hold second bytes 0x5C and 0x7C in 932.
JAPANESE_PRODUCT = {"zelk.exe": b"MZ", "Read me.txt": b"r",
                    "\u4e88\u5b9a\u8868\\\u80fd\u529b.txt": b"a",   # 予定表\能力.txt
                    "\u30bd\\\u30dd.txt": b"b",                     # ソ\ポ.txt
                    "\u8868.txt": b"c"}                             # 表.txt


class Japanese932Test(CodePageSession, LifeCycle, harness.WineTestCase):
    """The life cycle of a package built for code page 932."""

    LANG = "ja_JP.UTF-8"
    OEM = "cp932"
    SUFFIX = "ja"

    def setUp(self):
        super().setUp()
        self.staged = stage(self, JAPANESE_PRODUCT)
        self.product_dirs = [self.default_dir()]
        self.groups = [DEFAULT_GROUP]
        self.addCleanup(lambda: self.clean(self.product_dirs, self.groups))
        self.clean(self.product_dirs, self.groups)

    def check_list(self, product_dir, group, staged=None, made=None):
        """The installed tree and its list: in code page 932, byte for byte
        what zelk-list made for 932 (made: that file), after the names the installer and
        register mode may add."""
        staged = staged or self.staged
        files, directories = staged_tree(staged)
        expected = files | directories
        self.assertEqual(self.tree(product_dir), expected | {"uninstall.exe", "Uninstall.lst"})
        data = self.wine.read_file(product_dir + r"\Uninstall.lst")
        self.assertTrue(data.endswith(b"\r\n"))
        if made:
            with open(made, "rb") as handle:
                self.assertEqual(data, "".join(n + "\r\n" for n in WORKING_FILES + WINDOWS95_FILES)
                                 .encode("ascii") + handle.read())
        entries = [line.decode("cp932") for line in data[:-2].split(b"\r\n")]
        self.assertEqual(sorted(entries),
                         sorted(expected | set(WINDOWS95_FILES) | set(WORKING_FILES)))
        check = subprocess.run([test_lifecycle.list_tool(), "check", "--codepage", "932",
                                self.host(product_dir + r"\Uninstall.lst"),
                                self.host(product_dir)], capture_output=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout.decode("utf-8", "replace"))
        self.assertEqual(self.query(ENTRY_KEY)[0].get("CommonGroup"), ("REG_SZ", group))
        listing = self.wine.uninstaller_list()
        self.assertIn(ENTRY_NAME + "|||", listing)

    def test_silent_install_and_removal(self):
        self.check_code_pages("932")
        setup = package_for(self.staged, 932, "cp932")
        self.wine.install(SETUP, setup)
        result = self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT, label="setup /S")
        self.assertEqual(result.exit_code, 0)
        self.check_list(self.default_dir(), DEFAULT_GROUP,
                        made=os.path.join(os.path.dirname(setup), "pages", "932.lst"))
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)

    def test_through_the_pages_and_removal(self):
        product_dir = self.PROGRAM_FILES + r"\ZELK Pages"
        group = "ZELK Pages"
        self.product_dirs.append(product_dir)
        self.groups.append(group)
        self.clean(self.product_dirs, self.groups)
        self.install_through_pages(product_dir, group,
                                   setup=package_for(self.staged, 932, "cp932"))
        self.check_list(product_dir, group)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, group)

    def test_a_package_for_1252_is_refused_where_a_name_has_no_form(self):
        # The sample product's "Key Maps\Éditeur.txt" has none in 932: best
        # fit would list "Editeur.txt", which the uninstall would delete.
        self.wine.install(SETUP, test_lifecycle.package())
        expected = ("ZELK cannot be installed here: the file Key Maps\\\u00c9diteur.txt cannot "
                    "be named in this computer's ANSI code page 932, in which the uninstaller "
                    "reads its list of files. This package was made for code page 1252.")
        before = self.tree(r"C:\Program Files")
        result = self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT, label="setup /S")
        self.assertEqual(result.exit_code, 2)
        running, window = self.wine.start_for_window([SETUP], SETUP_CAPTION, debug="+msgbox",
                                                     label="setup")
        self.assertIsNotNone(window, "no box")
        self.wine.press_key(window, "Return")
        result = running.wait(60)
        self.assertEqual((result.exit_code, result.message_boxes()), (2, [expected]))
        self.assertEqual(self.tree(r"C:\Program Files"), before)
        for programs in (PROGRAMS, COMMON_PROGRAMS):
            self.assertFalse(os.path.exists(self.host(programs + "\\" + DEFAULT_GROUP)))
        self.assertEqual(self.keys_present(), [])

    def test_a_package_of_ascii_names_installs_in_any_code_page(self):
        staged = stage(self, {"zelk.exe": b"MZ", r"Doc\manual.txt": b"m"})
        self.wine.install(SETUP, package_for(staged, 1252, "ascii"))
        result = self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT, label="setup /S")
        self.assertEqual(result.exit_code, 0)
        self.check_list(self.default_dir(), DEFAULT_GROUP, staged=staged)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)

    def test_a_directory_too_long_in_bytes_of_the_code_page_is_refused(self):
        # 143 characters, 276 bytes in 932 for the longest entry: StrLen
        # would let it pass, the ANSI functions of uninstall.exe would not.
        long_entry = "\u30c9\u30ad\u30e5\u30e1\u30f3\u30c8\\" \
            "\u9577\u3044\u8aac\u660e\u66f8\u306e\u540d\u524d.txt"   # ドキュメント\長い説明書の名前.txt
        self.assertEqual(len(long_entry.encode("cp932")), 33)
        staged = stage(self, {"zelk.exe": b"MZ", long_entry: b"m"})
        setup = package_for(staged, 932, "cp932-long")
        parent = "C:\\" + "\u3042" * 60
        self.product_dirs.append(parent)
        self.clean(self.product_dirs, self.groups)
        self.wine.write_file(parent + r"\mine.txt", b"the user's")
        self.wine.install(SETUP, setup)
        refused = parent + "\\" + "\u3044" * 59
        self.assertEqual(len((refused + "\\" + long_entry).encode("cp932")), 276)
        before = self.tree(parent)
        result = self.wine.run_line(f'"{SETUP}" /S /D={refused}', encoding="cp932",
                                    timeout=INSTALL_TIMEOUT, label="setup /S /D=too long")
        self.assertEqual(result.exit_code, 2)
        self.assertEqual(self.tree(parent), before)
        self.assertFalse(os.path.exists(self.host(PROGRAMS + "\\" + DEFAULT_GROUP)))
        self.assertEqual(self.keys_present(), [])
        # 20 characters fewer fit: 236 bytes.
        fits = parent + "\\" + "\u3044" * 39
        result = self.wine.run_line(f'"{SETUP}" /S /D={fits}', encoding="cp932",
                                    timeout=INSTALL_TIMEOUT, label="setup /S /D=fits")
        self.assertEqual(result.exit_code, 0)
        self.check_list(fits, DEFAULT_GROUP, staged=staged)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(fits, DEFAULT_GROUP)
        self.assertEqual(self.tree(parent), before)

    def test_an_uninstaller_whose_name_ends_in_a_second_byte_backslash(self):
        # 表.exe ends in the bytes 95 5C: the program directory ends at the
        # backslash before it, so "a.txt" is C:\ZELK 表\a.txt and never the
        # user's C:\ZELK 表\表a.txt.
        product_dir = "C:\\ZELK \u8868"
        program = product_dir + "\\\u8868.exe"
        self.product_dirs.append(product_dir)
        self.clean(self.product_dirs, self.groups)
        self.wine.install(program)
        self.wine.write_file(product_dir + r"\a.txt", b"ours")
        self.wine.write_file(product_dir + "\\\u8868a.txt", b"the user's")
        self.wine.write_file(product_dir + r"\Uninstall.lst", b"a.txt\r\n")
        result = self.wine.run_line(f'"{program}" register {DEFAULT_GROUP}', encoding="cp932",
                                    label="register")
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.query(ENTRY_KEY)[0]["UninstallString"][1].strip('"'), program)
        # The user's 表a.txt keeps the program directory, and is named.
        self.uninstall_through_add_remove_programs(kept=product_dir + "\n")
        deadline = time.monotonic() + test_lifecycle.SELF_REMOVAL_TIMEOUT
        while os.path.exists(self.host(program)):
            self.assertLess(time.monotonic(), deadline, "the program was not removed")
            time.sleep(0.5)
        self.assertEqual(sorted(self.tree(product_dir)), ["\u8868a.txt"])
        self.assertEqual(self.wine.read_file(product_dir + "\\\u8868a.txt"), b"the user's")
        self.assertEqual(self.keys_present(), [])


if __name__ == "__main__":
    harness.main()
