"""zelk-list, the built tool, on small staged trees made here: lists written
by hand and its own output, exact output lines and exit codes."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

TOOL = os.environ["ZELK_LIST"]
# A component name long enough that two of them and a file name pass the
# full-path limit below the default program directory but not below "C:\Z".
LONG = "d" * 120


def run(*arguments):
    result = subprocess.run([TOOL, *arguments], capture_output=True, timeout=60)
    return result.returncode, result.stdout, result.stderr.decode()


def make_tree(root, files, links=()):
    """files: relative paths with "/", a trailing "/" for an empty
    directory; links: (relative path, target) pairs for symbolic links."""
    for path in files:
        full = os.path.join(root, path)
        if path.endswith("/"):
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as handle:
                handle.write(b"x")
    for path, target in links:
        os.symlink(target, os.path.join(root, path))


class ZelkListCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zelk-list-")
        self.addCleanup(shutil.rmtree, self.work)
        self.stage = os.path.join(self.work, "stage")
        os.mkdir(self.stage)

    def write_list(self, lines, name="Uninstall.lst"):
        path = os.path.join(self.work, name)
        with open(path, "wb") as handle:
            handle.write(b"".join(line + b"\r\n" for line in lines))
        return path

    def check(self, lines, *options):
        """Runs check on a list of these lines; returns (exit code, stdout
        lines with the list's path taken off the findings)."""
        path = self.write_list(lines)
        code, out, err = run("check", *options, path, self.stage)
        text = out.decode()
        self.assertEqual(err, "")
        return code, [line.replace(path + ":", "L:") for line in text.splitlines()]


# The tree most cases check their lists against.
PRODUCT = ["zelk.exe", "Read me.txt", "docs/a.txt", "docs/b.txt", "docs/sub/c.txt", "empty/"]
# Its one-pass order: in the byte order of the names, each directory after
# its contents.
PRODUCT_LIST = [b"Read me.txt", b"docs\\a.txt", b"docs\\b.txt", b"docs\\sub\\c.txt", b"docs\\sub",
                b"docs", b"empty", b"zelk.exe"]


class MakeTest(ZelkListCase):
    def test_writes_the_one_pass_order_in_the_code_page_and_check_passes_it(self):
        make_tree(self.stage, PRODUCT + ["docs/uninstall.exe", "Caf\u00e9/men\u00fc.txt"])
        code, out, err = run("make", self.stage)
        self.assertEqual((code, err), (0, ""))
        # Only at the top is uninstall.exe the installer's own; names in
        # Windows-1252, one byte each.
        expected = [b"Caf\xe9\\men\xfc.txt", b"Caf\xe9", b"Read me.txt", b"docs\\a.txt",
                    b"docs\\b.txt", b"docs\\sub\\c.txt", b"docs\\sub", b"docs\\uninstall.exe",
                    b"docs", b"empty", b"zelk.exe"]
        self.assertEqual(out, b"".join(line + b"\r\n" for line in expected))

        listed = os.path.join(self.work, "made.lst")
        with open(listed, "wb") as handle:
            handle.write(out)
        code, out, err = run("check", listed, self.stage)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.decode().splitlines(), ["1 passes, 11 deleted, 0 left behind, 0 refused"])

    def test_code_page_chooses_the_bytes_and_what_can_be_carried(self):
        make_tree(self.stage, ["\u03a9mega.txt", "plain.txt"])
        # Windows-1252 has no omega: named on standard error, no list.
        code, out, err = run("make", self.stage)
        self.assertEqual((code, out), (1, b""))
        self.assertIn("\u03a9mega.txt: code page 1252 cannot carry this name", err)
        self.assertNotIn("plain.txt", err)
        # The Greek page has it.
        code, out, err = run("make", "--codepage", "1253", self.stage)
        self.assertEqual((code, out, err), (0, b"plain.txt\r\n\xd9mega.txt\r\n", ""))
        # Only Windows' ANSI code pages, as Windows names them.
        for page in ("99999", "437", "922", "01252", "65001"):
            with self.subTest(page=page):
                code, out, err = run("make", "--codepage", page, self.stage)
                self.assertEqual((code, out), (2, b""))
                self.assertIn("zelk-list: code page " + page +
                              " is not one of Windows' ANSI code pages", err)

    def test_refuses_what_the_installed_tree_could_not_hold(self):
        secret = os.path.join(os.path.realpath(self.work), "secret.txt")
        make_tree(self.work, ["secret.txt"])
        cases = [
            # (staged files, links, text expected on standard error)
            (["trailing./x.txt"], [], "trailing.: not a name Windows can hold"),
            (["a:b.txt"], [], "a:b.txt: not a name Windows can hold"),
            (["nul.txt"], [], "nul.txt: not a name Windows can hold"),
            (["Readme.txt", "README.TXT"], [],
             "Readme.txt: the same name as README.TXT when case is ignored"),
            (["plain.txt"], [("dangling", "missing")], "dangling: a link that leads nowhere"),
            (["docs/a.txt"], [("more", "docs")],
             "more: a link to a directory: the installer would copy what it leads to"),
            ([LONG + "/" + LONG + "/file.txt"], [],
             LONG + "\\" + LONG + "\\file.txt: refused: too long"),
            # Only what is staged: a link to a file outside, to a device.
            (["plain.txt"], [("notes.txt", secret)],
             "notes.txt: a link to a file outside the staged directory (" + secret + "): only "
             "what is staged is packed"),
            (["plain.txt"], [("zero", "/dev/zero")],
             "zero: a link to a character device: only files and directories can be installed"),
            # Devices Windows opens whatever the extension, and the ports
            # it takes a superscript digit for.
            (["COM\u00b9.txt"], [], "COM\u00b9.txt: not a name Windows can hold"),
            (["docs/lpt\u00b3"], [], "docs\\lpt\u00b3: not a name Windows can hold"),
            (["COM0.log"], [], "COM0.log: not a name Windows can hold"),
            (["conin$"], [], "conin$: not a name Windows can hold"),
            (["CONOUT$.txt"], [], "CONOUT$.txt: not a name Windows can hold"),
            (["bad\tname.txt"], [], "bad\\x09name.txt: not a name Windows can hold"),
            # The installer's own names, at the top only.
            (["ZELK.BAT", "docs/Zelk.bat"], [],
             "ZELK.BAT: a name the installer writes itself at the top"),
            (["Uninstall.new"], [], "Uninstall.new: a name the installer writes itself at the top"),
            (["uninstall.TMP"], [], "uninstall.TMP: a name the installer writes itself at the top"),
            (["Uninstall.bak"], [], "Uninstall.bak: a name the installer writes itself at the top"),
            (["uninstall.exe"], [], "uninstall.exe: a name the installer writes itself at the top"),
            (["Uninstall.lst"], [], "Uninstall.lst: a name the installer writes itself at the top"),
            (["$UseBat.$$$"], [], "$UseBat.$$$: a name the installer writes itself at the top"),
        ]
        for files, links, message in cases:
            with self.subTest(message=message):
                shutil.rmtree(self.stage)
                os.mkdir(self.stage)
                make_tree(self.stage, files, links)
                code, out, err = run("make", self.stage)
                self.assertEqual((code, out), (1, b""))
                self.assertIn("zelk-list: " + message + "\n", err)

    def test_special_files_are_refused(self):
        make_tree(self.stage, ["plain.txt"])
        os.mkfifo(os.path.join(self.stage, "pipe"))
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(self.stage, "sock"))
        code, out, err = run("make", self.stage)
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err.splitlines(), [
            "zelk-list: pipe: a FIFO: only files and directories can be installed",
            "zelk-list: sock: a socket: only files and directories can be installed",
            "zelk-list: no list written"])

    def test_a_link_to_a_file_inside_is_that_file(self):
        make_tree(self.stage, ["docs/a.txt", "zelk.exe"], links=[("alias.txt", "docs/a.txt")])
        code, out, err = run("make", self.stage)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, b"alias.txt\r\ndocs\\a.txt\r\ndocs\r\nzelk.exe\r\n")
        listed = self.write_list(out.split(b"\r\n")[:-1], "made.lst")
        self.assertEqual(run("check", listed, self.stage)[:2],
                         (0, b"1 passes, 4 deleted, 0 left behind, 0 refused\n"))

    def test_an_unreadable_file_is_refused(self):
        # Root reads a file of mode 000: the tool runs as nobody then, from
        # a copy nobody can reach.
        make_tree(self.stage, ["zelk.exe", "locked.txt"])
        os.chmod(os.path.join(self.stage, "locked.txt"), 0)
        command = [TOOL]
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("as root a mode-000 file is readable, and setpriv is missing")
            os.chmod(self.work, 0o755)
            shutil.copy(TOOL, os.path.join(self.work, "zelk-list"))
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       os.path.join(self.work, "zelk-list")]
        result = subprocess.run(command + ["make", self.stage], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr.decode().splitlines(), [
            "zelk-list: locked.txt: cannot be read: Permission denied",
            "zelk-list: no list written"])

    def test_too_long_depends_on_the_program_directory(self):
        make_tree(self.stage, [LONG + "/" + LONG + "/file.txt"])
        code, out, err = run("make", "--directory", "C:\\Z", self.stage)
        self.assertEqual((code, err), (0, ""))
        name = LONG.encode()
        self.assertEqual(out, name + b"\\" + name + b"\\file.txt\r\n" + name + b"\\" + name +
                         b"\r\n" + name + b"\r\n")

    def test_unreadable_directory(self):
        make_tree(self.stage, ["file.txt"])
        for directory in [os.path.join(self.work, "missing"), os.path.join(self.stage, "file.txt")]:
            with self.subTest(directory=directory):
                code, out, err = run("make", directory)
                self.assertEqual((code, out), (2, b""))
                self.assertIn("cannot read " + directory, err)


