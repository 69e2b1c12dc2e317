"""scripts/package --sign: an authority and a code-signing certificate of
our own (openssl), the package signed with it, both signatures verified
with osslsigncode against that authority (and refused against another);
the signed uninstall.exe passes every check of the built file, gives the
built bytes back without its signature, the signed release is rebuilt
from its signatures as anyone checks it, and the signed installer installs
it under Wine, where the uninstall then removes everything."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_binary  # noqa: E402
import test_lifecycle  # noqa: E402
from test_lifecycle import DEFAULT_GROUP, ENTRY_KEY, SETUP, INSTALL_TIMEOUT  # noqa: E402

PACKAGE = os.path.join(test_lifecycle.ROOT, "scripts", "package")
PASSWORD = "correct horse battery staple"
SIGN_TIMEOUT = 300
_top = None
_signed = {}


def workspace():
    global _top
    if _top is None:
        _top = tempfile.mkdtemp(prefix="zelk-signing-")
    return _top


def tearDownModule():
    if _top is not None:
        shutil.rmtree(_top, ignore_errors=True)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            timeout=SIGN_TIMEOUT, **options)
    return result.returncode, result.stdout + result.stderr


def openssl(*arguments):
    code, output = run(["openssl", *arguments], cwd=workspace())
    if code != 0:
        raise harness.HarnessError("openssl " + " ".join(arguments) + ":\n" + output)


def authority():
    """(authority certificate, PKCS#12 file of a code-signing key and its
    certificate issued by it, its password file, another authority)."""
    if "authority" not in _signed:
        top = workspace()
        for name, subject in (("ca", "ZELK Test Authority"), ("other", "Another Authority")):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=" + subject,
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(os.path.join(top, "signer.ext"), "w") as handle:
            handle.write("basicConstraints=critical,CA:FALSE\n"
                         "keyUsage=critical,digitalSignature\n"
                         "extendedKeyUsage=codeSigning\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key",
                "-out", "signer.csr", "-subj", "/CN=ZELK Test Publisher")
        openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "30", "-extfile", "signer.ext", "-out", "signer.pem")
        with open(os.path.join(top, "password"), "w") as handle:
            handle.write(PASSWORD + "\n")
        openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem",
                "-certfile", "ca.pem", "-out", "signer.pfx", "-passout", "file:password")
        _signed["authority"] = tuple(os.path.join(top, name) for name in (
            "ca.pem", "signer.pfx", "password", "other.pem"))
    return _signed["authority"]


def package(name, *options):
    """scripts/package with options on the sample product, into a build
    directory of its own beside the build under test; (exit code, output,
    the package directory)."""
    if not os.path.isfile(test_lifecycle.list_tool()):
        raise unittest.SkipTest("zelk-list is not built: scripts/package cannot run")
    build = os.path.join(workspace(), name)
    os.makedirs(build)
    for part in ("windows", "host"):
        os.symlink(os.path.join(test_lifecycle.build_dir(), part), os.path.join(build, part))
    env = dict(os.environ, ZELK_BUILD_DIR=build, ZELK_PACKAGE_NO_BUILD="1")
    # A test build: the work tree may hold changes not committed yet.
    code, output = run([PACKAGE, "--unreleased", *options, harness.SAMPLE_DIR], env=env)
    return code, output, os.path.join(build, "package")


def signed_package():
    """The signed package, made once: (ZelkSetup.exe, the uninstall.exe it
    packed)."""
    if "package" not in _signed:
        _, certificate, password, _ = authority()
        code, output, out = package("signed", "--sign", certificate, "--password-file", password)
        if code != 0:
            raise harness.HarnessError("scripts/package --sign failed:\n" + output)
        _signed["package"] = (os.path.join(out, "ZelkSetup.exe"),
                              os.path.join(out, "files", "uninstall.exe"))
    return _signed["package"]


def certificate_table(path):
    """(offset, size) of a file's certificate table; (0, 0) unsigned."""
    pe = pefile.PE(path, fast_load=True)
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    return table.VirtualAddress, table.Size


def verify(path, authority_file):
    return run(["osslsigncode", "verify", "-CAfile", authority_file, "-in", path])


def with_signature_of(signed, path):
    """The bytes of path with the signature of signed attached, as whoever
    checks a release makes them."""
    signature, result = path + ".sig", path + ".signed"
    code, output = run(["osslsigncode", "extract-signature", "-in", signed, "-out", signature])
    if code != 0:
        raise harness.HarnessError("extract-signature:\n" + output)
    run(["osslsigncode", "attach-signature", "-sigin", signature, "-in", path, "-out", result])
    with open(result, "rb") as handle:
        return handle.read()


