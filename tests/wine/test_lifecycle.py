"""The product's whole life under Wine with real tools at both ends: the NSIS
installer that scripts/package builds installs the sample product and runs
register mode; Wine's Add/Remove Programs starts the uninstall, answered Yes
in the real box; Wine's command processor runs the self-removal script.
Checked from outside: the prefix's files, the registry through Wine's
reg.exe, the list through zelk-list. Once in the 32-bit prefix that the
other Wine cases share, and once in a 64-bit (WOW64) prefix of its own,
where a 32-bit program's files live under "Program Files (x86)" and its
machine-wide keys in the 32-bit registry view."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (CONFIRMATION, DISPLAY_NAME, ENTRY_KEY, ENTRY_NAME,  # noqa: E402
                     MACHINE_KEY, PROGRAMS, SCRIPT_NAME, SYSTEM_TEMP, TITLE, USER_KEY,
                     USER_SCRIPT)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP = r"C:\zelk-setup\ZelkSetup.exe"
with open(os.path.join(ROOT, "VERSION")) as _version:
    VERSION = _version.read().strip()
# The installer's window and boxes name the product and its version.
SETUP_CAPTION = f"{DISPLAY_NAME} {VERSION} Setup"
# Where the installer puts the group: every user's Programs folder.
COMMON_PROGRAMS = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs"
# What each of the installer's pages shows: the product's name without
# the version, which only the caption and the branding line carry.
WELCOME = "Welcome to " + DISPLAY_NAME + " Setup"
DIRECTORY_PAGE = "Choose Install Location"
GROUP_PAGE = "Choose Start Menu Folder"
FINISH_PAGE = "Completing " + DISPLAY_NAME + " Setup"
DEFAULT_GROUP = "ZELK"
SHORTCUTS = {"ZELK.lnk": "zelk.exe", "Read me.lnk": "Read me.txt"}
LINK_MAGIC = bytes.fromhex("4C0000000114020000000000C000000000000046")
# What register mode writes beside the program on the Windows 95 family;
# the installer lists both so that nothing stays there either.
WINDOWS95_FILES = ["Zelk.bat", "$UseBat.$$$"]
# The installer's working files, named by every list it leaves so that the
# uninstall of a later upgrade cut short removes them.
WORKING_FILES = ["Uninstall.new", "Uninstall.tmp", "Uninstall.del", "Uninstall.add",
                 "Uninstall.bak\\uninstall.exe", "Uninstall.bak\\Uninstall.lst", "Uninstall.bak"]
INSTALL_TIMEOUT = 180
SELF_REMOVAL_TIMEOUT = 240

_packages = {}


def build_dir():
    return os.path.dirname(harness.windows_build_dir())


def list_tool():
    return os.path.join(build_dir(), "host", "zelk-list")


def run_package(staged, build):
    """scripts/package on a staged directory, the build itself done: the
    package goes to build/package, build/windows and build/host being
    those of the build under test."""
    if not os.path.isfile(list_tool()):
        raise unittest.SkipTest("zelk-list is not built: scripts/package cannot run")
    for part in ("windows", "host"):
        link = os.path.join(build, part)
        if not os.path.exists(link):
            os.makedirs(build, exist_ok=True)
            os.symlink(os.path.join(build_dir(), part), link)
    env = dict(os.environ, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
    # A test build: the work tree may hold changes not committed yet.
    return subprocess.run([os.path.join(ROOT, "scripts", "package"), "--unreleased", staged],
                          env=env, capture_output=True, timeout=300)


def package(staged=harness.SAMPLE_DIR):
    """ZelkSetup.exe of a staged product (by default the sample product,
    into the build under test), built once per run."""
    if staged not in _packages:
        build = build_dir() if staged == harness.SAMPLE_DIR else os.path.join(
            build_dir(), "package-tests", str(len(_packages)))
        result = run_package(staged, build)
        if result.returncode != 0:
            raise harness.HarnessError("scripts/package failed:\n"
                                       + result.stderr.decode("utf-8", "replace"))
        _packages[staged] = os.path.join(build, "package", "ZelkSetup.exe")
    return _packages[staged]


def staged_tree(top):
    """(files, directories) of a staged product, relative, with backslashes;
    an uninstall.exe or Uninstall.lst at its top is not part of it."""
    files, directories = set(), set()
    for parent, dirs, names in os.walk(top):
        rel = os.path.relpath(parent, top)
        prefix = "" if rel == "." else rel.replace("/", "\\") + "\\"
        directories.update(prefix + d for d in dirs)
        files.update(prefix + n for n in names)
    return files - {"uninstall.exe", "Uninstall.lst"}, directories


def stage(test, entries, empty=()):
    """A staged product of its own for one case: {relative path: bytes}
    and empty directories."""
    top = tempfile.mkdtemp(prefix="zelk-staged-")
    test.addCleanup(shutil.rmtree, top, True)
    for relative, data in entries.items():
        path = os.path.join(top, *relative.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(data)
    for relative in empty:
        os.makedirs(os.path.join(top, *relative.split("\\")))
    return top


class LifeCycle:
    """The checks of one installation and its removal, for either prefix."""

    PROGRAM_FILES = r"C:\Program Files"
    VIEW = []          # reg.exe's option for the view of 32-bit programs

    # -- places

    def default_dir(self):
        return self.PROGRAM_FILES + r"\ZELK"

    def host(self, windows_path):
        return self.wine.unix_path(windows_path)

    def tree(self, windows_path):
        """Relative paths of everything under a directory, with backslashes."""
        top = self.host(windows_path)
        found = set()
        for parent, dirs, files in os.walk(top):
            rel = os.path.relpath(parent, top)
            prefix = "" if rel == "." else rel.replace("/", "\\") + "\\"
            found.update(prefix + name for name in dirs + files)
        return found

    def system_temp_folders(self):
        return glob.glob(os.path.join(self.host(SYSTEM_TEMP), "Zelk-*"))

    def scripts_left(self):
        """Self-removal scripts anywhere they may be written, and anything
        else still in a folder of ours in the system's temporary directory
        (more than Session.scripts_left looks for)."""
        found = [USER_SCRIPT] if os.path.exists(self.host(USER_SCRIPT)) else []
        for folder in self.system_temp_folders():
            found += [os.path.join(folder, name) for name in os.listdir(folder)]
        return found

    # -- registry

    def query(self, key, view=None):
        code, out = self.wine.reg("query", key, *(self.VIEW if view is None else view))
        return harness.parse_reg_query(out) if code == 0 else None

    def keys_present(self):
        return [key for key, view in ((ENTRY_KEY, None), (MACHINE_KEY, None), (USER_KEY, []))
                if self.query(key, view) is not None]

    # -- the steps

    def clean(self, product_dirs=(), groups=()):
        for place in list(product_dirs) + [folder + "\\" + g for g in groups
                                           for folder in (PROGRAMS, COMMON_PROGRAMS)]:
            self.wine.remove_tree(place)
        self.wine.remove_tree(r"C:\zelk-setup")
        self.wine.remove_file(USER_SCRIPT)
        for key in (ENTRY_KEY, MACHINE_KEY):
            self.wine.reg("delete", key, "/f", *self.VIEW)
        self.wine.reg_delete(USER_KEY)
        self.wine.clear_windows_version()

    def install_silent(self, directory=None, staged=harness.SAMPLE_DIR):
        """ZelkSetup.exe /S, with /D= when a directory is given: that must
        be the last argument, unquoted, so the line goes through cmd as
        written."""
        self.wine.install(SETUP, package(staged))
        if directory is None:
            result = self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT, label="setup /S")
        else:
            result = self.wine.run_line(f'"{SETUP}" /S /D={directory}',
                                        timeout=INSTALL_TIMEOUT, label="setup /S /D=")
        self.assertEqual(result.exit_code, 0)

    def check_installed(self, product_dir, group, extra=(), staged=harness.SAMPLE_DIR,
                        shortcuts=SHORTCUTS):
        """Files, list, shortcuts, uninstall entry, group name and highlight
        groups of a finished installation; extra: further entries that are
        installed and listed (relative to the program directory)."""
        # The sample product as scripts/package stages it: with the built zelk.exe.
        sample = staged == harness.SAMPLE_DIR
        if sample:
            staged = harness.sample_stage()
        files, directories = staged_tree(staged)
        expected = files | directories | set(extra)
        self.assertEqual(self.tree(product_dir),
                         expected | {"uninstall.exe", "Uninstall.lst"})
        with open(harness.uninstaller_path(), "rb") as handle:
            self.assertEqual(self.wine.read_file(product_dir + r"\uninstall.exe"), handle.read())
        for relative in files:
            with open(os.path.join(staged, *relative.split("\\")), "rb") as handle:
                self.assertEqual(self.wine.read_file(product_dir + "\\" + relative),
                                 handle.read(), relative)

        # The list: 8-bit in code page 1252 (this prefix's ANSI code page),
        # CR LF, every installed entry once, and one pass deletes them all.
        data = self.wine.read_file(product_dir + r"\Uninstall.lst")
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data[:-2].split(b"\r\n")
        if sample:
            self.assertIn("Key Maps\\\u00c9diteur.txt".encode("cp1252"), lines)
        entries = [line.decode("cp1252") for line in lines]
        self.assertEqual(len(entries), len(set(entries)), "an entry listed twice")
        self.assertEqual(set(entries), expected | set(WINDOWS95_FILES) | set(WORKING_FILES))
        check = subprocess.run([list_tool(), "check", self.host(product_dir + r"\Uninstall.lst"),
                                self.host(product_dir)], capture_output=True, timeout=60)
        report = check.stdout.decode("cp1252")
        self.assertEqual(check.returncode, 0, report)
        self.assertRegex(report.splitlines()[-1],
                         rf"^1 passes, {len(expected)} deleted, 0 left behind, 0 refused$")

        # Real shell links in every user's Programs folder, none in the account's.
        self.assertFalse(os.path.exists(self.host(PROGRAMS + "\\" + group + r"\ZELK.lnk")))
        group_dir = COMMON_PROGRAMS + "\\" + group
        self.assertEqual(self.tree(group_dir), set(shortcuts))
        for link, target in shortcuts.items():
            content = self.wine.read_file(group_dir + "\\" + link)
            self.assertTrue(content.startswith(LINK_MAGIC), link)
            self.assertIn(target.lower().encode(), content.lower(), link)

        # Registration is register mode's: the entry, the group, the groups.
        entry = self.query(ENTRY_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        values = entry[0]
        self.assertEqual(values["DisplayName"], ("REG_SZ", DISPLAY_NAME))
        kind, command = values["UninstallString"]
        self.assertEqual((kind, command.strip('"')), ("REG_SZ", product_dir + r"\uninstall.exe"))
        listing = self.wine.uninstaller_list()
        self.assertEqual([line for line in listing.splitlines() if ENTRY_NAME in line],
                         [ENTRY_NAME + "|||" + DISPLAY_NAME])
        # The group is recorded machine-wide; the account's "Group", which
        # would name a folder of its own Programs folder, is not kept.
        self.assertEqual(values.get("CommonGroup"), ("REG_SZ", group))
        self.assertNotIn("Group", self.query(USER_KEY, [])[0])
        stored = self.wine.reg_export(USER_KEY)
        groups = USER_KEY.lower() + "\\highlight\\"
        self.assertEqual(sorted(k for k in stored if k.startswith(groups)),
                         [groups + f"group{i}" for i in range(6)])

    def uninstall_through_add_remove_programs(self, debug="+msgbox", kept=None):
        """Yes in the real box; returns the uninstall's result once the
        self-removal has finished. With kept (folders, one a line), the box
        that ends the uninstall names them as kept for the user's files, and
        is answered."""
        running, window = self.wine.start_for_window(
            ["uninstaller", "--remove", ENTRY_NAME], TITLE, debug=debug, label="uninstall",
            timeout=120)
        self.assertIsNotNone(window, "no box captioned " + TITLE)
        self.wine.press_key(window, "y")
        expected = [CONFIRMATION]
        if kept is not None:
            closing = self.wine.wait_for_box(TITLE, running, others=(window,), timeout=120)
            self.assertIsNotNone(closing, "no box names the folders kept")
            self.wine.press_key(closing, "Return")
            expected.append("Uninstall completed\n\nThese folders hold files that are not"
                            " ZELK's and were kept:\n" + kept)
        result = running.wait(120)
        self.assertEqual(result.message_boxes(), expected)
        return result

    def check_nothing_left(self, product_dir, group):
        """No file, directory, shortcut, key or script of the product. A
        self-removal started with administrator rights may leave its emptied
        folder in the system's temporary directory until the next Wine
        session: then that session must remove it."""
        deadline = time.monotonic() + SELF_REMOVAL_TIMEOUT
        while os.path.exists(self.host(product_dir)) or self.scripts_left():
            self.assertEqual(self.wine.find_windows(TITLE), [], "a box appeared")
            if time.monotonic() > deadline:
                left = sorted(self.tree(product_dir)) if os.path.exists(
                    self.host(product_dir)) else []
                self.fail(f"not removed within {SELF_REMOVAL_TIMEOUT} s: {left} "
                          f"{self.scripts_left()}")
            time.sleep(0.5)
        self.assertFalse(os.path.exists(self.host(COMMON_PROGRAMS + "\\" + group)),
                         "the group stayed")
        self.assertEqual(self.keys_present(), [])
        # A new session now, as a restart: it carries out what the uninstall
        # left for the next start (its safety net for the self-removal), so
        # that this is not done by the session of whatever runs next, such as
        # an installer copying into the same directory.
        self.wine.restart_wine()
        self.wine.run(["wineboot"], timeout=harness.FIRST_START_TIMEOUT, label="wineboot")
        self.assertFalse(os.path.exists(self.host(product_dir)), "the restart brought it back")
        self.assertEqual(self.system_temp_folders(), [],
                         "the script's folder outlived the Wine session")

    # -- the pages

    def install_through_pages(self, product_dir, group, setup=None):
        """Through every page by keyboard, typing the directory and the
        group; product_dir None: installed again, where the directory page
        does not show. setup: the installer to run (default: the sample's)."""
        self.wine.install(SETUP, setup or package())
        running, window = self.wine.start_for_window([SETUP], SETUP_CAPTION, label="setup")
        self.assertIsNotNone(window, "the installer's window did not appear")
        pages = harness.Wizard(self.wine, running, window, SETUP_CAPTION)
        shot = self._testMethodName + "-"
        pages.wait_page(WELCOME)
        self.assertIsNotNone(self.wine.screenshot_drawn(shot + "1-welcome", window))
        self.assertEqual(pages.press_next(), "page")
        if product_dir is not None:
            pages.wait_page(DIRECTORY_PAGE)
            pages.type_into_field(product_dir)
            self.wine.screenshot(shot + "2-directory")
            self.assertEqual(pages.press_next(), "page")
        pages.wait_page(GROUP_PAGE)
        pages.type_into_field(group)
        self.wine.screenshot(shot + "3-start-menu-folder")
        self.assertEqual(pages.press_next(), "page")
        pages.wait_page(FINISH_PAGE, timeout=INSTALL_TIMEOUT)
        self.assertEqual((self.query(ENTRY_KEY) or [{}])[0].get("CommonGroup"), ("REG_SZ", group))
        self.assertTrue(os.path.exists(self.host(COMMON_PROGRAMS + "\\" + group + r"\ZELK.lnk")))
        self.wine.screenshot(shot + "4-finish")
        self.assertEqual(pages.press_next(), "ended")
        self.assertEqual(running.wait(60).exit_code, 0)

    def whole_life(self, product_dir, group, install, extra=(), **product):
        install()
        self.check_installed(product_dir, group, extra, **product)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, group)


