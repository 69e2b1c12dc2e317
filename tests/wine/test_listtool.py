"""zelk-list's prediction against the real uninstall.exe under Wine: the same
staged tree and list, checked by the tool and then installed in the prefix
and uninstalled with Yes in the real box; what stays and how many passes
delete something must be what the tool said."""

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
from harness import TITLE, USER_SCRIPT  # noqa: E402

PRODUCT_DIR = r"C:\Program Files\Zelk List Test"
OUTSIDE_DIR = r"C:\zelk-list-outside"
SELF_REMOVAL_TIMEOUT = 240
LONG = "d" * 120  # two levels of it pass the full-path limit below PRODUCT_DIR

PLAIN = ["zelk.exe", "Read me.txt", "Doc/manual.txt", "Doc/Deep/notes.txt",
         "Key Maps/\u00c9diteur.txt", "Key Maps/default.map", "empty/"]


def list_tool():
    return os.path.join(os.path.dirname(harness.windows_build_dir()), "host", "zelk-list")


class ListToolTest(harness.WineTestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(list_tool()):
            raise unittest.SkipTest("zelk-list is not built")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.clean()
        self.addCleanup(self.clean)
        self.work = tempfile.mkdtemp(prefix="zelk-list-wine-")
        self.addCleanup(shutil.rmtree, self.work)

    def clean(self):
        for place in (PRODUCT_DIR, OUTSIDE_DIR):
            path = self.wine.unix_path(place)
            if os.path.islink(path):
                os.remove(path)
            shutil.rmtree(path, ignore_errors=True)
        outside_file = self.wine.unix_path(r"C:\Program Files\outside.txt")
        if os.path.exists(outside_file):
            os.remove(outside_file)
        self.wine.remove_file(USER_SCRIPT)

    def stage(self, files, links=()):
        root = os.path.join(self.work, "stage")
        for path in files:
            full = os.path.join(root, path)
            os.makedirs(full if path.endswith("/") else os.path.dirname(full), exist_ok=True)
            if not path.endswith("/"):
                with open(full, "wb") as handle:
                    handle.write(b"staged")
        for path, target in links:
            os.symlink(target, os.path.join(root, path))
        return root

    def predict(self, stage, list_bytes):
        """zelk-list check: (exit code, findings, passes, left behind)."""
        listed = os.path.join(self.work, "Uninstall.lst")
        with open(listed, "wb") as handle:
            handle.write(list_bytes)
        result = subprocess.run([list_tool(), "check", "--directory", PRODUCT_DIR, listed, stage],
                                capture_output=True, timeout=60)
        self.assertEqual(result.stderr, b"")
        lines = result.stdout.decode().splitlines()
        summary = re.fullmatch(r"(\d+) passes, \d+ deleted, (\d+) left behind, \d+ refused",
                               lines[-1])
        self.assertIsNotNone(summary, lines)
        left = {line[len("left behind: "):] for line in lines if line.startswith("left behind: ")}
        findings = [line.replace(listed + ":", "") for line in lines
                    if line.startswith(listed + ":")]
        self.assertEqual(len(left), int(summary.group(2)))
        return result.returncode, findings, int(summary.group(1)), left

    def uninstall(self, stage, list_bytes, stays_installed=False):
        """The staged tree installed in the prefix with uninstall.exe and the
        list, then uninstalled: (passes, what stays of the program directory
        but uninstall.exe and its list). When an entry stays that cannot be
        named (a path too long), the box that says ZELK stays installed is
        answered, and the program stays."""
        product = self.wine.unix_path(PRODUCT_DIR)
        shutil.copytree(stage, product, symlinks=True)
        with open(os.path.join(product, "Uninstall.lst"), "wb") as handle:
            handle.write(list_bytes)
        exe = self.wine.install(PRODUCT_DIR + r"\uninstall.exe")
        # Each pass that deleted something moves back to the list's start.
        with self.wine.relay_only(["msvcrt.fseek", "KERNEL32.FindFirstFileA"]):
            running = self.wine.start([PRODUCT_DIR + r"\uninstall.exe"], debug="+msgbox,+relay",
                                      label="uninstall")
            window = self.wine.wait_for_window(TITLE, timeout=120, running=running)
            self.assertIsNotNone(window, "no box captioned " + TITLE)
            self.wine.press_key(window, "y")
            for key in (["Return"] if stays_installed else []):
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and window in self.wine.find_windows(TITLE):
                    time.sleep(0.3)
                window = self.wine.wait_for_box(TITLE, running, timeout=120)
                self.assertIsNotNone(window, "no further box captioned " + TITLE)
                self.wine.press_key(window, key)
            self.assertEqual(running.wait(120).exit_code, 0)
        trace = harness._read_text(running.stderr_path)
        boxes = list(re.finditer(r"([0-9a-f]{4}):trace:msgbox:MSGBOX_OnInit", trace))
        self.assertEqual(len(boxes), 2 if stays_installed else 1, "boxes other than expected")
        # The passes' rewinds: those before the first folder search (what
        # stays, and the program directory, are looked into after the
        # passes), less the one rewind the walk of what stays begins with.
        thread = boxes[0].group(1)
        searched = trace.find(thread + ":Call KERNEL32.FindFirstFileA(")
        end = searched if searched >= 0 else len(trace)
        passes = len(harness.relayed_calls(trace[:end], "msvcrt.fseek", thread))
        if stays_installed:
            passes -= 1
        if stays_installed:
            self.assertTrue(os.path.exists(exe), "ZELK was unregistered with an entry left")
        else:
            deadline = time.monotonic() + SELF_REMOVAL_TIMEOUT
            while time.monotonic() < deadline and (
                    os.path.exists(exe) or os.path.exists(self.wine.unix_path(USER_SCRIPT))):
                time.sleep(0.5)
            self.assertFalse(os.path.exists(exe), "the self-removal did not end")
        left = set()
        for parent, dirs, names in os.walk(product):
            for name in dirs + names:
                left.add(os.path.relpath(os.path.join(parent, name), product).replace("/", "\\"))
        return passes, left - {"uninstall.exe", "Uninstall.lst"}

    def test_a_list_written_by_hand(self):
        outside = self.wine.unix_path(OUTSIDE_DIR)
        os.makedirs(outside)
        with open(os.path.join(outside, "precious.txt"), "wb") as handle:
            handle.write(b"not ours")
        with open(self.wine.unix_path(r"C:\Program Files") + "/outside.txt", "wb") as handle:
            handle.write(b"not ours")
        stage = self.stage(PLAIN + [LONG + "/" + LONG + "/f.txt"], links=[("away", outside)])
        listed = [b"Doc", b"Doc\\Deep", b"Doc\\Deep\\notes.txt", b"Doc\\manual.txt",
                  b"Key Maps\\\xc9diteur.txt", b"KEY MAPS ", b"key maps\\\xc9DITEUR.TXT",
                  b"..\\outside.txt", b"away\\precious.txt", b"missing.txt",
                  LONG.encode() + b"\\" + LONG.encode() + b"\\f.txt", b"x" * 600,
                  b"empty", b"Read me.txt", b"zelk.exe"]
        list_bytes = b"".join(line + b"\r\n" for line in listed)

        code, findings, passes, left = self.predict(stage, list_bytes)
        self.assertEqual(code, 1)
        self.assertEqual(findings, ["7: duplicate", "8: refused: leaves the directory",
                                    "9: refused: passes through a link", "10: not found",
                                    "11: refused: too long", "12: refused: line too long"])
        self.assertEqual(passes, 3)
        self.assertEqual(left, {"away", "Key Maps", "Key Maps\\default.map", LONG,
                                LONG + "\\" + LONG, LONG + "\\" + LONG + "\\f.txt"})

        # The path too long to name keeps ZELK installed; the folders that
        # hold what the list does not name stay for the user.
        self.assertEqual(self.uninstall(stage, list_bytes, stays_installed=True), (passes, left))
        self.assertTrue(os.path.exists(os.path.join(outside, "precious.txt")))
        self.assertTrue(os.path.exists(self.wine.unix_path(r"C:\Program Files\outside.txt")))

    def test_its_own_list_leaves_nothing_in_one_pass(self):
        stage = self.stage(PLAIN)
        made = subprocess.run([list_tool(), "make", "--directory", PRODUCT_DIR, stage],
                              capture_output=True, timeout=60)
        self.assertEqual((made.returncode, made.stderr), (0, b""))
        self.assertEqual(self.predict(stage, made.stdout), (0, [], 1, set()))
        passes, left = self.uninstall(stage, made.stdout)
        self.assertEqual((passes, left), (1, set()))
        # With nothing left the self-removal takes the directory too.
        deadline = time.monotonic() + SELF_REMOVAL_TIMEOUT
        while time.monotonic() < deadline and os.path.exists(self.wine.unix_path(PRODUCT_DIR)):
            time.sleep(0.5)
        self.assertFalse(os.path.exists(self.wine.unix_path(PRODUCT_DIR)))


if __name__ == "__main__":
    harness.main()
