"""scripts/package as a shipper and a hostile local user run it: each case
its exit code, its message and what build/package holds afterwards.

Every case runs in a repository of its own, made here from the tree's
scripts/package, installer/, sample/ and VERSION and committed, with the
built uninstall.exe, zelk.exe and zelk-list copied into a build directory
beside it; so the cases depend neither on the source tree's work tree nor
on its git state. A failing case runs after a successful package: the
earlier installer must be gone."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("ZELK_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINDOWS_BUILD = os.environ.get("ZELK_WINDOWS_BUILD_DIR", "")
TOOL = os.environ.get("ZELK_LIST", "")
NOBODY = 65534
PASSWORD = "open sesame"
# What a successful package leaves in build/package.
FINISHED = {"ZelkSetup.exe", "Uninstall.lst", "files", "pages", "product", "product.nsh",
            "makensis.log"}
SAMPLE_FINISHED = FINISHED | {"stage", "staged.lst"}


def run(command, **options):
    result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=300,
                            **options)
    return result.returncode, result.stdout.decode("utf-8", "replace") + result.stderr.decode(
        "utf-8", "replace")


def git(repository, *arguments):
    code, output = run(["git", "-C", repository, "-c", "user.name=ZELK test",
                        "-c", "user.email=test@zelk.invalid", *arguments], env=git_env())
    if code != 0:
        raise AssertionError("git " + " ".join(arguments) + ":\n" + output)
    return output


def git_env(home=None):
    """No configuration of the machine's or the user's: a safe.directory
    given there would hide the ownership case."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith("GIT_") and key != "SOURCE_DATE_EPOCH"}
    env.update(GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull, LC_ALL="C.UTF-8",
               GIT_AUTHOR_DATE="2026-01-02T03:04:05Z", GIT_COMMITTER_DATE="2026-01-02T03:04:05Z")
    if home:
        env["HOME"] = home
    return env


def prerequisites():
    missing = [tool for tool in ("git", "makensis", "osslsigncode", "openssl")
               if not shutil.which(tool)]
    if missing:
        return "not installed: " + ", ".join(missing)
    for path in (os.path.join(WINDOWS_BUILD, "uninstall.exe"),
                 os.path.join(WINDOWS_BUILD, "zelk.exe"), TOOL):
        if not os.path.isfile(path):
            return "not built: " + (path or "zelk-list")
    return None


class Fixture:
    """A committed copy of what the package reads, and a build directory."""

    def __init__(self, top):
        self.top = top
        self.repository = os.path.join(top, "repository")
        self.build = os.path.join(top, "build")
        self.out = os.path.join(self.build, "package")
        self.home = os.path.join(top, "home")
        os.makedirs(self.home)
        for name in ("scripts/package", "installer/zelk.nsi", "VERSION", ".gitignore"):
            os.makedirs(os.path.dirname(os.path.join(self.repository, name)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, name), os.path.join(self.repository, name))
        sample = os.path.join(SOURCE, "sample")
        tracked = run(["git", "-C", SOURCE, "ls-files", "-z", "--", "sample"], env=git_env())
        names = [name for name in tracked[1].split("\0") if name] if tracked[0] == 0 else []
        if names:
            for name in names:
                os.makedirs(os.path.dirname(os.path.join(self.repository, name)), exist_ok=True)
                shutil.copy(os.path.join(SOURCE, name), os.path.join(self.repository, name))
        else:
            shutil.copytree(sample, os.path.join(self.repository, "sample"))
        git(self.repository, "init", "-q")
        git(self.repository, "add", "-A")
        git(self.repository, "commit", "-q", "-m", "the product")
        os.makedirs(os.path.join(self.build, "windows"))
        os.makedirs(os.path.join(self.build, "host"))
        for name in ("uninstall.exe", "zelk.exe"):
            shutil.copy(os.path.join(WINDOWS_BUILD, name), os.path.join(self.build, "windows"))
        shutil.copy(TOOL, os.path.join(self.build, "host", "zelk-list"))

    def package(self, *arguments, env=None, user=None):
        command = [os.path.join(self.repository, "scripts", "package"), *arguments]
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
                       *command]
        environment = dict(git_env(self.home), ZELK_BUILD_DIR=self.build,
                           ZELK_PACKAGE_NO_BUILD="1", **(env or {}))
        result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL,
                                timeout=300, cwd=self.repository, env=environment)
        errors = result.stderr.decode("utf-8", "replace")
        # (exit code, all it said, what it said on standard error)
        return result.returncode, result.stdout.decode("utf-8", "replace") + errors, errors

    def left(self):
        return set(os.listdir(self.out)) if os.path.isdir(self.out) else set()

    def stage(self, name, files=(), links=(), directories=()):
        """A staged product outside the repository: zelk.exe and these."""
        top = os.path.join(self.top, "stages", name)
        os.makedirs(top)
        for path in ("zelk.exe",) + tuple(files):
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "wb") as handle:
                handle.write(b"MZ" if path == "zelk.exe" else path.encode())
        for path in directories:
            os.makedirs(os.path.join(top, path))
        for path, target in links:
            os.symlink(target, os.path.join(top, path))
        return top