class SignedPackageTest(unittest.TestCase):

    def test_both_files_verify_against_our_authority_only(self):
        ca, _, _, other = authority()
        for path in signed_package():
            with self.subTest(os.path.basename(path)):
                code, output = verify(path, ca)
                self.assertEqual(code, 0, output)
                self.assertIn("Signature verification: ok", output)
                self.assertRegex(output, r"Message digest algorithm\s*: SHA256")
                self.assertIn("Subject: /CN=ZELK Test Publisher", output)
                code, output = verify(path, other)
                self.assertNotEqual(code, 0, output)
                self.assertNotIn("Signature verification: ok", output)

    def test_without_its_signature_uninstall_exe_is_the_built_file(self):
        _, packed = signed_package()
        stripped = os.path.join(workspace(), "stripped.exe")
        code, output = run(["osslsigncode", "remove-signature", "-in", packed, "-out", stripped])
        self.assertEqual(code, 0, output)
        with open(stripped, "rb") as one, open(harness.uninstaller_path(), "rb") as two:
            self.assertTrue(one.read() == two.read(), "not the built bytes")

    def test_without_sign_nothing_is_signed(self):
        code, output, out = package("unsigned")
        self.assertEqual(code, 0, output)
        for name in ("ZelkSetup.exe", os.path.join("files", "uninstall.exe")):
            self.assertEqual(certificate_table(os.path.join(out, name)), (0, 0), name)
        for path in signed_package():
            self.assertNotEqual(certificate_table(path), (0, 0), path)

    def test_a_signed_release_is_rebuilt_from_its_signatures(self):
        # As anyone checks a signed release: its signed uninstall.exe packed
        # in place of the build's, the installer's signature attached.
        setup, packed = signed_package()
        code, output, out = package("rebuilt", "--uninstaller", packed)
        self.assertEqual(code, 0, output)
        rebuilt = os.path.join(out, "ZelkSetup.exe")
        self.assertEqual(certificate_table(rebuilt), (0, 0))
        with open(setup, "rb") as handle:
            self.assertTrue(with_signature_of(setup, rebuilt) == handle.read(),
                            "the release's signature on the rebuilt installer is not the release")

    def test_what_cannot_be_signed_is_not_packaged(self):
        _, certificate, password, _ = authority()
        setup, packed = signed_package()
        wrong = os.path.join(workspace(), "wrong password")
        with open(wrong, "w") as handle:
            handle.write("not " + PASSWORD + "\n")
        cases = [
            # Refused before anything is built.
            ("wrong-password", ["--sign", certificate, "--password-file", wrong], 2,
             "this password"),
            # Nothing listens there: a time stamp asked for and not had fails.
            ("no-time-stamp", ["--sign", certificate, "--password-file", password,
                               "--timestamp", "http://127.0.0.1:9/"], 1, "signing"),
            ("no-certificate", ["--sign", os.path.join(workspace(), "missing.pfx")], 2,
             "missing.pfx"),
            ("password-alone", ["--password-file", password], 2, "--sign"),
            # Signed, but not this build's uninstall.exe.
            ("foreign-uninstaller", ["--uninstaller", setup], 1, "not this build's"),
            ("unsigned-uninstaller", ["--uninstaller", harness.uninstaller_path()], 1,
             "not this build's"),
            ("uninstaller-and-sign", ["--sign", certificate, "--uninstaller", packed], 2,
             "--sign"),
        ]
        for name, options, expected, said in cases:
            with self.subTest(name):
                code, output, out = package(name, *options)
                self.assertEqual(code, expected, output)
                self.assertIn(said, output)
                self.assertFalse(os.path.exists(os.path.join(out, "ZelkSetup.exe")))


class SignedBinaryTest(test_binary.BinaryTest):
    """Every check of the built file, on the signed copy the installer packs."""

    @classmethod
    def executable_path(cls):
        return signed_package()[1]

    def test_it_is_signed(self):
        offset, size = certificate_table(self.executable_path())
        self.assertGreater(size, 0)
        self.assertEqual(offset + size, len(self.data))
        self.assertEqual(offset, os.path.getsize(harness.uninstaller_path()))


class SignedInstallerTest(test_lifecycle.LifeCycle, harness.WineTestCase):
    """The signed installer passes its own integrity check under Wine (the
    signature is appended after what it checks) and installs the signed
    uninstall.exe, which still uninstalls."""

    def setUp(self):
        super().setUp()
        self.addCleanup(lambda: self.clean([self.default_dir()], [DEFAULT_GROUP]))
        self.clean([self.default_dir()], [DEFAULT_GROUP])

    def test_installs_the_signed_uninstaller_which_removes_everything(self):
        ca = authority()[0]
        setup, packed = signed_package()
        self.wine.install(SETUP, setup)
        result = self.wine.run([SETUP, "/S"], timeout=INSTALL_TIMEOUT, label="signed setup /S")
        self.assertEqual(result.exit_code, 0)
        installed = self.default_dir() + r"\uninstall.exe"
        with open(packed, "rb") as handle:
            self.assertEqual(self.wine.read_file(installed), handle.read())
        code, output = verify(self.host(installed), ca)
        self.assertEqual(code, 0, output)
        self.assertIsNotNone(self.query(ENTRY_KEY), "no uninstall entry")
        self.uninstall_through_add_remove_programs()
        self.check_nothing_left(self.default_dir(), DEFAULT_GROUP)


if __name__ == "__main__":
    harness.main()