class LifeCycle32Test(LifeCycle, harness.WineTestCase):
    """In the 32-bit prefix the other Wine cases share."""

    def setUp(self):
        super().setUp()
        self.product_dirs = [self.default_dir()]
        self.groups = [DEFAULT_GROUP]
        self.addCleanup(lambda: self.clean(self.product_dirs, self.groups))
        self.clean(self.product_dirs, self.groups)

    def test_silent_install_and_removal_through_add_remove_programs(self):
        self.whole_life(self.default_dir(), DEFAULT_GROUP, self.install_silent)

    def test_through_the_pages_with_a_directory_and_group_of_our_own(self):
        product_dir = self.PROGRAM_FILES + r"\Zelk Pages Test"
        group = "ZELK Pages Test"
        self.product_dirs.append(product_dir)
        self.groups.append(group)
        self.clean(self.product_dirs, self.groups)
        self.whole_life(product_dir, group, lambda: self.install_through_pages(product_dir, group))

    def test_a_product_with_names_the_installer_script_must_escape(self):
        # "$" starts a variable in the installer's script; an empty folder
        # has no file to bring it along; without a read-me there is one
        # shortcut. (A stale uninstall.exe or list staged at the top is
        # refused by zelk-list make.)
        staged = stage(self, {"zelk.exe": b"MZ", "Price $5.txt": b"5",
                              "Plug-ins $$\\lib 100%.dat": b"lib", r"Deep\A\B\C\d.txt": b"d"},
                       empty=["Empty", r"Deep\A\Empty too"])
        self.whole_life(self.default_dir(), DEFAULT_GROUP,
                        lambda: self.install_silent(staged=staged), staged=staged,
                        shortcuts={"ZELK.lnk": "zelk.exe"})

    def test_installed_again_over_an_earlier_installation(self):
        product_dir = self.default_dir()
        self.install_silent()
        # What an older version installed and listed: a file and a folder
        # this one does not ship, and an entry already gone.
        old = {r"Plugins\old.dll": b"old", r"Doc\old.txt": b"old"}
        for relative, data in old.items():
            self.wine.write_file(product_dir + "\\" + relative, data)
        earlier = self.wine.read_file(product_dir + r"\Uninstall.lst")
        self.wine.write_file(product_dir + r"\Uninstall.lst",
                             b"Plugins\\old.dll\r\nPlugins\r\ngone.txt\r\nDoc\\old.txt\r\n"
                             + earlier)
        self.install_silent()
        # What this version does not ship goes with the uninstall's rules;
        # the list names what this version installed.
        self.check_installed(product_dir, DEFAULT_GROUP)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, DEFAULT_GROUP)

    def test_installed_again_through_the_pages_under_another_group(self):
        # The installer goes into the earlier installation's directory
        # without asking; the earlier group goes, as uninstall mode would
        # only know the new one.
        product_dir = self.PROGRAM_FILES + r"\Zelk Earlier"
        group = "ZELK Renamed"
        self.product_dirs.append(product_dir)
        self.groups.append(group)
        self.clean(self.product_dirs, self.groups)
        self.install_silent(product_dir)
        self.assertTrue(os.path.exists(self.host(COMMON_PROGRAMS + "\\" + DEFAULT_GROUP)))
        self.install_through_pages(None, group)
        self.assertFalse(os.path.exists(self.host(COMMON_PROGRAMS + "\\" + DEFAULT_GROUP)),
                         "the earlier group stayed")
        self.assertFalse(os.path.exists(self.host(self.default_dir())))
        self.check_installed(product_dir, group)
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(product_dir, group)

    def test_windows_95_family_through_the_whole_life(self):
        # Only uninstall.exe is told it runs on Windows 95: the installer
        # itself (Unicode) needs the NT family.
        product_dir = self.default_dir()
        self.wine.set_windows_version("win95")
        self.install_silent()
        launcher = self.wine.read_file(product_dir + r"\Zelk.bat")
        self.assertIn(b"zelk.exe", launcher.lower())
        self.assertEqual(self.wine.read_file(product_dir + r"\$UseBat.$$$"), b"")
        self.check_installed(product_dir, DEFAULT_GROUP, extra=WINDOWS95_FILES)

        with self.wine.relay_only(["KERNEL32.CreateFileA", "KERNEL32.CreateProcessA",
                                   "KERNEL32.CloseHandle"]):
            result = self.uninstall_through_add_remove_programs(debug="+msgbox,+relay")
            self.check_nothing_left(product_dir, DEFAULT_GROUP)
        trace = result.stderr
        # The script's command processor starts detached, its standard
        # handles all on one handle to "NUL", which is closed after.
        nul = re.search(r'Call KERNEL32\.CreateFileA\([0-9a-f]+ "NUL",40000000,[^)]*\) ret=[0-9a-f]+'
                        r'\s+([0-9a-f]{4}):Ret\s+KERNEL32\.CreateFileA\([^)]*\) retval=([0-9a-f]+)',
                        trace)
        self.assertIsNotNone(nul, "no NUL handle opened")
        thread, handle = nul.groups()
        launches = harness.relayed_calls(trace, "KERNEL32.CreateProcessA", thread)
        self.assertEqual(len(launches), 1, launches)
        args = launches[0].split(",")
        self.assertIn(SCRIPT_NAME, launches[0])
        self.assertEqual((args[-6], args[-5]), ("00000001", "00000008"),
                         "handles not inherited, or not DETACHED_PROCESS")
        self.assertIn(handle, harness.relayed_calls(trace, "KERNEL32.CloseHandle", thread))
        self.assertEqual(self.tree(harness.USER_TEMP) & {SCRIPT_NAME}, set())


