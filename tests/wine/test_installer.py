"""What the installer refuses and how it fails, under Wine: a directory that
holds another product's list, a Start-menu folder of the user's, a Group
value that climbs out of the Programs folder, a full disk, /D= elsewhere
while ZELK is installed, a temporary directory that other users can write,
a directory outside Program Files, and the uninstall entry's values for
Apps & features and deployment tools. Every installation that succeeds is
removed through Add/Remove Programs and leaves nothing; every refusal and
failure leaves nothing of ZELK and changes nothing else."""

import contextlib
import ctypes
import datetime
import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import harness
from harness import ENTRY_KEY, ENTRY_NAME, PROGRAMS, SYSTEM_TEMP, USER_KEY
from test_lifecycle import (COMMON_PROGRAMS, DEFAULT_GROUP, DIRECTORY_PAGE, FINISH_PAGE,
                            GROUP_PAGE, INSTALL_TIMEOUT, ROOT, SETUP, SETUP_CAPTION, SHORTCUTS,
                            WELCOME, LifeCycle, build_dir, package, run_package, stage)

NSI = os.path.join(ROOT, "installer", "zelk.nsi")
FOREIGN_DIR = r"C:\Tools"
FOREIGN = {"other.exe": b"MZ other", "other.dll": b"MZ dll", r"notes\my-notes.txt": b"mine",
           "Uninstall.lst": b"other.exe\r\nother.dll\r\nnotes\\my-notes.txt\r\nnotes\r\n"}
USER_FOLDER = "My Tools"
TOOLS_REG = harness.TOOLS_DIR + r"\group.reg"
USER_SHORTCUTS = {"Editor.lnk": b"editor link", "Notes.lnk": b"notes link"}