def certificates(top):
    """An authority and PKCS#12 files of code-signing certificates it
    issued, made with openssl: {name: (pfx, password file)}, and the
    authority's certificate."""
    def openssl(*arguments):
        code, output = run(["openssl", *arguments], cwd=top)
        if code != 0:
            raise AssertionError("openssl " + " ".join(arguments) + ":\n" + output)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-keyout", "ca.key",
            "-out", "ca.pem", "-subj", "/CN=ZELK Package Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(os.path.join(top, "ca.cnf"), "w") as handle:
        handle.write("[ca]\ndefault_ca = here\n[here]\ndatabase = index.txt\n"
                     "new_certs_dir = .\nserial = serial\ndefault_md = sha256\n"
                     "policy = any\nunique_subject = no\n[any]\ncommonName = supplied\n")
    open(os.path.join(top, "index.txt"), "w").close()
    with open(os.path.join(top, "serial"), "w") as handle:
        handle.write("1000\n")
    with open(os.path.join(top, "password"), "w") as handle:
        handle.write(PASSWORD + "\n")
    made = {}
    # (name, first day, last day, extended key usage)
    for name, start, end, usage in (
            ("valid", None, None, "codeSigning"),
            ("expired", "20200101000000Z", "20210101000000Z", "codeSigning"),
            ("not-yet-valid", "20990101000000Z", "20991231000000Z", "codeSigning"),
            ("server", None, None, "serverAuth")):
        with open(os.path.join(top, name + ".ext"), "w") as handle:
            handle.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                         f"extendedKeyUsage={usage}\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
                "-out", name + ".csr", "-subj", "/CN=ZELK " + name)
        dates = ["-startdate", start, "-enddate", end] if start else ["-days", "30"]
        openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem",
                "-keyfile", "ca.key", "-in", name + ".csr", "-out", name + ".pem",
                "-extfile", name + ".ext", *dates)
        openssl("pkcs12", "-export", "-inkey", name + ".key", "-in", name + ".pem",
                "-certfile", "ca.pem", "-out", name + ".pfx", "-passout", "file:password")
        made[name] = os.path.join(top, name + ".pfx")
    # The valid certificate without its authority: what it signs verifies
    # against nothing known here.
    openssl("pkcs12", "-export", "-inkey", "valid.key", "-in", "valid.pem",
            "-out", "alone.pfx", "-passout", "file:password")
    made["alone"] = os.path.join(top, "alone.pfx")
    return made, os.path.join(top, "password"), os.path.join(top, "ca.pem")