class PackageScriptTest(unittest.TestCase):
    """What scripts/package refuses to build (no Wine needed)."""

    def package_into_temporary_build(self, staged):
        build = tempfile.mkdtemp(prefix="zelk-package-")
        self.addCleanup(shutil.rmtree, build, True)
        return run_package(staged, build), os.path.join(build, "package", "ZelkSetup.exe")

    def test_a_name_the_code_page_lacks_is_named_and_nothing_built(self):
        name = "\u65e5\u672c.txt"
        staged = stage(self, {"zelk.exe": b"MZ", "Doc\\" + name: b"x"})
        result, setup = self.package_into_temporary_build(staged)
        self.assertEqual(result.returncode, 2)
        self.assertIn(name, result.stderr.decode("utf-8", "replace"))
        self.assertFalse(os.path.exists(setup))

    def test_a_staged_directory_without_the_program_is_refused(self):
        staged = stage(self, {"Read me.txt": b"x"})
        result, setup = self.package_into_temporary_build(staged)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"zelk.exe", result.stderr)
        self.assertFalse(os.path.exists(setup))


class LifeCycle64Test(LifeCycle, harness.WineTestCase):
    """In a 64-bit (WOW64) prefix of its own, beside the shared one."""

    PROGRAM_FILES = r"C:\Program Files (x86)"
    VIEW = ["/reg:32"]

    @classmethod
    def setUpClass(cls):
        if not os.path.exists("/usr/lib/wine/wine64"):
            raise unittest.SkipTest("64-bit Wine (Debian package wine64) is not installed")
        # One session at a time: the shared prefix's stays closed meanwhile.
        harness.close_session()
        cls.wine = harness.Session("test_lifecycle-64", prefix=harness.prefix64_dir(),
                                   arch="win64").open()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def setUp(self):
        super().setUp()
        self.addCleanup(lambda: self.clean([self.default_dir()], [DEFAULT_GROUP]))
        self.clean([self.default_dir()], [DEFAULT_GROUP])

    def test_silent_install_and_removal_through_add_remove_programs(self):
        arch = self.wine.read_file(r"C:\windows\syswow64\kernel32.dll")[:2]
        self.assertEqual(arch, b"MZ", "not a WOW64 prefix")
        self.install_silent()
        self.check_installed(self.default_dir(), DEFAULT_GROUP)
        # A 32-bit program's machine-wide writes land in the 32-bit view only.
        self.assertIsNone(self.query(ENTRY_KEY, ["/reg:64"]), "the entry is in the 64-bit view")
        self.assertIsNotNone(self.query(
            r"HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall"
            + "\\" + ENTRY_NAME, ["/reg:64"]))
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)


if __name__ == "__main__":
    harness.main()