def versioned_package(version):
    """ZelkSetup.exe of the sample product built with --version."""
    build = os.path.join(build_dir(), "package-tests", "version-" + version)
    run_package(harness.SAMPLE_DIR, build)  # links the build's parts
    env = dict(os.environ, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
    result = subprocess.run([os.path.join(ROOT, "scripts", "package"), "--unreleased",
                             "--version", version, harness.SAMPLE_DIR], env=env,
                            capture_output=True, timeout=300)
    if result.returncode != 0:
        raise harness.HarnessError(result.stderr.decode("utf-8", "replace"))
    return os.path.join(build, "package", "ZelkSetup.exe")


def sddl_of_protected_directory():
    with open(NSI, encoding="utf-8") as handle:
        return re.search(r'!define PROTECTED_DIRECTORY_SDDL "([^"]*)"', handle.read()).group(1)


class DirectoryWatch:
    """Every name created in a Linux directory while it runs (inotify), so
    that a folder made and removed again between two looks is seen too."""

    IN_CREATE, IN_MOVED_TO, IN_ISDIR = 0x100, 0x80, 0x40000000

    def __init__(self, path):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(
                self.fd, os.fsencode(path), self.IN_CREATE | self.IN_MOVED_TO) < 0:
            raise harness.HarnessError("inotify is not available")
        self.created = []   # (name, is a directory)

    def collect(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                self.created.append((name, bool(mask & self.IN_ISDIR)))
                offset += 16 + length

    def close(self):
        self.collect()
        os.close(self.fd)


class InstallerTest(LifeCycle, harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.product_dirs = [self.default_dir(), FOREIGN_DIR, r"C:\Elsewhere",
                             r"C:\Zelk Outside", r"C:\Zelk Empty", r"C:\Zelk Busy"]
        self.groups = [DEFAULT_GROUP, DEFAULT_GROUP + " 2", USER_FOLDER]
        self.addCleanup(lambda: self.clean(self.product_dirs, self.groups))
        self.clean(self.product_dirs, self.groups)

    # -- helpers

    def snapshot(self, windows_dir):
        """{relative path: digest or None for a directory} of a tree."""
        top = self.host(windows_dir)
        found = {}
        for parent, dirs, files in os.walk(top):
            rel = os.path.relpath(parent, top)
            for name in dirs:
                found[os.path.normpath(os.path.join(rel, name))] = None
            for name in files:
                with open(os.path.join(parent, name), "rb") as handle:
                    found[os.path.normpath(os.path.join(rel, name))] = hashlib.sha256(
                        handle.read()).hexdigest()
        return found

    def write_tree(self, windows_dir, files):
        for relative, data in files.items():
            self.wine.write_file(windows_dir + "\\" + relative, data)

    def run_setup(self, args, setup=None):
        """The installer with arguments as written (through cmd, so that
        /D= stays unquoted); its exit code."""
        self.wine.install(SETUP, setup or package())
        result = self.wine.run_line(f'"{SETUP}" ' + args, timeout=INSTALL_TIMEOUT,
                                    label="setup " + args)
        return result.exit_code

    def assert_nothing_of_zelk(self, product_dir=None):
        if product_dir is not None:
            self.assertFalse(os.path.exists(self.host(product_dir)), product_dir)
        self.assertEqual(self.keys_present(), [])
        self.assertNotIn(ENTRY_NAME, self.wine.uninstaller_list())
        for group in (DEFAULT_GROUP, DEFAULT_GROUP + " 2"):
            for programs in (PROGRAMS, COMMON_PROGRAMS):
                self.assertFalse(os.path.exists(self.host(programs + "\\" + group)), group)

    def write_user_folder(self, name=USER_FOLDER):
        """A folder of the user's where the installer would put the group."""
        for link, data in USER_SHORTCUTS.items():
            self.wine.write_file(COMMON_PROGRAMS + "\\" + name + "\\" + link, data)
        return self.snapshot(COMMON_PROGRAMS + "\\" + name)

    def start_pages(self, args=()):
        """The installer with its pages, on the welcome page."""
        self.wine.install(SETUP, package())
        running, window = self.wine.start_for_window([SETUP] + list(args), SETUP_CAPTION,
                                                     debug="+msgbox", label="setup pages")
        self.assertIsNotNone(window, "the installer's window did not appear")
        pages = harness.Wizard(self.wine, running, window, SETUP_CAPTION)
        pages.wait_page(WELCOME)
        return running, pages

    def refused(self, running, pages, expected_text):
        """Next on the page brings the installer's own box, whose text
        contains expected_text; answered OK, the page stays."""
        page = pages.wait(lambda main, boxes: main, "the page").page().handle
        self.assertEqual(pages.press_next(), "box")
        text = pages.answer_box()
        self.assertIn(expected_text, text)
        texts = harness.message_box_texts(harness._read_text(running.stderr_path))
        self.assertTrue(texts and expected_text in texts[-1], texts)
        self.assertEqual(pages.wait(lambda main, boxes: main, "the page").page().handle, page)
        return texts[-1]

    def finish_pages(self, running, pages, group):
        """From the Start-menu page on, with the group typed there."""
        pages.wait_page(GROUP_PAGE)
        pages.type_into_field(group)
        self.assertEqual(pages.press_next(), "page")
        pages.wait_page(FINISH_PAGE, timeout=INSTALL_TIMEOUT)
        self.assertEqual((self.query(ENTRY_KEY) or [{}])[0].get("CommonGroup"), ("REG_SZ", group))
        self.assertTrue(os.path.exists(self.host(COMMON_PROGRAMS + "\\" + group + r"\ZELK.lnk")))
        self.assertIn("NoRepair", self.query(ENTRY_KEY)[0])
        self.assertEqual(pages.press_next(), "ended")
        self.assertEqual(running.wait(60).exit_code, 0)

    def remove(self, product_dir, group):
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, group)

    # -- a directory that is not ZELK's

    def test_a_directory_with_another_products_list_is_refused(self):
        self.write_tree(FOREIGN_DIR, FOREIGN)
        before = self.snapshot(FOREIGN_DIR)
        with self.subTest(way="silent"):
            self.assertEqual(self.run_setup("/S /D=" + FOREIGN_DIR), 2)
            self.assertEqual(self.snapshot(FOREIGN_DIR), before)
            self.assert_nothing_of_zelk()
        with self.subTest(way="pages"):
            # The directory page says why and stays; another directory is
            # then accepted.
            running, pages = self.start_pages(["/D=" + FOREIGN_DIR])
            self.assertEqual(pages.press_next(), "page")
            pages.wait_page(DIRECTORY_PAGE)
            text = self.refused(running, pages, "another program's files")
            self.assertIn(FOREIGN_DIR, text)
            self.assertEqual(self.snapshot(FOREIGN_DIR), before)
            pages.type_into_field(self.default_dir())
            self.assertEqual(pages.press_next(), "page")
            self.finish_pages(running, pages, DEFAULT_GROUP)
            self.check_installed(self.default_dir(), DEFAULT_GROUP)
            self.remove(self.default_dir(), DEFAULT_GROUP)
        self.assertEqual(self.snapshot(FOREIGN_DIR), before)

    def test_a_directory_whose_parent_folder_is_missing_is_refused(self):
        # The installer makes only the program directory: the uninstall,
        # which removes only that, leaves nothing the installer made.
        missing = FOREIGN_DIR + r"\Sub\ZELK"
        with self.subTest(way="silent"):
            self.assertEqual(self.run_setup("/S /D=" + missing), 2)
            self.assertFalse(os.path.exists(self.host(FOREIGN_DIR)))
            self.assert_nothing_of_zelk()
        with self.subTest(way="pages"):
            running, pages = self.start_pages(["/D=" + missing])
            self.assertEqual(pages.press_next(), "page")
            pages.wait_page(DIRECTORY_PAGE)
            self.refused(running, pages, "The folder " + FOREIGN_DIR + r"\Sub does not exist")
            self.assertFalse(os.path.exists(self.host(FOREIGN_DIR)))
            running.stop()
            self.assert_nothing_of_zelk()

    def test_d_elsewhere_while_installed_is_refused(self):
        self.assertEqual(self.run_setup("/S"), 0)
        entry = self.query(ENTRY_KEY)[0]
        with self.subTest(way="silent"):
            self.assertEqual(self.run_setup(r"/S /D=C:\Elsewhere"), 2)
            self.assertFalse(os.path.exists(self.host(r"C:\Elsewhere")))
            self.assertEqual(self.query(ENTRY_KEY)[0], entry)
        with self.subTest(way="pages"):
            running, _ = self.wine.start_for_window(
                [SETUP, r"/D=C:\Elsewhere"], SETUP_CAPTION, debug="+msgbox", label="setup")
            box = self.wine.wait_for_box(SETUP_CAPTION, running)
            self.assertIsNotNone(box, "no box")
            self.assertEqual(self.wine.find_windows(SETUP_CAPTION), [box])
            self.wine.press_key(box, "Return")
            self.assertEqual(running.wait(60).exit_code, 2)
            text = running.wait(1).message_boxes()
            self.assertEqual(len(text), 1)
            self.assertIn("already installed in " + self.default_dir(), text[0])
            self.assertFalse(os.path.exists(self.host(r"C:\Elsewhere")))
        self.check_installed(self.default_dir(), DEFAULT_GROUP)
        self.remove(self.default_dir(), DEFAULT_GROUP)

    # -- the Start-menu group

    def test_silent_group_values_that_are_not_zelks_own(self):
        climbing = r"..\..\..\zelkgrp"
        where_climbing_lands = os.path.normpath(os.path.join(
            self.host(COMMON_PROGRAMS), *climbing.split("\\")))
        cases = [  # (Group value, the user's own folders, the group used)
            (USER_FOLDER, [USER_FOLDER], DEFAULT_GROUP),
            (climbing, [], DEFAULT_GROUP),
            (None, [DEFAULT_GROUP], DEFAULT_GROUP + " 2"),
        ]
        for value, folders, group in cases:
            with self.subTest(value=value, folders=folders):
                self.clean(self.product_dirs, self.groups)
                kept = {f: self.write_user_folder(f) for f in folders}
                if value is not None:
                    self.wine.reg_add(USER_KEY, "Group", value)
                self.assertEqual(self.run_setup("/S"), 0)
                self.assertEqual(self.query(ENTRY_KEY)[0].get("CommonGroup"), ("REG_SZ", group))
                self.check_installed(self.default_dir(), group)
                self.remove(self.default_dir(), group)
                for folder, content in kept.items():
                    self.assertEqual(self.snapshot(COMMON_PROGRAMS + "\\" + folder), content)
                self.assertFalse(os.path.exists(where_climbing_lands))

    def test_an_earlier_group_the_user_added_to_loses_only_our_shortcuts(self):
        old = "ZELK Old"
        self.groups.append(old)
        for link in SHORTCUTS:
            self.wine.write_file(PROGRAMS + "\\" + old + "\\" + link, b"ours")
        self.wine.write_file(PROGRAMS + "\\" + old + r"\Mine.lnk", b"mine")
        self.wine.reg_add(USER_KEY, "Group", old)
        self.assertEqual(self.run_setup("/S"), 0)
        self.assertEqual(self.tree(PROGRAMS + "\\" + old), {"Mine.lnk"})
        # The group, now every user's, keeps the name the account chose.
        self.check_installed(self.default_dir(), old)
        self.remove(self.default_dir(), old)
        self.assertEqual(self.wine.read_file(PROGRAMS + "\\" + old + r"\Mine.lnk"), b"mine")

    def test_the_users_folder_typed_on_the_page_is_refused(self):
        kept = self.write_user_folder()
        running, pages = self.start_pages()
        self.assertEqual(pages.press_next(), "page")
        pages.wait_page(DIRECTORY_PAGE)
        self.assertEqual(pages.press_next(), "page")
        pages.wait_page(GROUP_PAGE)
        pages.type_into_field(USER_FOLDER)
        self.refused(running, pages, "already exists and is not ZELK's")
        for name in (r"..\..\zelkgrp", "ZELK."):
            pages.type_into_field(name)
            self.refused(running, pages, "cannot name the Start-menu folder")
        self.finish_pages(running, pages, DEFAULT_GROUP)
        self.check_installed(self.default_dir(), DEFAULT_GROUP)
        self.remove(self.default_dir(), DEFAULT_GROUP)
        self.assertEqual(self.snapshot(COMMON_PROGRAMS + "\\" + USER_FOLDER), kept)

    def test_a_registration_that_does_not_record_the_group_is_undone(self):
        # uninstall.exe gets its command line in the ANSI code page (1252
        # here), where a snowman becomes "?": the Group value it stores is
        # not the folder the shortcuts would go to, so the uninstall would
        # never find them. The installer finds that out after the
        # registration and undoes all of it.
        group = "ZELK \u2603"
        self.groups.append(group)
        export = TOOLS_REG
        self.wine.write_file(export, ("Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Zelk]\r\n"
                                      f'"Group"="{group}"\r\n').encode("utf-16"))
        self.assertEqual(self.wine.reg("import", export)[0], 0)
        # reg query prints in the OEM code page; the export is UTF-16.
        before = self.wine.reg_export(USER_KEY)
        self.assertEqual(before[USER_KEY]["Group"], ("REG_SZ", group))
        self.assertEqual(self.run_setup("/S"), 2)
        # The value was there before: the undo gives it back as it was (an
        # installer never erases the user's settings); nothing else stays.
        self.assertEqual(self.wine.reg_export(USER_KEY), before)
        self.assertFalse(os.path.exists(self.host(self.default_dir())))
        self.assertEqual([k for k in self.keys_present() if k != USER_KEY], [])
        self.assertNotIn(ENTRY_NAME, self.wine.uninstaller_list())
        for programs in (PROGRAMS, COMMON_PROGRAMS):
            self.assertFalse(os.path.exists(self.host(programs + "\\" + group)))

    # -- full disks

    @contextlib.contextmanager
    def small_drive(self, size):
        """A tmpfs of the given size as drive Q:; yields its Linux path."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs as drive Q: needs root")
        mount = tempfile.mkdtemp(prefix="zelk-small-")
        link = os.path.join(self.wine.prefix, "dosdevices", "q:")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                           mount], capture_output=True).returncode != 0:
            os.rmdir(mount)
            self.skipTest("tmpfs cannot be mounted here")
        try:
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(mount, link)
            yield mount
        finally:
            self.wine.restart_wine()  # no Wine process keeps the drive
            if os.path.lexists(link):
                os.remove(link)
            subprocess.run(["umount", mount], capture_output=True)
            os.rmdir(mount)

    def test_a_full_disk_leaves_nothing_and_exit_code_2(self):
        page = 4096
        uninstaller = os.path.getsize(harness.uninstaller_path())
        room_for_uninstaller = (uninstaller + page - 1) // page * page
        many = {"zelk.exe": b"MZ"}
        many.update({f"Data\\entry number {i:04d} with a long name.txt": b""
                     for i in range(400)})
        cases = [  # (what fills the disk, staged product, tmpfs size)
            ("list", many, room_for_uninstaller + page),
            ("files", {"zelk.exe": b"MZ", "big.dat": os.urandom(400 * 1024)},
             room_for_uninstaller + 16 * page),
        ]
        for what, product, size in cases:
            with self.subTest(full_while=what):
                staged = stage(self, product)
                setup = package(staged)
                with self.small_drive(size) as drive:
                    self.assertEqual(self.run_setup(r"/S /D=Q:\ZELK", setup), 2)
                    self.assertEqual(os.listdir(drive), [])
                    self.assert_nothing_of_zelk()

    # -- the temporary directory

    def test_silent_as_a_deployment_tool_runs_it_makes_no_folder_in_the_temporary_directory(self):
        temp = self.host(SYSTEM_TEMP)
        script = r"C:\zelk-setup\as-system.bat"
        self.wine.install(SETUP, package())
        before = set(os.listdir(temp))
        # Without /S too: the pages would need plug-ins, so it runs silently
        # (installed again into its own directory here).
        for args, code in ((r"/S /D=C:\Zelk Outside", 2), ("/S", 0), ("", 0)):
            with self.subTest(args=args):
                self.wine.write_file(script, (
                    f"set TEMP={SYSTEM_TEMP}\r\nset TMP={SYSTEM_TEMP}\r\n"
                    f'"{SETUP}" {args}\r\n').encode())
                watch = DirectoryWatch(temp)
                try:
                    result = self.wine.run(["cmd", "/c", script], timeout=INSTALL_TIMEOUT,
                                           label="setup " + args)
                finally:
                    watch.close()
                self.assertEqual(result.exit_code, code)
                self.assertEqual([name for name, folder in watch.created if folder], [])
                self.assertEqual(set(os.listdir(temp)), before)
        # Outside Program Files it would need a plug-in to protect the
        # directory: refused; in Program Files it installs.
        self.assertFalse(os.path.exists(self.host(r"C:\Zelk Outside")))
        self.check_installed(self.default_dir(), DEFAULT_GROUP)
        self.remove(self.default_dir(), DEFAULT_GROUP)

    # -- a directory outside Program Files

    def test_a_directory_outside_program_files_only_administrators_can_change(self):
        product_dir = r"C:\Zelk Outside"
        sddl = sddl_of_protected_directory()
        convert = "advapi32.ConvertStringSecurityDescriptorToSecurityDescriptorW"
        script = r"C:\zelk-setup\outside.bat"
        self.wine.install(SETUP, package())
        self.wine.write_file(script, f'"{SETUP}" /S /D={product_dir}\r\n'.encode())
        with self.wine.relay_only([convert, "KERNEL32.CreateDirectoryW"]):
            result = self.wine.run(["cmd", "/c", script], timeout=INSTALL_TIMEOUT,
                                   debug="+relay", label="setup outside")
        self.assertEqual(result.exit_code, 0)
        # The list handed to Windows, converted, and the directory made with it.
        trace = result.stderr
        self.assertEqual(len(result.calls(convert)), 1)
        self.assertIn('L"' + sddl + '"', result.calls(convert)[0])
        self.assertRegex(trace, r"Ret +" + re.escape(convert) + r"\(.*retval=00000001")
        made = [c for c in result.calls("KERNEL32.CreateDirectoryW")
                if 'L"' + product_dir.replace("\\", "\\\\") + '"' in c]
        # Made first with security attributes; later calls find it there.
        self.assertTrue(made, "the directory was not made")
        self.assertNotRegex(made[0], r",00000000$")
        # Wine keeps no access list; a protected one shows in the Unix mode,
        # of the directory and of what is made in it.
        self.assertEqual(os.stat(self.host(product_dir)).st_mode & 0o777, 0o750)
        self.check_installed(product_dir, DEFAULT_GROUP)
        self.remove(product_dir, DEFAULT_GROUP)

        # An empty directory that is not ours is made again, protected; one
        # that holds anything is refused and left as it was.
        os.makedirs(self.host(r"C:\Zelk Empty"))
        self.write_tree(r"C:\Zelk Busy", {"mine.txt": b"mine"})
        busy = self.snapshot(r"C:\Zelk Busy")
        self.assertEqual(self.run_setup(r"/S /D=C:\Zelk Busy"), 2)
        self.assertEqual(self.snapshot(r"C:\Zelk Busy"), busy)
        self.assert_nothing_of_zelk()
        self.assertEqual(self.run_setup(r"/S /D=C:\Zelk Empty"), 0)
        self.assertEqual(os.stat(self.host(r"C:\Zelk Empty")).st_mode & 0o777, 0o750)
        self.remove(r"C:\Zelk Empty", DEFAULT_GROUP)

    def test_the_protected_directorys_access_list(self):
        """The list the installer builds, read as Windows reads the SDDL:
        protected, nothing inherited, exactly these three entries, each
        inherited by files and folders inside."""
        sddl = sddl_of_protected_directory()
        match = re.fullmatch(r"D:([A-Z]*)((?:\([^)]*\))+)", sddl)
        self.assertIsNotNone(match, sddl)
        self.assertEqual(match.group(1), "P")
        aces = [tuple(ace.split(";")) for ace in re.findall(r"\(([^)]*)\)", match.group(2))]
        full = "FA"
        read_and_execute = "0x1200a9"  # SYNCHRONIZE | READ_CONTROL | list, read, execute, attributes
        self.assertEqual(aces, [("A", "OICI", full, "", "", "SY"),
                                ("A", "OICI", full, "", "", "BA"),
                                ("A", "OICI", read_and_execute, "", "", "BU")])

    # -- the uninstall entry

    def test_the_entrys_values_after_an_install_and_after_a_newer_version(self):
        product_dir = self.default_dir()
        for version in ("1.2.3", "2.0.5"):
            with self.subTest(version=version):
                day_before = datetime.datetime.utcnow().strftime("%Y%m%d")
                self.assertEqual(self.run_setup("/S", versioned_package(version)), 0)
                day_after = datetime.datetime.utcnow().strftime("%Y%m%d")
                values = self.query(ENTRY_KEY)[0]
                major, minor, _ = version.split(".")
                size = sum(os.path.getsize(os.path.join(parent, name)) for parent, _, names
                           in os.walk(self.host(product_dir)) for name in names)
                expected = {
                    "DisplayName": ("REG_SZ", harness.DISPLAY_NAME),
                    "DisplayVersion": ("REG_SZ", version),
                    "VersionMajor": ("REG_DWORD", hex(int(major))),
                    "VersionMinor": ("REG_DWORD", hex(int(minor))),
                    "Publisher": ("REG_SZ", "The ZELK developers"),
                    "DisplayIcon": ("REG_SZ", product_dir + r"\uninstall.exe"),
                    "EstimatedSize": ("REG_DWORD", hex((size + 1023) // 1024)),
                    "InstallLocation": ("REG_SZ", product_dir),
                    "NoModify": ("REG_DWORD", "0x1"),
                    "NoRepair": ("REG_DWORD", "0x1"),
                    "QuietUninstallString": ("REG_SZ", f'"{product_dir}\\uninstall.exe" /S'),
                }
                self.assertEqual({k: values.get(k) for k in expected}, expected)
                self.assertIn(values["InstallDate"], {("REG_SZ", day_before),
                                                      ("REG_SZ", day_after)})
                self.assertEqual(values["UninstallString"][1].strip('"'),
                                 product_dir + r"\uninstall.exe")
                # The icon is uninstall.exe's own: an icon group resource.
                with open(self.host(product_dir + r"\uninstall.exe"), "rb") as handle:
                    self.assertIn(b"\x00\x00\x01\x00", handle.read())
        self.check_installed(product_dir, DEFAULT_GROUP)
        self.remove(product_dir, DEFAULT_GROUP)

        # What a deployment tool runs: the quiet command as recorded.
        self.assertEqual(self.run_setup("/S"), 0)
        quiet = self.query(ENTRY_KEY)[0]["QuietUninstallString"][1]
        result = self.wine.run_line(quiet, timeout=INSTALL_TIMEOUT, label="quiet uninstall")
        self.assertEqual(result.exit_code, 0)
        self.check_nothing_left(product_dir, DEFAULT_GROUP)

    def test_a_read_me_without_an_extension_gets_a_shortcut_of_its_whole_name(self):
        staged = stage(self, {"zelk.exe": b"MZ", "README": b"read me"})
        self.whole_life(self.default_dir(), DEFAULT_GROUP,
                        lambda: self.install_silent(staged=staged), staged=staged,
                        shortcuts={"ZELK.lnk": "zelk.exe", "README.lnk": "README"})


class PackageVersionTest(unittest.TestCase):
    """What scripts/package takes as a version (no Wine needed)."""

    def test_versions(self):
        with open(os.path.join(ROOT, "VERSION")) as handle:
            declared = handle.read().strip()
        self.assertRegex(declared, r"^\d+\.\d+\.\d+$")
        for version, code in (("1.2", 2), ("1.2.3.4", 2), ("01.2.3", 2), ("1.70000.0", 2),
                              ("x.y.z", 2)):
            with self.subTest(version=version):
                build = tempfile.mkdtemp(prefix="zelk-package-")
                self.addCleanup(shutil.rmtree, build, True)
                env = dict(os.environ, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
                result = subprocess.run([os.path.join(ROOT, "scripts", "package"), "--version",
                                         version], env=env, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(b"X.Y.Z", result.stderr)


if __name__ == "__main__":
    harness.main()