@unittest.skipIf(prerequisites(), prerequisites())
class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="zelk-package-test-")
        cls.fixture = Fixture(os.path.join(cls.top, "main"))
        code, output, _ = cls.fixture.package()
        if code != 0:
            raise AssertionError("the sample product does not package:\n" + output)
        cls.finished = os.path.join(cls.top, "finished")
        shutil.copytree(cls.fixture.out, cls.finished, symlinks=True)
        os.makedirs(os.path.join(cls.top, "certificates"))
        cls.pfx, cls.password, cls.authority = certificates(os.path.join(cls.top, "certificates"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def after_success(self, fixture=None):
        """build/package as a successful run of the sample left it."""
        fixture = fixture or self.fixture
        shutil.rmtree(fixture.out, ignore_errors=True)
        shutil.copytree(self.finished, fixture.out, symlinks=True)

    def assert_refused(self, result, fixture, code, said, left=frozenset()):
        output = result[1]
        self.assertEqual(result[0], code, output)
        for text in ([said] if isinstance(said, str) else said):
            self.assertIn(text, output)
        self.assertNotIn("Traceback", output)
        # On standard error, one line for each thing refused, each naming
        # the tool, and one line that says why the run ends.
        lines = result[2].splitlines()
        for line in lines:
            self.assertTrue(line.startswith("package: "), line)
        self.assertEqual(len([line for line in lines
                              if not line.startswith("package: refused: ")]), 1, output)
        self.assertEqual(fixture.left(), set(left), output)

    def test_hostile_stages(self):
        fixture = self.fixture
        secret = os.path.join(self.top, "secret.txt")
        with open(secret, "w") as handle:
            handle.write("not the product's")
        refused = "zelk-list make refused"
        cases = [
            # (name, stage: files, links, directories; the lines said, exit 2)
            ("a link out", ([], [("notes.txt", secret)], []),
             ["package: refused: notes.txt: a link to a file outside the staged directory ("
              + os.path.realpath(secret) + "): only what is staged is packed"]),
            ("a link to /dev/zero", ([], [("zero", "/dev/zero")], []),
             ["package: refused: zero: a link to a character device: only files and "
              "directories can be installed"]),
            ("a link to a directory", (["docs/a.txt"], [("more", "docs")], []),
             ["package: refused: more: a link to a directory: the installer would copy what it "
              "leads to"]),
            ("the special names",
             (["COM\u00b9.txt", "COM\u00b3", "LPT\u00b9", "LPT\u00b2.log", "CONIN$",
               "CONOUT$.txt", "sub/com\u00b2.txt"], [], []),
             ["package: refused: " + name + ": not a name Windows can hold"
              for name in ("COM\u00b9.txt", "COM\u00b3", "CONIN$", "CONOUT$.txt", "LPT\u00b2.log",
                           "LPT\u00b9", "sub\\com\u00b2.txt")]),
            ("the installer's own names at the top",
             (["Zelk.bat", "uninstall.new", "Uninstall.lst", "UNINSTALL.EXE"], [], []),
             ["package: refused: " + name + ": a name the installer writes itself at the top"
              for name in ("Zelk.bat", "uninstall.new", "Uninstall.lst", "UNINSTALL.EXE")]),
            ("a staged path with a line break", (["line\nbreak/f.txt"], [], []),
             ["package: refused: line\\x0Abreak: not a name Windows can hold"]),
        ]
        for name, (files, links, directories), said in cases:
            with self.subTest(name):
                self.after_success()
                staged = fixture.stage(name, files, links, directories)
                self.assert_refused(fixture.package(staged), fixture, 2,
                                    said + [refused + " " + staged], {"make.err"})
        # A FIFO: refused by make, never opened.
        with self.subTest("a FIFO"):
            self.after_success()
            staged = fixture.stage("fifo")
            os.mkfifo(os.path.join(staged, "pipe"))
            self.assert_refused(fixture.package(staged), fixture, 2,
                                ["package: refused: pipe: a FIFO: only files and directories "
                                 "can be installed"], {"make.err"})

    def test_a_link_inside_the_stage_is_packed_as_its_file(self):
        fixture = self.fixture
        self.after_success()
        staged = fixture.stage("link in", ["docs/a.txt"], [("alias.txt", "docs/a.txt")])
        code, output, _ = fixture.package(staged)
        self.assertEqual(code, 0, output)
        self.assertEqual(fixture.left(), FINISHED)
        with open(os.path.join(fixture.out, "Uninstall.lst"), "rb") as handle:
            self.assertEqual(handle.read(), b"alias.txt\r\ndocs\\a.txt\r\ndocs\r\nzelk.exe\r\n")
        copy = os.path.join(fixture.out, "product", "alias.txt")
        self.assertFalse(os.path.islink(copy))
        with open(copy, "rb") as handle:
            self.assertEqual(handle.read(), b"docs/a.txt")

    def test_no_path_becomes_script(self):
        # The staged directory's own path holds a line break and what would
        # be an NSIS command on a line of its own.
        fixture = self.fixture
        marker = os.path.join(self.top, "ran")
        staged = fixture.stage("evil\n!system 'touch " + marker + "'\n")
        code, output, _ = fixture.package(staged)
        self.assertEqual(code, 0, output)
        self.assertFalse(os.path.exists(marker), "makensis ran a command from a path")
        self.assertEqual(fixture.left(), FINISHED)
        with open(os.path.join(fixture.out, "product.nsh"), encoding="utf-8-sig") as handle:
            self.assertNotIn("!system", handle.read())

    def test_an_unreadable_file(self):
        # Root reads a file of mode 000: the package runs as nobody then,
        # in a fixture of its own that nobody owns.
        fixture = Fixture(os.path.join(self.top, "unreadable"))
        user = None
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("as root a mode-000 file is readable, and setpriv is missing")
            user = NOBODY
        staged = fixture.stage("unreadable", ["locked.txt"])
        os.chmod(os.path.join(staged, "locked.txt"), 0)
        if user is not None:
            for parent, dirs, files in os.walk(fixture.top):
                for name in dirs + files:
                    os.lchown(os.path.join(parent, name), user, user)
            os.chown(fixture.top, user, user)
            os.chmod(os.path.dirname(fixture.top), 0o755)
        code, output, _ = fixture.package(user=user)    # succeeds first: the sample
        self.assertEqual(code, 0, output)
        self.assert_refused(fixture.package(staged, user=user), fixture, 2, [
            "package: refused: locked.txt: cannot be read: Permission denied",
            "zelk-list make refused " + staged], {"make.err"})

    def test_certificates(self):
        fixture = self.fixture
        cases = [
            # (name, certificate, exit code, said)
            ("expired", "expired", 2, "the certificate in {pfx} expired on 2021-01-01 00:00:00Z "
                                      "(valid from 2020-01-01 00:00:00Z)"),
            ("not yet valid", "not-yet-valid", 2,
             "the certificate in {pfx} is not valid yet: from 2099-01-01 00:00:00Z to "
             "2099-12-31 00:00:00Z"),
            ("not for code signing", "server", 2, "the certificate in {pfx} is not for code "
                                                  "signing (extended key usage: TLS Web Server "
                                                  "Authentication)"),
        ]
        for name, which, code, said in cases:
            with self.subTest(name):
                self.after_success()
                pfx = self.pfx[which]
                self.assert_refused(fixture.package("--sign", pfx, "--password-file",
                                                    self.password), fixture, code,
                                    "package: " + said.format(pfx=pfx))
        with self.subTest("a signature that does not verify"):
            # Signed, then verified and refused: nothing signed stays.
            self.after_success()
            pfx = self.pfx["alone"]
            self.assert_refused(
                fixture.package("--sign", pfx, "--password-file", self.password), fixture, 1,
                "package: the signature on " + os.path.join(fixture.out, "files", "uninstall.exe")
                + " does not verify against " + pfx,
                {"Uninstall.lst", "pages", "product.nsh", "sign.log", "signer.pem", "stage",
                 "staged.lst"})
        with self.subTest("a wrong password"):
            self.after_success()
            wrong = os.path.join(self.top, "wrong password")
            with open(wrong, "w") as handle:
                handle.write("not " + PASSWORD)
            result = fixture.package("--sign", self.pfx["valid"], "--password-file", wrong)
            self.assert_refused(result, fixture, 2, "cannot be read as a PKCS#12 file")
            self.assertNotIn(PASSWORD, result[1])
        with self.subTest("valid"):
            self.after_success()
            code, output, _ = fixture.package("--sign", self.pfx["valid"], "--password-file",
                                           self.password)
            self.assertEqual(code, 0, output)
            self.assertEqual(fixture.left(), SAMPLE_FINISHED | {"sign.log", "signer.pem"})
            for path in ("ZelkSetup.exe", "files/uninstall.exe"):
                code, said = run(["osslsigncode", "verify", "-CAfile", self.authority,
                                  "-in", os.path.join(fixture.out, path)])
                self.assertEqual(code, 0, said)
                self.assertIn("Subject: /CN=ZELK valid", said)
            # The password is in no file the package left.
            for parent, _, files in os.walk(fixture.out):
                for name in files:
                    with open(os.path.join(parent, name), "rb") as handle:
                        self.assertNotIn(PASSWORD.encode(), handle.read(), name)

    def test_failed_runs_after_a_successful_one(self):
        fixture = self.fixture
        refused_stage = fixture.stage("refused", ["nul.txt"])
        cases = [
            # (name, arguments, environment, exit code, said, left in build/package)
            ("a missing certificate", ["--sign", "missing.pfx"], None, 2,
             "no file missing.pfx", ()),
            ("--sign with a bad version", ["--sign", self.pfx["valid"], "--version", "1.2"], None,
             2, "the version 1.2 is not X.Y.Z", ()),
            ("a stage make refuses", [refused_stage], None, 2,
             "package: refused: nul.txt: not a name Windows can hold", ("make.err",)),
            ("code page 922", ["--codepage", "922"], None, 2,
             "code page 922 is not one of Windows' ANSI code pages", ()),
            ("code page 01252", ["--codepage", "01252"], None, 2,
             "code page 01252 is not one of Windows' ANSI code pages", ()),
            ("an OEM code page", ["--codepage", "437"], None, 2,
             "code page 437 is not one of Windows' ANSI code pages", ()),
            ("an option without its value", ["--codepage"], None, 2,
             "--codepage needs a value", ()),
            ("an unknown option", ["--bogus"], None, 2, "unknown option --bogus", ()),
            ("no staged directory", [os.path.join(self.top, "nowhere")], None, 2,
             "no staged directory", ()),
            ("a time that is no number", [], {"SOURCE_DATE_EPOCH": "soon"}, 2,
             "SOURCE_DATE_EPOCH is no number of seconds", ()),
        ]
        for name, arguments, env, code, said, left in cases:
            with self.subTest(name):
                self.after_success()
                self.assert_refused(fixture.package(*arguments, env=env), fixture, code,
                                    said, left)

    def test_the_stage_as_committed(self):
        fixture = Fixture(os.path.join(self.top, "committed"))
        sample = os.path.join(fixture.repository, "sample")
        readme = os.path.join(sample, "Read me.txt")
        cases = [
            # (name, files to add, tracked file to change, arguments, env,
            #  exit code, said, left in build/package)
            ("untracked files", ["shot.png", ".notes.swp"], False, [], None, 2,
             "package: files git does not track in the staged directory: sample/.notes.swp, "
             "sample/shot.png (add and commit them, remove them, or --unreleased to pack them "
             "in a build that is no release)", ()),
            ("untracked files, --unreleased", ["shot.png"], False, ["--unreleased"], None, 0,
             "package: packing files git does not track: sample/shot.png", SAMPLE_FINISHED),
            ("a changed tracked file", [], True, [], None, 2,
             "package: the work tree has changes to tracked files (sample/Read me.txt): the "
             "package would claim the commit's time for other bytes (commit them, give "
             "SOURCE_DATE_EPOCH, or --unreleased for a build that is no release)", ()),
            ("a changed tracked file, SOURCE_DATE_EPOCH", [], True, [],
             {"SOURCE_DATE_EPOCH": "1700000000"}, 0, "package: ", SAMPLE_FINISHED),
            ("a changed tracked file, --unreleased", [], True, ["--unreleased"], None, 0,
             "package: ", SAMPLE_FINISHED),
        ]
        for name, added, change, arguments, env, code, said, left in cases:
            with self.subTest(name):
                self.after_success(fixture)
                git(fixture.repository, "checkout", "-q", "--", ".")
                git(fixture.repository, "clean", "-q", "-f", "-d", "-x", "--", "sample")
                for path in added:
                    with open(os.path.join(sample, path), "w") as handle:
                        handle.write("not committed")
                if change:
                    with open(readme, "a") as handle:
                        handle.write("changed\n")
                result = fixture.package(*arguments, env=env)
                if code == 0:
                    self.assertEqual(result[0], 0, result[1])
                    self.assertIn(said, result[1])
                    self.assertEqual(fixture.left(), set(left))
                    with open(os.path.join(fixture.out, "Uninstall.lst"), "rb") as handle:
                        listed = handle.read()
                    for path in added:
                        self.assertIn(path.encode() + b"\r\n", listed)
                else:
                    self.assert_refused(result, fixture, code, said, left)
        # A stage in what git ignores (build/) is no part of the commit: its
        # files, untracked all of them, are packed.
        with self.subTest("a stage in build/"):
            git(fixture.repository, "checkout", "-q", "--", ".")
            staged = os.path.join(fixture.repository, "build", "stage")
            os.makedirs(staged)
            with open(os.path.join(staged, "zelk.exe"), "wb") as handle:
                handle.write(b"MZ")
            code, output, _ = fixture.package(staged)
            self.assertEqual(code, 0, output)
            self.assertEqual(fixture.left(), FINISHED)

    def test_a_repository_git_refuses(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give the repository to another owner")
        fixture = Fixture(os.path.join(self.top, "dubious"))
        os.chown(fixture.repository, NOBODY, NOBODY)
        self.after_success(fixture)
        self.assert_refused(fixture.package(), fixture, 2, [
            "package: git refuses the repository at " + fixture.repository + ": ",
            "dubious ownership"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
