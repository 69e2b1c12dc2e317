"""Upgrades under Wine: version 1 of the sample product ships
plugins\\old.dll, version 2 ships plugins\\new.dll instead. An upgrade and a
downgrade remove what the other version does not ship and the entry's size
is what ZELK's files take; an upgrade that fails (zelk.exe running, a full
disk, a folder of the program directory replaced by a link to the user's
documents) leaves version 1 as it was, files, list, entry, group and every
value under both Software\\Zelk keys, and version 1 is then removed whole.
Through the pages, a running zelk.exe brings a box with Retry and Cancel."""

import hashlib
import math
import os
import shutil
import subprocess
import time
import unittest

import harness
from harness import ENTRY_KEY, MACHINE_KEY, PROGRAMS, USER_KEY
import test_installer
from test_lifecycle import (DEFAULT_GROUP, GROUP_PAGE, INSTALL_TIMEOUT, ROOT, SETUP, SETUP_CAPTION,
                            FINISH_PAGE, VERSION, WELCOME, LifeCycle, build_dir)

# /S while a file of the installed version is in use.
EXIT_IN_USE = 32
OLD_PLUGIN = "plugins\\old.dll"
NEW_PLUGIN = "plugins\\new.dll"
USER_VALUES = [(USER_KEY, "Colour", "blue"), (MACHINE_KEY, "Shared", "yes")]
MY_DOCS = r"C:\MyDocs"
RUNNING_BOX = " is in use: ZELK is running, or another program holds the file."

_packages = {}


