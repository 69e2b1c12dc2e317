"""The same commit builds to the same uninstall.exe, zelk-list and
ZelkSetup.exe wherever and whenever it is built: two copies of the source
tree, at two paths of different lengths, their files with different times,
each built and packaged as a shipper does (scripts/build, scripts/package),
one build directory inside its tree and one outside it, one package taking
its time from the commit and one given SOURCE_DATE_EPOCH. Only what ships
is built (the Windows build, zelk-list, the package), not the unit tests."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.environ.get("ZELK_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_TIMEOUT = 1500
ARTEFACTS = {"uninstall.exe": ("windows", "uninstall.exe"),
             "zelk-list": ("host", "zelk-list"),
             "ZelkSetup.exe": ("package", "ZelkSetup.exe")}
OLD_TIME = 1000000000           # 2001: the second copy's files are that old


def git(*arguments):
    result = subprocess.run(["git", "-C", ROOT, *arguments], capture_output=True, text=True,
                            timeout=60)
    return result.stdout.strip() if result.returncode == 0 else None


def source_files():
    """The tree's files as a fresh clone would have them, with any changes
    not yet committed: tracked and untracked, without what git ignores
    (build directories)."""
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard")
    if listed is None:
        raise unittest.SkipTest("the source tree is no git work tree")
    return sorted({name for name in listed.split("\0")
                   if name and os.path.lexists(os.path.join(ROOT, name))})


def copy_tree(names, target, mtime=None):
    for name in names:
        source, copy = os.path.join(ROOT, name), os.path.join(target, name)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        if os.path.islink(source):
            os.symlink(os.readlink(source), copy)
        else:
            shutil.copy(source, copy)       # contents and mode, a new time
    if mtime is not None:
        for parent, dirs, files in os.walk(target):
            for name in dirs + files:
                os.utime(os.path.join(parent, name), (mtime, mtime), follow_symlinks=False)


def build_and_package(tree, build, env):
    """scripts/build of the Windows build and zelk-list, then scripts/package
    of the sample product, as a shipper runs them; --unreleased when the
    source tree holds changes not committed, which a release would refuse."""
    env = dict(env, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
    unreleased = ["--unreleased"] if git("status", "--porcelain") else []
    for command in (["nice", os.path.join(tree, "scripts", "build"), "windows", "zelk-list"],
                    [os.path.join(tree, "scripts", "package"), *unreleased]):
        result = subprocess.run(command, cwd=tree, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=BUILD_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"{command[-1]} in {tree} failed:\n"
                                 + result.stdout.decode(errors="replace")[-3000:]
                                 + result.stderr.decode(errors="replace")[-3000:])
    return {name: os.path.join(build, *place) for name, place in ARTEFACTS.items()}


class ReproducibleBuildTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        names = source_files()
        cls.epoch = git("log", "-1", "--format=%ct")
        git_dir = git("rev-parse", "--absolute-git-dir")
        if not cls.epoch or not git_dir:
            raise unittest.SkipTest("no commit to build")
        cls.top = tempfile.mkdtemp(prefix="zelk-reproducible-")
        cls.first_tree = os.path.join(cls.top, "a", "zelk")
        cls.second_tree = os.path.join(cls.top, "second", "a longer path", "zelk-1.0")
        env = {key: value for key, value in os.environ.items()
               if key not in ("SOURCE_DATE_EPOCH", "GIT_DIR", "GIT_WORK_TREE")}
        # The first copy: built inside its tree, its package's time found
        # from the commit (the copy reads the source tree's repository).
        copy_tree(names, cls.first_tree)
        cls.first = build_and_package(cls.first_tree, os.path.join(cls.first_tree, "build"),
                                      dict(env, GIT_DIR=git_dir))
        # The second: later, with old file times, built outside its tree,
        # the time given as a release build gives it.
        time.sleep(1.5)
        copy_tree(names, cls.second_tree, mtime=OLD_TIME)
        cls.second = build_and_package(cls.second_tree, os.path.join(cls.top, "second-build"),
                                       dict(env, SOURCE_DATE_EPOCH=cls.epoch))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_each_artefact_has_the_same_bytes_in_both_builds(self):
        for name in ARTEFACTS:
            with self.subTest(name):
                with open(self.first[name], "rb") as one, open(self.second[name], "rb") as two:
                    first, second = one.read(), two.read()
                self.assertGreater(len(first), 1000)
                differing = [i for i in range(min(len(first), len(second)))
                             if first[i] != second[i]]
                self.assertEqual((len(first), differing[:8]), (len(second), []),
                                 f"{name}: sizes, and the first offsets that differ")

    def test_no_build_path_is_built_in(self):
        for name in ARTEFACTS:
            with open(self.first[name], "rb") as handle:
                data = handle.read()
            for tree in (self.first_tree, self.second_tree, self.top):
                with self.subTest(name, tree=tree):
                    self.assertNotIn(tree.encode(), data)

    def test_the_files_are_packed_with_the_commits_time(self):
        # The first package found the time itself; the installer holds the
        # times of these copies.
        copies = os.path.join(os.path.dirname(self.first["ZelkSetup.exe"]), "files")
        times = {int(os.stat(os.path.join(copies, name)).st_mtime)
                 for name in os.listdir(copies)}
        self.assertEqual({int(self.epoch)}, times)
        self.assertIn("uninstall.exe", os.listdir(copies))


if __name__ == "__main__":
    sys.exit(0 if unittest.main(verbosity=2, exit=False).result.wasSuccessful() else 1)
