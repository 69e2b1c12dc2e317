"""Register mode of the real uninstall.exe under Wine, checked from outside:
the registry through `wine reg export`, Add/Remove Programs through
`wine uninstaller --list`, and the files on the prefix's drive."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (DISPLAY_NAME, ENTRY_KEY, ENTRY_NAME, PRODUCT_KEYS,  # noqa: E402
                     USER_KEY)

HIGHLIGHT = USER_KEY + r"\Highlight"

PROGRAM_DIR = r"C:\Program Files\Zelk Register"
PROGRAM = PROGRAM_DIR + r"\uninstall.exe"
AMPERSAND_DIR = r"C:\Zelk&Co"
PERCENT_DIR = r"C:\Zelk 100%"
FULL_DIR = r"C:\Zelk Full"
EURO_DIR = "C:\\Zelk \u20ac"  # the euro sign has no OEM form

# The six default groups: (Mask, IncludeAttributes or None, NormalColor, CursorColor).
DEFAULT_GROUPS = [
    ("*.*", 0x02, 0x13, 0x38),
    ("*.*", 0x04, 0x13, 0x38),
    ("*.*", 0x10, 0x1F, 0x3F),
    ("*.exe,*.com,*.bat,*.cmd", None, 0x1A, 0x3A),
    ("*.rar,*.arj,*.zip,*.lzh", None, 0x1D, 0x3D),
    ("*.bak,*.tmp", None, 0x16, 0x36),
]


class RegisterMode(harness.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.clean_prefix()

    @classmethod
    def tearDownClass(cls):
        # The prefix is shared with the other test files: leave it as found.
        cls.clean_prefix()

    @classmethod
    def clean_prefix(cls):
        cls.wine.clear_windows_version()
        for place in (PROGRAM_DIR, AMPERSAND_DIR, PERCENT_DIR, EURO_DIR):
            cls.wine.remove_tree(place)
        for key in PRODUCT_KEYS:
            cls.wine.reg_delete(key)

    def setUp(self):
        super().setUp()
        self.clean_prefix()
        self.wine.install(PROGRAM)

    def register(self, arguments, program=PROGRAM):
        # Through a batch file, so that the blanks of the argument string
        # reach the program exactly as written.
        result = self.wine.run_line('"%s" %s' % (program, arguments), label="register")
        self.assertEqual(result.exit_code, 0)

    def group_value(self):
        return self.wine.reg_export(USER_KEY)[USER_KEY].get("Group")

    def expected_groups(self):
        groups = harness.Keys()
        for number, (mask, include, normal, cursor) in enumerate(DEFAULT_GROUPS):
            values = {"Mask": ("REG_SZ", mask), "NormalColor": ("REG_DWORD", normal),
                      "CursorColor": ("REG_DWORD", cursor)}
            if include is not None:
                values["IncludeAttributes"] = ("REG_DWORD", include)
            groups[HIGHLIGHT + "\\Group%d" % number] = values
        return groups

    def highlight_groups(self):
        tree = self.wine.reg_export(USER_KEY)
        return harness.Keys((key, values) for key, values in tree.items()
                            if key.startswith(HIGHLIGHT.lower() + "\\"))

    def test_nt_family_records_entry_group_and_highlights_only(self):
        self.register("register  Zelk Group ")

        product = self.wine.reg_export(USER_KEY)
        self.assertEqual(product[USER_KEY], {"Group": ("REG_SZ", "Zelk Group ")})
        entry = self.wine.reg_export(ENTRY_KEY)
        self.assertEqual(entry[ENTRY_KEY], {
            "DisplayName": ("REG_SZ", DISPLAY_NAME),
            "UninstallString": ("REG_SZ", '"%s"' % PROGRAM),
        })
        groups = self.highlight_groups()
        self.assertEqual(groups, self.expected_groups())
        self.assertEqual(sum(len(values) for values in groups.values()), 21)
        self.assertEqual(os.listdir(self.wine.unix_path(PROGRAM_DIR)), ["uninstall.exe"])
        self.assertIn(ENTRY_NAME + "|||" + DISPLAY_NAME, self.wine.uninstaller_list())

    def test_windows95_family_writes_marker_and_launcher_once(self):
        self.wine.set_windows_version("win95")
        self.register("register Zelk")
        marker = PROGRAM_DIR + r"\$UseBat.$$$"
        launcher = PROGRAM_DIR + r"\Zelk.bat"
        self.assertEqual(self.wine.read_file(marker), b"")
        expected = ('"%s\\Zelk.exe"\r\n' % PROGRAM_DIR).encode("ascii")
        self.assertEqual(self.wine.read_file(launcher), expected)
        self.assertEqual(self.group_value(), ("REG_SZ", "Zelk"))

        # Again, after the marker got content: it is emptied, the launcher kept.
        self.wine.write_file(marker, b"filled in between")
        self.register("register Zelk")
        self.assertEqual(self.wine.read_file(marker), b"")
        self.assertEqual(self.wine.read_file(launcher), expected)

        # An "&" in the directory is quoted as well.
        self.wine.install(AMPERSAND_DIR + r"\uninstall.exe")
        self.register("register Zelk", program=AMPERSAND_DIR + r"\uninstall.exe")
        self.assertEqual(self.wine.read_file(AMPERSAND_DIR + r"\Zelk.bat"),
                         b'"C:\\Zelk&Co\\Zelk.exe"\r\n')
        self.assertEqual(self.wine.read_file(AMPERSAND_DIR + r"\$UseBat.$$$"), b"")

    def test_launcher_in_a_directory_with_a_percent_sign_starts_the_program(self):
        # The command processor drops a lone "%" from a batch line, so the
        # launcher must hold it doubled to name the real directory.
        self.wine.set_windows_version("win95")
        exe = PERCENT_DIR + r"\uninstall.exe"
        self.wine.install(exe)
        self.wine.install(PERCENT_DIR + r"\Zelk.exe", os.path.join(
            harness.windows_build_dir(), "tests", "windows", "leave_mark.exe"))
        # Straight through Wine, not a batch line that would eat the "%".
        self.assertEqual(self.wine.run([exe, "register", "Zelk"], label="register").exit_code, 0)
        launcher = PERCENT_DIR + r"\Zelk.bat"
        self.assertEqual(self.wine.read_file(launcher), b'"C:\\Zelk 100%%\\Zelk.exe"\r\n')

        mark = self.wine.unix_path(PERCENT_DIR + r"\Zelk.ran")
        self.assertFalse(os.path.exists(mark))
        result = self.wine.run_line('call "%s"' % launcher.replace("%", "%%"), label="Zelk.bat")
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertTrue(os.path.exists(mark), "Zelk.bat did not start Zelk.exe")
        with open(mark, "rb") as handle:
            self.assertIn(b"Zelk 100%", handle.read())

    def test_a_disk_full_when_the_launcher_is_closed_leaves_no_launcher(self):
        # The runtime buffers the line, so a full disk shows only at the
        # close: the program directory is a tmpfs that uninstall.exe fills.
        directory = self.wine.unix_path(FULL_DIR)
        os.makedirs(directory, exist_ok=True)
        self.addCleanup(self.wine.remove_tree, FULL_DIR)
        pages = (os.path.getsize(harness.uninstaller_path()) + 4095) // 4096
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % (4 * pages), "tmpfs",
                                  directory], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root): "
                          + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", directory], check=True)
        exe = FULL_DIR + r"\uninstall.exe"
        self.wine.install(exe)
        with open(os.path.join(directory, "filler"), "wb") as handle:
            try:
                handle.write(b"x" * 8192)
                handle.flush()
            except OSError:
                pass
        self.wine.set_windows_version("win95")
        self.assertEqual(self.wine.run([exe, "register", "Zelk"], label="register").exit_code, 0)
        # The marker, empty, fits; the launcher that lost its line is gone.
        self.assertEqual(sorted(os.listdir(directory)), ["$UseBat.$$$", "filler", "uninstall.exe"])
        self.assertEqual(self.group_value(), ("REG_SZ", "Zelk"))

    def test_a_directory_without_an_oem_or_a_short_form_gets_no_launcher(self):
        # Only its 8.3 name brings such a directory to the command processor;
        # without one, no launcher is better than a wrong one.
        exe = EURO_DIR + r"\uninstall.exe"
        self.wine.install(exe)
        # "dir /x" lists each entry's 8.3 name before its own.
        listing = self.wine.run(["cmd", "/c", "dir", "/x", "C:\\"], label="dir /x").stdout
        if any("~" in line and "Zelk " in line for line in listing.splitlines()):
            self.skipTest("Wine gives every file an 8.3 name: a volume without them "
                          "cannot be made here")
        self.wine.set_windows_version("win95")
        self.assertEqual(self.wine.run([exe, "register", "Zelk"], label="register").exit_code, 0)
        self.assertEqual(sorted(os.listdir(self.wine.unix_path(EURO_DIR))),
                         ["$UseBat.$$$", "uninstall.exe"])

    def test_keyword_in_capitals_and_alone(self):
        self.register("REGISTER Tools")
        self.assertEqual(self.group_value(), ("REG_SZ", "Tools"))
        self.register("register")
        self.assertEqual(self.group_value(), ("REG_SZ", ""))

    def test_existing_highlight_key_stops_the_seeding(self):
        self.wine.reg_add(HIGHLIGHT)
        self.register("register Zelk")
        tree = self.wine.reg_export(USER_KEY)
        self.assertIn(HIGHLIGHT, tree)
        self.assertEqual(self.highlight_groups(), {})
        self.assertEqual(tree[USER_KEY]["Group"], ("REG_SZ", "Zelk"))

    def test_a_group_the_user_changed_stays_changed(self):
        self.register("register Zelk")
        group2 = HIGHLIGHT + r"\Group2"
        self.wine.reg_add(group2, "NormalColor", "7", kind="REG_DWORD")
        self.wine.reg_delete(HIGHLIGHT + r"\Group5")
        self.register("register Zelk")
        expected = self.expected_groups()
        expected[group2]["NormalColor"] = ("REG_DWORD", 7)
        del expected[HIGHLIGHT + r"\Group5"]
        self.assertEqual(self.highlight_groups(), expected)


if __name__ == "__main__":
    harness.main()