def version_package(name, version, add, drop=()):
    """(ZelkSetup.exe, staged directory) of the sample product with files
    added and dropped, built with --version, once per run."""
    if name not in _packages:
        build = os.path.join(build_dir(), "package-tests", "upgrade-" + name)
        staged = os.path.join(build, "staged")
        shutil.rmtree(staged, ignore_errors=True)
        shutil.copytree(harness.sample_stage(), staged)
        for relative, data in add.items():
            path = os.path.join(staged, *relative.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as handle:
                handle.write(data)
        for relative in drop:
            os.remove(os.path.join(staged, *relative.split("\\")))
        for part in ("windows", "host"):
            link = os.path.join(build, part)
            if not os.path.lexists(link):
                os.symlink(os.path.join(build_dir(), part), link)
        env = dict(os.environ, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
        result = subprocess.run([os.path.join(ROOT, "scripts", "package"), "--version", version,
                                 staged], env=env, capture_output=True, timeout=300)
        if result.returncode != 0:
            raise harness.HarnessError(result.stderr.decode("utf-8", "replace"))
        _packages[name] = (os.path.join(build, "package", "ZelkSetup.exe"), staged)
    return _packages[name]


def version1():
    return version_package("v1", "1.0.0", {OLD_PLUGIN: b"MZ old plugin\n" * 300})


def version2(big=False):
    add = {NEW_PLUGIN: b"MZ new plugin\n" * 9000}
    if big:
        add["big.dat"] = os.urandom(600 * 1024)
    return version_package("v2-big" if big else "v2", "2.0.0", add)


class UpgradeTest(LifeCycle, harness.WineTestCase):

    # Borrowed, not inherited: the installer's own cases run in their file.
    snapshot = test_installer.InstallerTest.snapshot
    run_setup = test_installer.InstallerTest.run_setup
    small_drive = test_installer.InstallerTest.small_drive

    def setUp(self):
        super().setUp()
        self.product_dirs = [self.default_dir(), MY_DOCS, r"C:\Tools"]
        self.addCleanup(self.clean_all)
        self.clean_all()

    def clean_all(self):
        self.wine.stop_started()
        path = self.host(self.default_dir() + r"\Doc")
        if os.path.islink(path):
            os.remove(path)
        self.clean(self.product_dirs, [DEFAULT_GROUP])

    # -- helpers

    def write_user_values(self):
        for key, name, data in USER_VALUES:
            self.wine.reg_add(key, name, data)

    def assert_user_values(self):
        for key, name, data in USER_VALUES:
            found = self.query(key, [] if key == USER_KEY else None)
            self.assertIsNotNone(found, key)
            self.assertEqual(found[0].get(name), ("REG_SZ", data), key)

    def state(self, product_dir):
        """Everything an installation is: its files byte for byte, the entry,
        both product keys and the group, as exported."""
        return {"files": self.snapshot(product_dir),
                "entry": self.wine.reg_export(ENTRY_KEY),
                "user": self.wine.reg_export(USER_KEY),
                "machine": self.wine.reg_export(MACHINE_KEY),
                "group": self.snapshot(PROGRAMS + "\\" + DEFAULT_GROUP)}

    def files_size_kb(self, product_dir):
        total = 0
        for parent, _, names in os.walk(self.host(product_dir)):
            total += sum(os.path.getsize(os.path.join(parent, n)) for n in names)
        return math.ceil(total / 1024)

    def check_version(self, product_dir, staged, version):
        self.check_installed(product_dir, DEFAULT_GROUP, staged=staged)
        values = self.query(ENTRY_KEY)[0]
        self.assertEqual(values["DisplayVersion"], ("REG_SZ", version))
        self.assertEqual(values["EstimatedSize"],
                         ("REG_DWORD", hex(self.files_size_kb(product_dir))))
        self.assert_user_values()

    def start_zelk(self, product_dir):
        running = self.wine.start([product_dir + r"\zelk.exe"], label="zelk.exe")
        self.assertIsNotNone(self.wine.wait_for_window("ZELK", running=running),
                             "zelk.exe did not start")
        return running

    # -- the cases

    def test_an_upgrade_and_a_downgrade_remove_what_the_other_version_does_not_ship(self):
        product_dir = self.default_dir()
        v1, staged1 = version1()
        v2, staged2 = version2()
        self.assertEqual(self.run_setup("/S", v1), 0)
        self.write_user_values()
        self.check_version(product_dir, staged1, "1.0.0")
        self.assertEqual(self.run_setup("/S", v2), 0)
        self.check_version(product_dir, staged2, "2.0.0")
        self.assertFalse(os.path.exists(self.host(product_dir + "\\" + OLD_PLUGIN)))
        self.assertEqual(self.run_setup("/S", v1), 0)
        self.check_version(product_dir, staged1, "1.0.0")
        self.assertFalse(os.path.exists(self.host(product_dir + "\\" + NEW_PLUGIN)))
        self.remove(product_dir)

    def remove(self, product_dir):
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, DEFAULT_GROUP)

    def test_a_running_zelk_exe_stops_a_silent_upgrade_before_anything_changes(self):
        product_dir = self.default_dir()
        v1, staged1 = version1()
        v2, staged2 = version2()
        self.assertEqual(self.run_setup("/S", v1), 0)
        self.write_user_values()
        before = self.state(product_dir)
        zelk = self.start_zelk(product_dir)
        self.assertEqual(self.run_setup("/S", v2), EXIT_IN_USE)
        self.assertEqual(self.state(product_dir), before)
        zelk.stop()
        self.assertEqual(self.run_setup("/S", v2), 0)
        self.check_version(product_dir, staged2, "2.0.0")
        self.remove(product_dir)

    def test_a_running_zelk_exe_brings_a_box_with_retry_and_cancel_on_the_pages(self):
        product_dir = self.default_dir()
        v1, staged1 = version1()
        v2, staged2 = version2()
        self.assertEqual(self.run_setup("/S", v1), 0)
        self.write_user_values()
        before = self.state(product_dir)
        zelk = self.start_zelk(product_dir)
        for answer in ("Escape", "r"):
            with self.subTest(answer=answer):
                self.wine.install(SETUP, v2)
                # The caption names the version being installed.
                caption = SETUP_CAPTION.replace(VERSION, "2.0.0")
                running, window = self.wine.start_for_window([SETUP], caption,
                                                             debug="+msgbox", label="setup pages")
                self.assertIsNotNone(window, "the installer's window did not appear")
                # Welcome, then (installed: no directory page) the Start-menu
                # page, whose default button installs.
                pages = harness.Wizard(self.wine, running, window, caption)
                pages.wait_page(WELCOME)
                self.assertEqual(pages.press_next(), "page")
                pages.wait_page(GROUP_PAGE)
                # Install: the box comes from the installation page.
                self.assertIn(pages.press_next(), ("page", "box"))
                box = self.wait_for_box(window, caption)
                texts = harness.message_box_texts(harness._read_text(running.stderr_path))
                self.assertTrue(texts and texts[-1].startswith(
                    product_dir + r"\zelk.exe" + RUNNING_BOX), texts)
                self.assertEqual(self.state(product_dir), before)
                if answer == "Escape":
                    self.wine.press_key(box, "Escape")
                    self.assertEqual(running.wait(60).exit_code, EXIT_IN_USE)
                    self.assertEqual(self.state(product_dir), before)
                    continue
                zelk.stop()
                self.wine.press_key(box, "r")
                pages.wait_page(FINISH_PAGE, timeout=INSTALL_TIMEOUT)
                self.assertEqual(self.query(ENTRY_KEY)[0].get("DisplayVersion"),
                                 ("REG_SZ", "2.0.0"))
                self.assertFalse(os.path.exists(self.host(product_dir + r"\Uninstall.new")))
                self.assertEqual(pages.press_next(), "ended")
                self.assertEqual(running.wait(60).exit_code, 0)
        self.check_version(product_dir, staged2, "2.0.0")
        self.remove(product_dir)

    def wait_for_box(self, window, caption=SETUP_CAPTION):
        deadline = time.monotonic() + 60
        while True:
            boxes = [w for w in self.wine.find_windows(caption) if w != window]
            if boxes:
                time.sleep(0.5)
                return boxes[0]
            self.assertTrue(time.monotonic() < deadline, "no box came")
            time.sleep(0.5)

    def test_a_full_disk_during_an_upgrade_leaves_version_1(self):
        product_dir = r"Q:\ZELK"
        v1, staged1 = version1()
        v2, staged2 = version2(big=True)
        with self.small_drive(8 * 1024 * 1024) as drive:
            self.assertEqual(self.run_setup(r"/S /D=" + product_dir, v1), 0)
            self.write_user_values()
            before = self.state(product_dir)
            filler = os.path.join(drive, "filler")
            # The disk full at the new list, at the copy of uninstall.exe set
            # aside, and among the product's files.
            for free_pages in (0, 3, 16):
                with self.subTest(free_pages=free_pages):
                    stats = os.statvfs(drive)
                    with open(filler, "wb") as handle:
                        handle.write(b"\0" * ((stats.f_bavail - free_pages) * stats.f_frsize))
                    self.assertEqual(self.run_setup(r"/S /D=" + product_dir, v2), 2)
                    os.remove(filler)
                    self.assertEqual(self.state(product_dir), before)
            self.check_version(product_dir, staged1, "1.0.0")
            self.remove(product_dir)

    def test_a_link_in_the_program_directory_stops_an_upgrade_and_the_users_documents_stay(self):
        product_dir = self.default_dir()
        v1, staged1 = version1()
        v2, staged2 = version2()
        self.assertEqual(self.run_setup("/S", v1), 0)
        self.write_user_values()
        mine = {"manual.txt": b"my own manual", r"Deep\notes.txt": b"my notes",
                "letter.txt": b"my letter"}
        for relative, data in mine.items():
            self.wine.write_file(MY_DOCS + "\\" + relative, data)
        documents = self.snapshot(MY_DOCS)
        doc = self.host(product_dir + r"\Doc")
        shutil.rmtree(doc)
        os.symlink(self.host(MY_DOCS), doc)
        before = self.state(product_dir)
        self.assertEqual(self.run_setup("/S", v2), 2)
        self.assertEqual(self.snapshot(MY_DOCS), documents)
        self.assertTrue(os.path.islink(doc))
        self.assertEqual(self.state(product_dir), before)
        self.assert_user_values()
        os.remove(doc)
        self.remove(product_dir)
        self.assertEqual(self.snapshot(MY_DOCS), documents)


if __name__ == "__main__":
    harness.main()