class CodePageTest(ZelkListCase):
    """Names as a machine of each ANSI code page holds them: a double-byte
    character whose second byte is 0x5C ("\\") or 0x7C ("|") is one
    character, and names compare in Unicode, case ignored."""

    def staged(self, files):
        shutil.rmtree(self.stage)
        os.mkdir(self.stage)
        make_tree(self.stage, files)

    def test_make_accepts_what_windows_holds_and_check_passes_it(self):
        cases = [
            # (code page, staged files: second bytes 0x5C and 0x7C, names apart beyond case)
            ("932", ["zelk.exe", "予定表/能力.txt", "ソ/",
                     "ア.txt", "ヂ.txt", "ポ.txt"]),
            ("936", ["zelk.exe", "乗/億.txt", "仅億乗/"]),
            ("949", ["zelk.exe", "한글/파일.txt"]),
            ("950", ["zelk.exe", "許功/α.txt", "β.txt"]),
            ("1250", ["zelk.exe", "Łódź/ž.txt", "Ž2.txt"]),
            ("1251", ["zelk.exe", "я.txt", "џ.txt", "Ж/ж.txt"]),
        ]
        for page, files in cases:
            with self.subTest(page=page):
                self.staged(files)
                code, out, err = run("make", "--codepage", page, self.stage)
                self.assertEqual((code, err), (0, ""))
                # Every name, in the page's bytes, directories after their contents.
                lines = out.split(b"\r\n")[:-1]
                names = {line.decode("cp" + page) for line in lines}
                expected = set()
                for path in files:
                    parts = path.rstrip("/").split("/")
                    for depth in range(1, len(parts) + 1):
                        expected.add("\\".join(parts[:depth]))
                self.assertEqual(names, expected)
                self.assertEqual(len(lines), len(expected))
                listed = self.write_list(lines, "made.lst")
                code, out, err = run("check", "--codepage", page, listed, self.stage)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.decode().splitlines(),
                                 ["1 passes, %d deleted, 0 left behind, 0 refused" % len(expected)])

    def test_make_refuses_twins_and_what_the_page_lacks(self):
        cases = [
            # (code page, staged files, text expected on standard error)
            ("932", ["Éditeur.txt"], "Éditeur.txt: code page 932 cannot carry this name"),
            # iconv would take the yen sign to 0x5C one way: not exactly carried.
            ("932", ["¥.txt"], "¥.txt: code page 932 cannot carry this name"),
            ("932", ["ａ.txt", "Ａ.txt"],
             "ａ.txt: the same name as Ａ.txt when case is ignored"),
            ("936", ["ａ乗.txt", "Ａ乗.txt"],
             "ａ乗.txt: the same name as Ａ乗.txt when case is ignored"),
            ("950", ["α.txt", "Α.txt"],
             "α.txt: the same name as Α.txt when case is ignored"),
            ("950", ["ソ.txt", "乗.txt"], "乗.txt: code page 950 cannot carry this name"),
            ("1251", ["я.txt", "Я.txt"],
             "я.txt: the same name as Я.txt when case is ignored"),
            ("1251", ["я.txt", "é.txt"], "é.txt: code page 1251 cannot carry this name"),
        ]
        for page, files, message in cases:
            with self.subTest(message=message):
                self.staged(files)
                code, out, err = run("make", "--codepage", page, self.stage)
                self.assertEqual((code, out), (1, b""))
                self.assertIn("zelk-list: " + message + "\n", err)

    def test_check_tells_names_apart_as_the_page_does(self):
        # In 1251, 0xFF (ya) and 0x9F (dzhe) are two letters, not one in two cases.
        self.staged(["џ.txt", "zelk.exe"])
        self.assertEqual(self.check([b"\xff.txt", b"zelk.exe"], "--codepage", "1251"), (1, [
            "L:1: not found", "left behind: џ.txt",
            "1 passes, 1 deleted, 1 left behind, 0 refused"]))
        # In 932, the second bytes of a (83 41) and dzi (83 61) differ only as
        # ASCII letters would by case; of so (83 5C) it is no separator, and
        # a list naming so\x.txt reaches the file inside it.
        self.staged(["ア.txt", "ソ/x.txt"])
        a, dzi, so = (c.encode("cp932") for c in "アヂソ")
        self.assertEqual(self.check([dzi + b".txt", so + b"\\x.txt", so], "--codepage", "932"), (1, [
            "L:1: not found", "left behind: ア.txt",
            "1 passes, 2 deleted, 1 left behind, 0 refused"]))
        self.assertEqual(self.check([a + b".TXT", so + b"\\X.TXT", so], "--codepage", "932"),
                         (0, ["1 passes, 3 deleted, 0 left behind, 0 refused"]))


class CheckTest(ZelkListCase):
    def setUp(self):
        super().setUp()
        make_tree(self.stage, PRODUCT)

    def test_lists_written_by_hand(self):
        everything = PRODUCT_LIST
        cases = [
            # (name, list lines, exit code, expected output)
            ("the one-pass order", everything, 0,
             ["1 passes, 8 deleted, 0 left behind, 0 refused"]),
            ("each directory before its contents", everything[::-1], 0,
             ["3 passes, 8 deleted, 0 left behind, 0 refused"]),
            ("a forgotten file", [line for line in everything if line != b"docs\\b.txt"], 1,
             ["left behind: docs", "left behind: docs\\b.txt",
              "1 passes, 6 deleted, 2 left behind, 0 refused"]),
            ("blanks, case and separators as the system resolves them",
             [b"Read me.txt", b"DOCS/A.TXT \t", b"docs\\b.txt", b"docs\\sub\\c.txt", b"docs\\SUB\\", b"docs",
              b"empty.", b"zelk.exe"], 0,
             ["1 passes, 8 deleted, 0 left behind, 0 refused"]),
            ("a duplicate and a missing entry", everything + [b"Docs\\A.txt", b"gone.txt"], 0,
             ["L:9: duplicate", "L:10: not found", "1 passes, 8 deleted, 0 left behind, 0 refused"]),
            ("a leading blank belongs to the name", [b" zelk.exe"] + everything[:-1], 1,
             ["L:1: not found", "left behind: zelk.exe",
              "1 passes, 7 deleted, 1 left behind, 0 refused"]),
            ("entries that leave the directory",
             everything + [b"..\\stage\\zelk.exe", b"C:\\zelk.exe", b"\\\\server\\x", b"docs\\..\\.."],
             1, ["L:9: refused: leaves the directory", "L:10: refused: leaves the directory",
                 "L:11: refused: leaves the directory", "L:12: refused: leaves the directory",
                 "1 passes, 8 deleted, 0 left behind, 4 refused"]),
            ("a line too long for one read, counted once",
             [b"docs\\" + b"x" * 600] + everything, 1,
             ["L:1: refused: line too long", "1 passes, 8 deleted, 0 left behind, 1 refused"]),
            ("the files the uninstall keeps or removes itself",
             everything + [b"uninstall.exe", b"Uninstall.lst"], 0,
             ["1 passes, 8 deleted, 0 left behind, 0 refused"]),
            ("an empty list", [], 1,
             ["left behind: docs", "left behind: docs\\a.txt", "left behind: docs\\b.txt",
              "left behind: docs\\sub", "left behind: docs\\sub\\c.txt", "left behind: empty",
              "left behind: Read me.txt", "left behind: zelk.exe",
              "0 passes, 0 deleted, 8 left behind, 0 refused"]),
        ]
        for name, lines, expected_code, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.check(lines), (expected_code, expected))

    def test_too_long_depends_on_the_program_directory(self):
        make_tree(self.stage, [LONG + "/" + LONG + "/f.txt"])
        name = LONG.encode()
        lines = PRODUCT_LIST + [name + b"\\" + name + b"\\f.txt", name + b"\\" + name, name]
        self.assertEqual(self.check(lines), (1, [
            "L:9: refused: too long", "L:10: refused: too long",
            "left behind: " + LONG, "left behind: " + LONG + "\\" + LONG,
            "left behind: " + LONG + "\\" + LONG + "\\f.txt",
            "1 passes, 8 deleted, 3 left behind, 2 refused"]))
        self.assertEqual(self.check(lines, "--directory", "C:\\Z\\"),
                         (0, ["1 passes, 11 deleted, 0 left behind, 0 refused"]))

    def test_a_link_in_the_staged_tree(self):
        outside = os.path.join(self.work, "outside")
        make_tree(outside, ["precious.txt"])
        make_tree(self.stage, [], links=[("docs/inner", "sub"), ("away", outside)])
        lines = PRODUCT_LIST + [b"docs\\inner\\c.txt", b"away\\precious.txt"]
        self.assertEqual(self.check(lines), (1, [
            "L:9: refused: passes through a link", "L:10: refused: passes through a link",
            "left behind: away", "left behind: docs", "left behind: docs\\inner",
            "1 passes, 7 deleted, 3 left behind, 2 refused"]))
        # The links themselves go, as links; what they lead to stays.
        lines = [b"docs\\inner", b"away"] + PRODUCT_LIST
        self.assertEqual(self.check(lines), (0, ["1 passes, 10 deleted, 0 left behind, 0 refused"]))

    def test_a_name_the_code_page_cannot_carry_is_left_behind(self):
        make_tree(self.stage, ["\u03a9/x.txt"])
        self.assertEqual(self.check(PRODUCT_LIST), (1, [
            "left behind: \u03a9", "left behind: \u03a9\\x.txt",
            "1 passes, 8 deleted, 2 left behind, 0 refused"]))
        greek = PRODUCT_LIST + [b"\xd9\\x.txt", b"\xd9"]
        self.assertEqual(self.check(greek, "--codepage", "1253"),
                         (0, ["1 passes, 10 deleted, 0 left behind, 0 refused"]))

    def test_unreadable_list_or_directory(self):
        listed = self.write_list(PRODUCT_LIST)
        cases = [(os.path.join(self.work, "missing.lst"), self.stage),
                 (self.stage, self.stage),
                 (listed, os.path.join(self.work, "missing")),
                 (listed, listed)]
        for list_path, directory in cases:
            with self.subTest(list=list_path, directory=directory):
                code, out, err = run("check", list_path, directory)
                self.assertEqual((code, out), (2, b""))
                self.assertRegex(err, "^zelk-list: cannot read ")

    def test_usage_errors(self):
        for arguments in [[], ["list"], ["check", self.stage], ["make", "--codepage", "x", self.stage],
                          ["make", "--directory", "relative", self.stage],
                          ["make", "--bogus", self.stage]]:
            with self.subTest(arguments=arguments):
                code, out, err = run(*arguments)
                self.assertEqual((code, out), (2, b""))
                self.assertIn("usage: zelk-list", err)


if __name__ == "__main__":
    unittest.main()
